// Presets kept as JSON files: {"format": 1, "preset": N, "values": {"0x0201000a": 3, ...}}, texts as
// JSON strings, data values as {"hex": "..."}.
#include "mediad/presetstore.h"

#include "valuejson.h"
#include "zel/openfolder.h"
#include "zel/sysroot.h"

#include <cjson/cJSON.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string_view>

namespace mediad {

namespace {

// Saves the settings of a Config as numbered JSON files and writes them back. A store reads the
// settings listed by contents, builds the JSON and hands its text to writeFile; a recall takes its
// values from load, or from the descriptors' defaults for number 0, and passes them to apply. Both
// directions share that list, the id text used as key and the split into integers, texts and data,
// so a change to one of these changes which files can be read. A store gives up at the first
// unreadable setting before it touches the disk, and load checks the whole file before apply
// writes anything.
constexpr int kFormat = 1;
// Far more than a preset of every setting takes (the longest, a LUT file, is 4096 bytes, 8 KiB in hex).
constexpr off_t kMaxFileBytes = 256 * 1024;
// The group whose settings identify the unit on the network.
const char* const kNetworkGroup = "Network";

// Integer values travel in Value::number; Text and Data both travel in Value::text and differ in
// the Config call and the JSON form.
enum class Kind { Integer, Text, Data };

Kind kindOf(const ParamDescriptor& param)
{
    // Data is asked first, so a descriptor that is both counts as Data; one that is neither ends
    // up as Integer.
    if (dynamic_cast<const DataDescriptor*>(&param))
        return Kind::Data;
    return dynamic_cast<const StringDescriptor*>(&param) ? Kind::Text : Kind::Integer;
}

// The filter behind contents, and so behind what a file may name. PresetRecall and PresetStore
// stay out because setting them is itself a request: a recall that wrote them would ask for
// another recall or store.
bool holdsSetting(const ParamDescriptor& param)
{
    const eParam_t id = param.GetID();
    return param.IsKept() && param.GetType() != eCParam_Status && param.GetType() != eCParam_Transport
        && !param.HasAttribute("readonly") && !param.HasAttribute("paneld_readonly")
        && !param.HasAttribute("alarm") && !param.HasAttribute("hidestring") && id != eParamID_PresetRecall
        && id != eParamID_PresetStore;
}

std::string idText(eParam_t id)
{
    // "0x", eight digits and the terminator: 2 + 8 + 1 = 11. The zero padding matters, since load
    // compares keys as text.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
    return text;
}

// A text from a file for a log line: at most 32 bytes, control characters and non-ASCII bytes as "?".
std::string shown(const std::string& text)
{
    std::string out = text.substr(0, 32);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    }
    return out;
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Closes a descriptor at the end of its scope.
struct OwnedFd
{
    // A negative number means nothing is held; writeFile sets -1 after closing by hand.
    int fd;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// "preset<N>.json.tmp.<anything>": a store's temporary file.
bool isTemporary(std::string_view name)
{
    constexpr std::string_view head = "preset", tail = ".json.tmp.";
    if (!name.starts_with(head))
        return false;
    // For "preset3.json.tmp.812.0a1b2c3d" this leaves "3.json.tmp.812.0a1b2c3d": one digit, then
    // the tail. The finished "preset3.json" has no ".tmp." and is kept.
    name.remove_prefix(head.size());
    const size_t digits = name.find_first_not_of("0123456789");
    // 0 means no number follows the head, npos that nothing follows the digits. npos has to be
    // ruled out before substr, which throws for a position past the end.
    return digits > 0 && digits != std::string_view::npos && name.substr(digits).starts_with(tail);
}

// Temporary files a store left when it was killed: nothing else removes them.
void removeTemporaries(int folderFd)
{
    // closedir closes the descriptor the stream was made from, so the stream gets a duplicate and
    // folderFd stays usable for the caller.
    const int dup = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup);
    // Cleaning up is a best effort: a failure here is not reported and the store goes on.
    if (!dir) {
        if (dup >= 0)
            ::close(dup);
        return;
    }
    // Names are gathered first and removed after the reading, because removing entries during
    // readdir leaves it open which ones are still returned. Temporaries of every preset number and
    // process are taken, so two stores must not run in one folder at the same time.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporary(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
        ::unlinkat(folderFd, name.c_str(), 0);
}

bool writeAll(int fd, const std::string& text)
{
    // write may take less than asked: of 5000 bytes perhaps 4096, then the loop offers the other
    // 904. An interrupted call is repeated; a result of 0 counts as failure, so the loop cannot
    // spin without progress.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

PresetStore::PresetStore(Config& config, std::string folder, Log log)
    : _config(config)
    , _folder(std::move(folder))
    , _log(std::move(log))
{
    // "/var/lib/presets" is split into the root "/var/lib" and "presets" below it; a bare
    // "presets" is taken below the current directory.
    const size_t slash = _folder.find_last_of('/');
    if (slash == std::string::npos) {
        _root = ".";
        _below = _folder;
    } else {
        _root = _folder.substr(0, slash);
        _below = _folder.substr(slash + 1);
    }
}

PresetStore::PresetStore(Config& config, std::string root, std::string below, Log log)
    : _config(config)
    , _root(root.empty() ? "/" : std::move(root))
    , _below(std::move(below))
    , _log(std::move(log))
{
    // The root "/" is left out here so that the path does not start with two slashes. _folder
    // serves path() and the log lines; the opening itself goes by _root and _below.
    _folder = (_root == "/" ? "" : _root) + "/" + _below;
}

PresetStore PresetStore::appliance(Config& config, Log log)
{
    return PresetStore(config, zel::sysRoot(), kFolderBelowRoot, std::move(log));
}

std::string PresetStore::defaultFolder()
{
    // kFolderBelowRoot is relative, as the constructor needs it; sysPath is given it with a
    // leading slash.
    return zel::sysPath(std::string("/") + kFolderBelowRoot);
}

const std::vector<const ParamDescriptor*>& PresetStore::contents()
{
    // Built once, at the first call, and shared by all stores; it keeps plain pointers, so the
    // descriptors have to outlive it.
    static const std::vector<const ParamDescriptor*> params = [] {
        std::vector<const ParamDescriptor*> list;
        std::set<eParam_t> seen;
        for (const int group : GetConfigParamGroups()) {
            if (GetParamGroupName(group) == kNetworkGroup)
                continue;
            for (const eParam_t id : GetParamGroup(group, false)) {
                const ParamDescriptor* param = GetDescriptor(id);
                // A parameter found in several groups is listed once, at its first place;
                // otherwise a store would write its key twice and load would refuse the file.
                if (param && holdsSetting(*param) && seen.insert(id).second)
                    list.push_back(param);
            }
        }
        return list;
    }();
    return params;
}

std::string PresetStore::fileName(unsigned number)
{
    // isTemporary spells out the same beginning and ending, so the two have to change together.
    return "preset" + std::to_string(number) + ".json";
}

std::string PresetStore::path(unsigned number) const
{
    return _folder + "/" + fileName(number);
}

PresetStore::Result PresetStore::store(unsigned number)
{
    // 0 is the factory preset, which recall builds from defaults, so it has no file to store.
    if (number < 1 || number > kPresets) {
        log("Preset " + std::to_string(number) + " cannot be stored: presets are 1 to "
            + std::to_string(kPresets));
        return Result::Failed;
    }
    Json root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(root.get(), "format", kFormat);
    cJSON_AddNumberToObject(root.get(), "preset", number);
    // The object belongs to root and is freed with it.
    cJSON* values = cJSON_AddObjectToObject(root.get(), "values");
    for (const ParamDescriptor* param : contents()) {
        Value value {param, 0, {}};
        if (!read(*param, value)) {
            log("Preset " + std::to_string(number) + " not stored: " + param->GetName() + " unread ("
                + Config::StatusText(_config.GetLastStatus()) + ")");
            return Result::Failed;
        }
        const std::string key = idText(param->GetID());
        const Kind kind = kindOf(*param);
        // The number is held as 32 unsigned bits; the signedness goes along because the same bits
        // can mean -1 or 4294967295.
        if (kind == Kind::Integer)
            paramstore::addIntToJson(values, key, value.number, param->IsSigned());
        else
            paramstore::addBytesToJson(values, key, value.text, kind == Kind::Text);
    }
    char* printed = cJSON_Print(root.get());
    if (!printed) {
        log("Preset " + std::to_string(number) + " not stored: out of memory");
        return Result::Failed;
    }
    // Copied so that cJSON's buffer can be given back at once, through cJSON's own free function.
    const std::string text = std::string(printed) + "\n";
    cJSON_free(printed);
    return writeFile(number, text) ? Result::Done : Result::Failed;
}

PresetStore::Result PresetStore::recall(unsigned number)
{
    if (number > kPresets) {
        log("Preset " + std::to_string(number) + " cannot be recalled: presets are 0 to "
            + std::to_string(kPresets));
        return Result::Failed;
    }
    std::vector<Value> values;
    if (number == 0) {
        // The factory preset: every setting a preset holds at its default.
        for (const ParamDescriptor* param : contents())
            values.push_back({param, param->GetDefault(), param->GetDefaultString()});
    } else {
        Result outcome = Result::Done;
        // On false, load has set outcome to Empty or Failed.
        if (!load(number, values, outcome))
            return outcome;
    }
    // Failed can also mean that part of the settings was written: apply does not undo anything.
    return apply(values) ? Result::Done : Result::Failed;
}

// Fills only the field that belongs to the parameter's kind and leaves the other as the caller set
// it. After false the reason is in _config.GetLastStatus().
bool PresetStore::read(const ParamDescriptor& param, Value& value)
{
    switch (kindOf(param)) {
    case Kind::Integer:
        return _config.GetUInt32(param.GetID(), value.number);
    case Kind::Text:
        return _config.GetString(param.GetID(), value.text);
    case Kind::Data:
        return _config.GetData(param.GetID(), value.text);
    }
    return false;
}

bool PresetStore::load(unsigned number, std::vector<Value>& values, Result& outcome)
{
    const std::string file = path(number);
    // Returns false so that each check below can log, set the outcome and leave in one statement.
    const auto refuse = [&](const std::string& why) {
        log("Preset " + std::to_string(number) + " not recalled: " + file + ": " + why);
        outcome = Result::Failed;
        return false;
    };
    std::string why;
    const OwnedFd folder {zel::openFolder(_root, _below, false, why)};
    if (folder.fd < 0) {
        // A folder that does not exist holds no presets: the answer is Empty, without a log line.
        if (errno == ENOENT) {
            outcome = Result::Empty;
            return false;
        }
        log("Preset " + std::to_string(number) + " not recalled: preset folder " + _folder + ": " + why);
        outcome = Result::Failed;
        return false;
    }
    // O_NOFOLLOW: a link is no preset; O_NONBLOCK: a FIFO does not hold the open.
    OwnedFd fd {::openat(
        folder.fd, fileName(number).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (fd.fd < 0) {
        if (errno == ENOENT) {
            outcome = Result::Empty;
            return false;
        }
        return refuse(std::strerror(errno));
    }
    struct stat st
    {
    };
    // Asked of the open descriptor, not the name, so the file checked is the file read. A FIFO,
    // which opens without waiting, is turned away here.
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("not a regular file");
    // Checked before the buffer is allocated, since its size comes from the file.
    if (st.st_size > kMaxFileBytes)
        return refuse("larger than a preset can be");
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file here means the file shrank after fstat; got then stays short and the file is
        // refused below. An empty file skips the loop and is refused as no JSON object.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != text.size())
        return refuse("cannot be read whole");

    const Json root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!cJSON_IsObject(root.get()))
        return refuse("not a preset file");
    const cJSON* format = cJSON_GetObjectItemCaseSensitive(root.get(), "format");
    const cJSON* entries = cJSON_GetObjectItemCaseSensitive(root.get(), "values");
    // Compared as a double, so 1.5 is refused too. The "preset" number is not looked at: a file
    // copied from preset3.json to preset5.json is recalled as preset 5.
    if (!cJSON_IsNumber(format) || format->valuedouble != kFormat || !cJSON_IsObject(entries))
        return refuse("not a preset file of format " + std::to_string(kFormat));

    std::set<eParam_t> seen;
    const cJSON* entry = nullptr;
    // A setting the file does not name is no error; it is not added to values and keeps its
    // present value.
    cJSON_ArrayForEach(entry, entries)
    {
        const std::string key = entry->string ? entry->string : "";
        const ParamDescriptor* param = nullptr;
        for (const ParamDescriptor* held : contents()) {
            if (idText(held->GetID()) == key)
                param = held;
        }
        if (!param)
            return refuse("\"" + shown(key) + "\" is no setting a preset holds");
        // cJSON keeps repeated keys as separate items, so a duplicate has to be caught here.
        if (!seen.insert(param->GetID()).second)
            return refuse(param->GetName() + " given twice");
        Value value {param, 0, {}};
        bool ok = false;
        switch (kindOf(*param)) {
        case Kind::Integer:
            // Whole numbers of the parameter's 32-bit range only, checked as the service checks them.
            ok = paramstore::intFromJson(entry, param->IsSigned(), value.number)
                && param->IsInRange(value.number);
            break;
        case Kind::Text:
        case Kind::Data:
            ok = paramstore::bytesFromJson(entry, value.text) && value.text.size() <= param->GetMaxLength();
            break;
        }
        if (!ok)
            return refuse("a value " + param->GetName() + " cannot take");
        values.push_back(std::move(value));
    }
    return true;
}

bool PresetStore::apply(const std::vector<Value>& values)
{
    bool ok = true;
    // A failed write does not end the loop: the remaining settings are still tried, and the result
    // is false.
    for (const Value& value : values) {
        const ParamDescriptor& param = *value.param;
        // For a value from load, the field its kind does not use is 0 or empty on both sides, so
        // comparing both fields works for every kind. A setting that cannot be read is written
        // anyway.
        Value current {value.param, 0, {}};
        // Only what differs: each write is announced, and the recorder sets its board up again for some.
        if (read(param, current) && current.number == value.number && current.text == value.text)
            continue;
        bool written = false;
        switch (kindOf(param)) {
        case Kind::Integer:
            written = _config.SetUInt32(param.GetID(), value.number);
            break;
        case Kind::Text:
            written = _config.SetString(param.GetID(), value.text);
            break;
        case Kind::Data:
            written = _config.SetData(param.GetID(), value.text);
            break;
        }
        if (!written) {
            log("Recalling " + param.GetName() + " failed: " + Config::StatusText(_config.GetLastStatus()));
            ok = false;
        }
    }
    return ok;
}

bool PresetStore::writeFile(unsigned number, const std::string& text)
{
    const std::string path = this->path(number);
    std::string why;
    const OwnedFd folder {zel::openFolder(_root, _below, true, why)};
    if (folder.fd < 0) {
        log("Preset folder " + _folder + ": " + why);
        return false;
    }
    // Has to come before the new temporary file is created, which it would otherwise remove as
    // well.
    removeTemporaries(folder.fd);
    // Written beside the preset and renamed over it: a preset file is whole, the old or the new one. The
    // temporary file is a new one of a fresh name (O_EXCL), never something already there: a FIFO would
    // hold the open, and a hard link would be written through.
    std::string temporary;
    OwnedFd fd {-1};
    std::random_device random;
    for (int attempt = 0; attempt < 16 && fd.fd < 0; ++attempt) {
        // Eight hex digits and the terminator.
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        temporary = fileName(number) + ".tmp." + std::to_string(::getpid()) + "." + suffix;
        fd.fd = ::openat(folder.fd, temporary.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        // Only a name already taken is worth another try; any other error would come back with
        // each new name.
        if (fd.fd < 0 && errno != EEXIST)
            break;
    }
    struct stat st
    {
    };
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log("Storing " + path + " failed: " + _folder + "/" + temporary + ": "
            + (fd.fd < 0 ? std::strerror(errno) : "not a regular file"));
        return false;
    }
    // The data must be on the disk before the rename: otherwise a power cut could leave the new
    // name on an incomplete file.
    const bool written = writeAll(fd.fd, text) && ::fsync(fd.fd) == 0;
    // Closed by hand because close can still report a write error. The -1 keeps the destructor
    // from closing the same number again, which may by then belong to another file.
    const int closed = ::close(fd.fd);
    fd.fd = -1;
    // The order of the conditions matters: the rename, which replaces the old preset, runs only
    // after writing and closing succeeded.
    if (!written || closed != 0
        || ::renameat(folder.fd, temporary.c_str(), folder.fd, fileName(number).c_str()) != 0) {
        log("Storing " + path + " failed: " + std::strerror(errno));
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder.fd);
    // The folder is synced because the rename is a change to the folder. The outcome of that sync
    // does not alter the result, as the new preset is already in place.
    return true;
}

void PresetStore::log(const std::string& line) const
{
    // Without a log function the lines are dropped, and callers still learn of a failure from the
    // result.
    if (_log)
        _log(line);
}

} // namespace mediad
