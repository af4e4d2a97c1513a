// LiveService: a configuration service of the test's own (paramstored on free ports, with the client
// library's environment pointed at it), a temporary appliance root in ZEL_SYSROOT, a scratch scope
// (TMPDIR and MOX_SHM_PREFIX, removed at the end), and a client for the test's own reads, writes and event
// waits. Make it before the Harness whose tree talks to it, so that the
// tree is shut down first.
#pragma once

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"
#include "scratchscope.h"

#include <memory>
#include <string>

namespace panelharness {

class LiveService
{
public:
    LiveService();
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // False when the service did not come up.
    bool ok() const { return _ok; }
    Config& client() { return *_client; }
    paramstore::testing::ParamStoreProcess& process() { return _process; }
    // The temporary appliance root (ZEL_SYSROOT) and a path under it, made with its folders when asked.
    const std::string& root() const { return _root; }
    std::string path(const std::string& appliancePath, bool makeFolders = false) const;
    // Creates an empty file at the appliance path (the safe-boot marker and the like).
    bool touch(const std::string& appliancePath) const;

private:
    void layOutPanelHardware() const;

    // First, so that the service's folder and the root are made inside it and it is removed last.
    ScratchScope _scratch;
    std::string _root;
    std::string _previousRoot;
    bool _hadRoot = false;
    paramstore::testing::ParamStoreProcess _process;
    std::unique_ptr<Config> _client;
    bool _ok = false;
};

} // namespace panelharness
