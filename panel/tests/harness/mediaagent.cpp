// The unit's media daemon, run in a test process.
#include "mediaagent.h"

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace panelharness {

MediaAgent::MediaAgent(std::vector<eMediaSlot_t> slots)
    : _config(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")))
{
    for (eMediaSlot_t slot : slots) {
        std::string path = "/tmp/panelmedium-XXXXXX";
        if (!::mkdtemp(path.data()))
            break;
        // Listed before the mount is tried, so the destructor removes the folder even if mounting
        // fails. _mounted holds only what must be unmounted.
        _media.push_back({slot, path});
        // A file system of its own: the fill the agent publishes is the medium's, not the machine's.
        if (::mount("panelmedium", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0) {
            std::perror(("mount tmpfs on " + path).c_str());
            break;
        }
        _mounted.push_back(path);
    }
    // All slots or none: if the second of two mounts fails, 1 differs from 2, no agent is made,
    // listening() stays false and answered() stays 0.
    if (!_config || _mounted.size() != slots.size())
        return;
    mediad::MediaAgent::Options options;
    options.media = _media;
    _agent = std::make_unique<mediad::MediaAgent>(
        *_config, std::move(slots),
        [](const std::string& line) { std::fprintf(stderr, "mediad: %s\n", line.c_str()); }, options);
    _listening = _config->AddListener(_agent.get());
}

MediaAgent::~MediaAgent()
{
    // The listener is taken off before the agent is destroyed, so the client is not left with a
    // pointer to a dead object.
    if (_config && _agent)
        _config->RemoveListener(_agent.get());
    _agent.reset();
    // Unmounting comes first because a folder that is still a mount point cannot be removed.
    // MNT_DETACH works even while files there are open.
    for (const std::string& path : _mounted)
        ::umount2(path.c_str(), MNT_DETACH);
    std::error_code ignored;
    for (const auto& medium : _media)
        std::filesystem::remove_all(medium.path, ignored);
}

} // namespace panelharness
