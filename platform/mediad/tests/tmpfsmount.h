// A tmpfs of the test's own, mounted on a fresh folder under /tmp and unmounted and removed at the end of
// its scope, also when the test fails. Mounting needs root; `mounted()` says whether it worked.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mediadtest {

class TmpfsMount
{
public:
    explicit TmpfsMount(const std::string& size = "1m")
    {
        char pattern[] = "/tmp/mediad-tmpfs-XXXXXX";
        if (!::mkdtemp(pattern))
            return;
        _path = pattern;
        _mounted
            = ::mount("mediad-test", pattern, "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (_mounted)
            ::umount2(_path.c_str(), MNT_DETACH);
        if (!_path.empty())
            ::rmdir(_path.c_str());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return _mounted; }
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
    bool _mounted = false;
};

} // namespace mediadtest
