// The values of every parameter, checked against the database, and their values file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "paramdatabase.h"
#include "wirepacket.h"

namespace paramstore {

struct ParamValue
{
    ValueKind kind = ValueKind::Int;
    uint32_t intValue = 0;
    std::string bytes;

    bool operator==(const ParamValue&) const = default;
};

class ParamStore
{
public:
    explicit ParamStore(const ParamDatabase& db);

    const ParamDatabase& database() const { return _db; }

    // A read asks for an integer or for bytes (text and data parameters are both bytes).
    Status get(uint32_t id, ValueKind wanted, ParamValue& out) const;
    // Checks kind, range and length; on Ok the value is stored and returned in stored.
    Status set(uint32_t id, const ParamValue& value, ParamValue& stored);
    // Restores the default of every parameter kept across restarts; returns the ids that changed.
    std::vector<uint32_t> factoryReset();

    // Reads the values file. A missing file is no error; unreadable entries are skipped and reported
    // in warnings; a file that does not parse is renamed to <path>.bad and the defaults stay. The file is
    // found as save() writes it (`root` followed, nothing below it); a link or anything but a regular
    // file there is not read: a warning, and the defaults stay.
    void load(const std::string& path, std::vector<std::string>& warnings, const std::string& root = {});
    // Writes the values file atomically (temporary file, fsync, rename). Only values that differ
    // from their defaults are written, so a later database can change a default. `root`, a folder the
    // file lies below (the appliance root), is followed as given; the folders between it and the file are
    // opened without following links and made when missing, and a link at any of them refuses the write.
    // Without `root`, the file's own folder is followed (and made when missing).
    bool save(const std::string& path, std::string& error, const std::string& root = {}) const;

    // Counts changes to kept parameters; the saver compares it with what it last wrote.
    uint64_t generation() const;

private:
    ParamValue defaultOf(const ParamInfo& info) const;
    Status check(const ParamInfo& info, const ParamValue& value) const;

    const ParamDatabase& _db;
    mutable std::mutex _mutex;
    std::vector<ParamValue> _values; // same order as the database's params()
    uint64_t _generation = 0;
};

} // namespace paramstore
