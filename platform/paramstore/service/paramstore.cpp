// Parameter values, their checks and the values file.
#include "paramstore.h"
#include "valuejson.h"

#include <cerrno>
#include <cjson/cJSON.h>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace paramstore {

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::string idText(uint32_t id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", id);
    return buf;
}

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

} // namespace

ParamStore::ParamStore(const ParamDatabase& db) : _db(db)
{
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

void ParamStore::load(const std::string& path, std::vector<std::string>& warnings)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    JsonPtr root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    const cJSON* values = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "values") : nullptr;
    if (!cJSON_IsObject(values)) {
        std::error_code ec;
        std::filesystem::rename(path, path + ".bad", ec);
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
        if (!ok || check(*info, v) != Status::Ok) {
            warnings.push_back("values file: bad value for " + info->name + ", default kept");
            continue;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        _values[static_cast<size_t>(info - _db.params().data())] = v;
    }
}

bool ParamStore::save(const std::string& path, std::string& error) const
{
    JsonPtr root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddNumberToObject(root.get(), "format", 1);
    cJSON* values = cJSON_AddObjectToObject(root.get(), "values");
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto& params = _db.params();
        for (size_t i = 0; i < params.size(); ++i) {
            const ParamInfo& info = params[i];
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
    char* printed = cJSON_Print(root.get());
    if (!printed) {
        error = "out of memory";
        return false;
    }
    std::string text(printed);
    cJSON_free(printed);
    text += "\n";

    std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace paramstore
