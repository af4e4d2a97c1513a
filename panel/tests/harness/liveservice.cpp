// A configuration service and an appliance root of the test's own.
#include "liveservice.h"

#include "zel/hw/memwindow.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace panelharness {

LiveService::LiveService()
{
    // mkdtemp fills in the name in place, hence the mutable string. If it fails, _root stays
    // empty, and the later steps test for that.
    std::string pattern = (std::filesystem::temp_directory_path() / "panel_frame_root_XXXXXX").string();
    if (const char* dir = ::mkdtemp(pattern.data()))
        _root = dir;
    // The folders of an appliance root that the panel writes into (lamp state, progress file).
    for (const char* folder : {"/var/run", "/tmp"}) {
        std::error_code ignored;
        if (!_root.empty())
            std::filesystem::create_directories(_root + folder, ignored);
    }
    // The old value is copied because the setenv below may invalidate the pointer getenv returned.
    // _hadRoot tells a variable set to nothing from one that was not set.
    if (const char* previous = std::getenv("ZEL_SYSROOT")) {
        _hadRoot = true;
        _previousRoot = previous;
    }
    ::setenv("ZEL_SYSROOT", _root.c_str(), 1);
    layOutPanelHardware();
    CreateDescriptors();
    // ZEL_SYSROOT is set before the service starts and the client connects. Leaving here keeps
    // _client null, so check ok() before using client().
    if (_root.empty() || !_process.start())
        return;
    _client.reset(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")));
    _ok = _client != nullptr;
}

LiveService::~LiveService()
{
    // The client goes while its service is still running; the service is stopped before its root
    // folder is deleted.
    _client.reset();
    _process.stop();
    if (_hadRoot)
        ::setenv("ZEL_SYSROOT", _previousRoot.c_str(), 1);
    else
        ::unsetenv("ZEL_SYSROOT");
    std::error_code ignored;
    if (!_root.empty())
        std::filesystem::remove_all(_root, ignored);
}

void LiveService::layOutPanelHardware() const
{
    // The switch window the key path reads and the folder of the lamps' state file.
    if (_root.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(_root + "/var/run", ignored);
    std::filesystem::create_directories(_root + "/var/lock", ignored);
    std::filesystem::create_directories(_root + "/dev", ignored);
    // resize_file needs an existing file, so an empty one is made first. It is then extended to
    // window base plus window size, so that the window's offsets lie inside the file and read as
    // zeros.
    std::ofstream(_root + "/dev/mem").close();
    std::filesystem::resize_file(_root + "/dev/mem", zel::hw::kFpgaWindowBase + zel::hw::kFpgaWindowSize, ignored);
}

std::string LiveService::path(const std::string& appliancePath, bool makeFolders) const
{
    // Joined as strings on purpose: the path operator "/" would discard _root when appliancePath
    // starts with a slash.
    const std::filesystem::path full = _root + appliancePath;
    if (makeFolders) {
        std::error_code ignored;
        std::filesystem::create_directories(full.parent_path(), ignored);
    }
    return full.string();
}

bool LiveService::touch(const std::string& appliancePath) const
{
    // Opening for writing also empties a file that already exists. The result is false when it
    // could not be opened.
    std::ofstream file(path(appliancePath, true));
    return bool(file);
}

} // namespace panelharness
