// TableConfig: a configuration client without a service, for tests. Reads answer from a table (a
// parameter's descriptor default until a value is set), writes land in the table and in the record of
// writes. Descriptors are the process-wide ones; GetParamIDs lists the ids that hold a value, in id order.
// It announces nothing: no listener gets events from it.
//
// remap() plays a mapping configuration that has moved an id to another parameter: GetParamDescriptor(id)
// then gives the other parameter's descriptor, so the proxies' id mapping answers with its id.
#pragma once

#include "paramstore/paramstore.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace panelharness {

class TableConfig : public Config
{
public:
    struct Write
    {
        eParam_t id;
        bool text; // SetString or SetData
        uint32_t value;
        std::string bytes;
        bool operator==(const Write&) const = default;
    };

    TableConfig();

    // Values set by the test: not recorded as writes.
    void setValue(eParam_t id, uint32_t value);
    void setText(eParam_t id, std::string text);
    // From now on `id` is described (and so mapped) by `to`'s descriptor; remap(id, id) undoes it.
    void remap(eParam_t id, eParam_t to);

    std::vector<Write> writes() const;
    void clearWrites();

    bool SetUInt32(eParam_t id, unsigned int value) override;
    unsigned int GetUInt32(eParam_t id) override;
    bool GetUInt32(eParam_t id, unsigned int& value) override;
    bool SetString(eParam_t id, const std::string& value) override;
    bool GetString(eParam_t id, std::string& value) override;
    bool SetData(eParam_t id, const std::string& bytes) override;
    bool GetData(eParam_t id, std::string& bytes) override;
    ParamDescriptor* GetParamDescriptor(eParam_t id) override;
    ParamDescriptor* GetParamDescriptor(const std::string& name) override;
    std::vector<eParam_t> GetParamIDs() override;
    bool Ping() override { return true; }

private:
    mutable std::mutex _mutex;
    std::map<eParam_t, uint32_t> _values;
    std::map<eParam_t, std::string> _texts;
    std::map<eParam_t, eParam_t> _remapped;
    std::vector<Write> _writes;
};

} // namespace panelharness
