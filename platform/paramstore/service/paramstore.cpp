// Parameter values, their checks and the values file.
#include "paramstore.h"
#include "valuejson.h"
#include "zel/openfolder.h"

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace paramstore {

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Keeps one value per parameter in memory, in the order of the database's parameter list, and
// carries the non-volatile ones to and from a JSON file. get, set and factoryReset work on _values
// under _mutex; load fills it from the file, skipping entries that do not pass check, and save
// writes the entries that differ from their defaults. Both load and save split the path with
// placeOf and open the file relative to a folder descriptor. _generation rises when set or
// factoryReset changes a non-volatile value, which tells the caller when a save is due.
std::string idText(uint32_t id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", id);
    return buf;
}

// write may take only part of the text, so the loop goes on from done; a call interrupted by a
// signal (EINTR) is retried and any other error gives up.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Where the values file is: `top`, the folder that is followed (the appliance root, else the file's own
// folder), the folders `below` it, opened without following links, and the file's `name` in them.
struct Place
{
    std::string folder, top, below, name;
};

bool placeOf(const std::string& path, const std::string& root, Place& place, std::string& error)
{
    const size_t slash = path.find_last_of('/');
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For /values.json the slash is at 0; taking at least one character yields the folder / and
    // not an empty string.
    place.folder = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
    if (root.empty()) {
        place.top = place.folder;
        return true;
    }
    const std::string& folder = place.folder;
    // A plain prefix is not enough: root /srv/a would also match the folder /srv/ab, so the next
    // character must be a slash unless the folder is root itself or root is /.
    if (!folder.starts_with(root)
        || !(root == "/" || folder.size() == root.size() || folder[root.size()] == '/')) {
        error = "values file " + path + ": not below " + root;
        return false;
    }
    place.top = root;
    place.below = folder.substr(root.size());
    return true;
}

// Closes a descriptor at the end of its scope.
struct OwnedFd
{
    int fd;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

ParamStore::ParamStore(const ParamDatabase& db) : _db(db)
{
    // The order fixes the indexing used below: a ParamInfo's offset in params() is also the index
    // of its value.
    for (const ParamInfo& info : _db.params())
        _values.push_back(defaultOf(info));
}

ParamValue ParamStore::defaultOf(const ParamInfo& info) const
{
    ParamValue v;
    v.kind = info.kind;
    if (info.kind == ValueKind::Int)
        v.intValue = info.defaultInt;
    else
        v.bytes = info.defaultText;
    return v;
}

// Only the split between Int and the rest counts, so text and data kinds may stand in for each
// other. A value of exactly maxLength bytes passes.
Status ParamStore::check(const ParamInfo& info, const ParamValue& value) const
{
    bool wantInt = value.kind == ValueKind::Int;
    if (wantInt != (info.kind == ValueKind::Int))
        return Status::WrongType;
    if (wantInt)
        return info.inRange(value.intValue) ? Status::Ok : Status::OutOfRange;
    return value.bytes.size() <= info.maxLength ? Status::Ok : Status::TooLong;
}

Status ParamStore::get(uint32_t id, ValueKind wanted, ParamValue& out) const
{
    const ParamInfo* info = _db.find(id);
    if (!info)
        return Status::UnknownId;
    if ((wanted == ValueKind::Int) != (info->kind == ValueKind::Int))
        return Status::WrongType;
    std::lock_guard<std::mutex> lock(_mutex);
    out = _values[static_cast<size_t>(info - _db.params().data())];
    return Status::Ok;
}

Status ParamStore::set(uint32_t id, const ParamValue& value, ParamValue& stored)
{
    const ParamInfo* info = _db.find(id);
    if (!info)
        return Status::UnknownId;
    Status s = check(*info, value);
    if (s != Status::Ok)
        return s;
    std::lock_guard<std::mutex> lock(_mutex);
    ParamValue& slot = _values[static_cast<size_t>(info - _db.params().data())];
    ParamValue next = value;
    next.kind = info->kind; // a text written to a data parameter stays a data value, and the reverse
    // Compared before the move below overwrites the slot. Volatile values are stored too but do
    // not count as a change to save.
    if (!info->isVolatile && !(slot == next))
        ++_generation;
    slot = std::move(next);
    stored = slot;
    return Status::Ok;
}

std::vector<uint32_t> ParamStore::factoryReset()
{
    std::vector<uint32_t> changed;
    std::lock_guard<std::mutex> lock(_mutex);
    const auto& params = _db.params();
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].isVolatile)
            continue;
        ParamValue d = defaultOf(params[i]);
        // Values already at their default are left out, so the caller announces real changes only;
        // the whole reset is one step of the generation.
        if (!(_values[i] == d)) {
            _values[i] = std::move(d);
            changed.push_back(params[i].id);
        }
    }
    if (!changed.empty())
        ++_generation;
    return changed;
}

uint64_t ParamStore::generation() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _generation;
}

