// The gang manager's state: start-up, change events, the peer list and the gang alarm bit.
#include "gangmanager.h"

#include "peerlookups.h"
#include "unresolvedlog.h"

#include "mirex/daemonutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

GangManager* manager = nullptr;

GangManager::GangManager(Config* setget, Config* events)
    : _setget(setget)
    , _events(events)
    , _lookups(std::make_shared<PeerLookups>(systemResolver))
    , _unresolved(std::make_shared<UnresolvedLog>())
    , _poster(newPoster())
{
}

void GangManager::setResolver(Resolver resolver)
{
    _lookups->setResolver(resolver ? std::move(resolver) : systemResolver);
}

void GangManager::setThreadStarter(ThreadStarter starter)
{
    _lookups->setThreadStarter(std::move(starter));
}

GangManager::~GangManager()
{
    cleanup();
}

int GangManager::init(bool)
{
    std::printf("Gang Created\n");
    std::fflush(stdout);
    unsigned value = 0;
    _master = _setget->GetUInt32(eParamID_GangMaster, value) && value != 0;
    _enabled = _setget->GetUInt32(eParamID_GangEnable, value) && value != 0;

    _alarm = std::make_unique<GangAlarm>();
    _alarm->config = _setget;

    const ParamDescriptor* masterClipName = _setget->GetParamDescriptor(eParamID_MasterClipName);
    if (!masterClipName)
        return 1;
    _masterClipName = masterClipName->GetName();
    const ParamDescriptor* transportCommand = _setget->GetParamDescriptor(eParamID_TransportCommand);
    if (!transportCommand)
        return 1;
    _transportCommand = transportCommand->GetName();

    // The list is a kept setting: a restarted master serves the peers it names at once.
    std::string list;
    if (_setget->GetString(eParamID_GangPeerList, list))
        setPeerList(list);
    else
        _peers.clear();
    // Last: from here on the listener thread owns the state above.
    _listening = _events->AddListener(this);
    return 0;
}

void GangManager::cleanup()
{
    if (_cleanedUp)
        return;
    _cleanedUp = true;
    // The events client's thread must not call a manager that is about to go.
    if (_events && _listening)
        _events->RemoveListener(this);
    stopPosts();
    if (_events != _setget)
        ConfigFactoryImpl::GetInstance().Release(_events);
    ConfigFactoryImpl::GetInstance().Release(_setget);
    _events = nullptr;
    _setget = nullptr;
    if (_alarm)
        _alarm->config = nullptr;
}

void GangManager::ParamChanged(eParam_t id, unsigned int value, timeval)
{
    switch (id) {
    case eParamID_GangEnable:
        _enabled = value == 1;
        break;
    case eParamID_GangMaster:
        _master = value == 1;
        break;
    case eParamID_GangInhibit:
        _inhibited = value == 1;
        break;
    case eParamID_TransportCommand:
        if (!_alarm)
            break;
        _alarm->wanted = 0;
        if ((value == eTransportCommand_Stop || value == eTransportCommand_Shutdown) && active()) {
            // The peers only stop: a shutdown of the master is a stop for them.
            const char* pairs[1][2] = {{_transportCommand.c_str(), "4"}};
            HTTPPostParamAll(1, pairs);
        }
        _alarm->update();
        break;
    default:
        break;
    }
}

void GangManager::ParamChanged(eParam_t id, std::string value, timeval)
{
    switch (id) {
    case eParamID_GangPeerList:
        setPeerList(value);
        break;
    case eParamID_GangRecordClipName:
        if (!_alarm)
            break;
        _alarm->wanted = 0;
        if (active()) {
            if (value.empty()) {
                _alarm->wanted = kGangAlarm;
            } else {
                const char* pairs[2][2]
                    = {{_masterClipName.c_str(), value.c_str()}, {_transportCommand.c_str(), "3"}};
                HTTPPostParamAll(2, pairs);
            }
        }
        _alarm->update();
        break;
    default:
        break;
    }
}

void GangManager::setPeerList(const std::string& list)
{
    std::vector<char> copy(list.begin(), list.end());
    copy.push_back('\0');
    parseCSV(copy.data());
}

unsigned GangManager::parseCSV(char* text)
{
    _peers.clear();
    static const char kSeparators[] = ", \r\n";
    char* next = text;
    while (next && *next) {
        const size_t skip = std::strspn(next, kSeparators);
        next += skip;
        if (!*next)
            break;
        const size_t length = std::strcspn(next, kSeparators);
        char* name = next;
        next += length;
        if (*next)
            *next++ = '\0';
        // The name goes into the Host header as written: other control characters would end or split it.
        const bool control = std::any_of(name, name + length, [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        });
        if (control) {
            std::fprintf(stderr, "%speer name with a control character ignored\n", Daemonizer::name.c_str());
            continue;
        }
        if (_peers.size() < kMaxPeers)
            _peers.emplace_back(name, length);
    }
    return unsigned(_peers.size());
}

void GangManager::GangAlarm::update()
{
    // The service has no atomic bit operation. gangd is the only writer of this parameter and makes every
    // change on its one listener thread, so a read, a compare and a write of the whole mask with only this
    // bit replaced keep every other bit as it was.
    if (!config)
        return;
    unsigned current = 0;
    if (!config->GetUInt32(eParamID_SystemAlarmMask, current) || (current & mask) == wanted)
        return;
    if (!config->GetUInt32(eParamID_SystemAlarmMask, current))
        return;
    config->SetUInt32(eParamID_SystemAlarmMask, (current & ~mask) | wanted);
}
