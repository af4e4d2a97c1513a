// The unit's presets: the settings the operator sets from the configuration menu, stored under a number
// (1 to 20) and written back on a recall. Each preset is one file of a folder under the appliance root,
// so presets survive restarts; preset 0 is the factory preset (the settings' defaults) and is never stored.
//
// A preset holds every parameter of the configuration menu's groups that the service keeps across
// restarts and the panel may write (not read-only, no alarm, status or transport parameter, no hidden
// text), except the preset entries themselves and the Network group: the unit's name, address and
// wireless credentials stay as they are when a preset is recalled, so a recall never takes the unit off
// the network.
//
// A preset file is read as outside input: a file that is not a regular file, is too large, does not
// parse, names a parameter a preset does not hold, names one twice or holds a value the service would
// refuse is refused whole, and nothing is written. The preset folder is opened from its root one folder at
// a time, and a link at any of them is refused too.
#pragma once

#include "paramstore/paramstore.h"

#include <functional>
#include <string>
#include <vector>

namespace mediad {

class PresetStore
{
public:
    // The values of PresetStoreStatus and PresetRecallStatus.
    enum class Result : unsigned {
        Done = 1,
        Failed = 2,
        Empty = 3, // a recall of a preset never stored
    };
    static constexpr unsigned kPresets = 20;
    // Each refusal and failure, one line without its end.
    using Log = std::function<void(const std::string&)>;

    // The preset folder below the appliance root.
    static constexpr const char* kFolderBelowRoot = "var/lib/presets";

    // Reads and writes the settings through `config`, which must outlive it; keeps the presets in
    // `folder` (made with the first store), whose parent is taken as it stands.
    PresetStore(Config& config, std::string folder, Log log);
    // Keeps the presets in `below` (a relative path) under the directory `root` ("/" when empty): `root`
    // is taken as it stands, each folder of `below` is made where missing and never followed as a link.
    PresetStore(Config& config, std::string root, std::string below, Log log);
    // The appliance's presets: "var/lib/presets" under the appliance root ($ZEL_SYSROOT, else "/").
    static PresetStore appliance(Config& config, Log log);

    // The appliance's preset folder, "/var/lib/presets" under the appliance root.
    static std::string defaultFolder();
    // The parameters a preset holds, in menu order.
    static const std::vector<const ParamDescriptor*>& contents();

    // Stores the current settings as preset `number` (1 to 20), replacing the preset's file whole.
    Result store(unsigned number);
    // Writes preset `number` (0 to 20) back; only the settings that differ are written.
    Result recall(unsigned number);

    std::string path(unsigned number) const;

private:
    struct Value
    {
        const ParamDescriptor* param;
        unsigned number = 0;
        std::string text; // text and data parameters
    };

    bool read(const ParamDescriptor& param, Value& value);
    bool load(unsigned number, std::vector<Value>& values, Result& outcome);
    bool apply(const std::vector<Value>& values);
    bool writeFile(unsigned number, const std::string& text);
    static std::string fileName(unsigned number);
    void log(const std::string& line) const;

    Config& _config;
    std::string _root; // taken as it stands
    std::string _below; // opened without links
    std::string _folder; // both, for the log
    Log _log;
};

} // namespace mediad