// A failure leaves the constructor's defaults in place and adds a warning; a missing file or
// folder is silent, as on a first start. _generation stays put, so loading does not cause a save.
void ParamStore::load(const std::string& path, std::vector<std::string>& warnings, const std::string& root)
{
    Place place;
    std::string error, why;
    if (!placeOf(path, root, place, error)) {
        warnings.push_back(error);
        return;
    }
    const OwnedFd dir {zel::openFolder(place.top, place.below, false, why)};
    if (dir.fd < 0) {
        if (errno != ENOENT)
            warnings.push_back("values folder " + place.folder + ": " + why + ", using defaults");
        return;
    }
    // O_NOFOLLOW: a link is not read; O_NONBLOCK: a FIFO does not hold the open.
    const OwnedFd file {
        ::openat(dir.fd, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat st
    {
    };
    if (file.fd < 0 && errno == ENOENT)
        return;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool link = file.fd < 0 && errno == ELOOP;
        warnings.push_back("values file " + path + ": "
            + (file.fd < 0 ? (link ? place.name + ": a link" : std::strerror(errno)) : "not a regular file")
            + ", using defaults");
        return;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(file.fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            warnings.push_back("values file " + path + ": " + std::strerror(errno) + ", using defaults");
            return;
        }
        text.append(buffer, size_t(n));
    }
    JsonPtr document(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    const cJSON* values = document ? cJSON_GetObjectItemCaseSensitive(document.get(), "values") : nullptr;
    // A null pointer fails this test too, so text that does not parse and a document without a
    // values object both end here. The rename moves the file out of the way of the next save,
    // which would replace it.
    if (!cJSON_IsObject(values)) {
        ::renameat(dir.fd, place.name.c_str(), dir.fd, (place.name + ".bad").c_str());
        warnings.push_back("values file " + path + " does not parse; kept as " + path + ".bad, using defaults");
        return;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, values)
    {
        uint32_t id = 0;
        const ParamInfo* info = (item->string && parseParamId(item->string, id)) ? _db.find(id) : nullptr;
        if (!info) {
            warnings.push_back(std::string("values file: unknown parameter ") + (item->string ? item->string : "?"));
            continue;
        }
        if (info->isVolatile)
            continue;
        ParamValue v;
        v.kind = info->kind;
        const bool ok = info->kind == ValueKind::Int ? intFromJson(item, info->isSigned(), v.intValue)
                                                     : bytesFromJson(item, v.bytes);
        ParamValue stored;
        // The file may have been edited or written under other limits, so each value passes the
        // same check as a set.
        if (!ok || check(*info, v) != Status::Ok) {
            warnings.push_back("values file: bad value for " + info->name + ", default kept");
            continue;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _values[static_cast<size_t>(info - _db.params().data())] = v;
    }
}

bool ParamStore::save(const std::string& path, std::string& error, const std::string& root) const
{
    JsonPtr document(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(document.get(), "format", 1);
    cJSON* values = cJSON_AddObjectToObject(document.get(), "values");
    {
        // Held just while the document is built; gets and sets are not kept waiting for the disk.
        std::lock_guard<std::mutex> lock(_mutex);
        const auto& params = _db.params();
        for (size_t i = 0; i < params.size(); ++i) {
            const ParamInfo& info = params[i];
            // A value at its default is not written, so after a restart it takes whatever default
            // the database then has.
            if (info.isVolatile || _values[i] == defaultOf(info))
                continue;
            const ParamValue& v = _values[i];
            std::string key = idText(info.id);
            if (v.kind == ValueKind::Int)
                addIntToJson(values, key, v.intValue, info.isSigned());
            else
                addBytesToJson(values, key, v.bytes, v.kind == ValueKind::String);
        }
    }
    char* printed = cJSON_Print(document.get());
    if (!printed) {
        error = "out of memory";
        return false;
    }
    std::string text(printed);
    cJSON_free(printed);
    text += "\n";

    // Every folder below `root` is opened without following links, so that a link put at any of them
    // (or swapped in meanwhile) cannot lead the file elsewhere; the temporary file is a new one.
    Place place;
    if (!placeOf(path, root, place, error))
        return false;
    if (root.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(place.folder, ec);
    }
    std::string why;
    const int dir = zel::openFolder(place.top, place.below, true, why);
    if (dir < 0) {
        error = "values folder " + place.folder + ": " + why;
        return false;
    }
    const std::string& name = place.name;
    const std::string& folder = place.folder;
    // In the same folder as the target, since a rename replaces a file in one step only within a
    // file system; for process 1234 and values.json it is values.json.tmp.1234.
    const std::string tmp = name + ".tmp." + std::to_string(::getpid());
    int fd = -1;
    // Something already at the temporary name (left by an earlier process of this pid, or put there) is
    // removed, never opened: a link there is unlinked, not followed.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        // O_EXCL refuses an existing name. On EEXIST the old entry is unlinked and the open is
        // tried again, three tries at most; other errors end the loop at once.
        fd = ::openat(
            dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || ::unlinkat(dir, tmp.c_str(), 0) != 0))
            break;
    }
    if (fd < 0) {
        error = "cannot create " + folder + "/" + tmp + ": " + std::strerror(errno);
        ::close(dir);
        return false;
    }
    // The data must be on disk before the rename, or a power cut could leave the new name with an
    // empty file.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Until this rename succeeds the old values file stays whole. The folder is flushed after it,
    // as the new entry is otherwise not sure to survive a power cut.
    if (!ok || ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlinkat(dir, tmp.c_str(), 0);
        ::close(dir);
        return false;
    }
    ::fsync(dir);
    ::close(dir);
    return true;
}

} // namespace paramstore
