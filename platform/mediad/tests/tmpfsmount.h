// A tmpfs of the test's own, mounted on a fresh folder (under /tmp, or a new folder `at`) and unmounted and
// removed at the end of its scope, also when the test fails. Mounting needs root; `mounted()` says whether
// it worked.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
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
        mountAt(pattern, size);
    }
    TmpfsMount(const std::string& size, const std::filesystem::path& at)
    {
        if (::mkdir(at.c_str(), 0755) == 0)
            mountAt(at, size);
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
    void mountAt(const std::filesystem::path& path, const std::string& size)
    {
        _path = path;
        _mounted
            = ::mount("mediad-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str())
            == 0;
    }

    std::filesystem::path _path;
    bool _mounted = false;
};

} // namespace mediadtest
