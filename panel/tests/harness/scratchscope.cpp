// A temporary folder and a shared-memory prefix of a test's own.
#include "scratchscope.h"

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace panelharness {

namespace {

// Both variables are read before the constructor changes them, so the destructor can put back the
// exact earlier state, with unset kept apart from empty. The new folder and prefix are derived
// from the values then in force, which is what makes scopes nest. Nested scopes must therefore end
// in reverse order of construction, as each restores what it found.
std::optional<std::string> environment(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

ScratchScope::ScratchScope()
    : _previousTmp(environment("TMPDIR"))
    , _previousPrefix(environment("MOX_SHM_PREFIX"))
{
    static std::atomic<int> count {0};
    // The closing underscore ends the number: in process 812 the first scope's panel_812_1_ does
    // not match the twelfth's panel_812_12_.
    const std::string own = std::to_string(::getpid()) + "_" + std::to_string(++count) + "_";
    std::string pattern = (std::filesystem::temp_directory_path() / "panel_scratch_XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
        _dir = pattern;
        ::setenv("TMPDIR", _dir.c_str(), 1);
    }
    _prefix = _previousPrefix.value_or("panel_") + own;
    ::setenv("MOX_SHM_PREFIX", _prefix.c_str(), 1);
}

ScratchScope::~ScratchScope()
{
    restore("TMPDIR", _previousTmp);
    restore("MOX_SHM_PREFIX", _previousPrefix);
    std::error_code ignored;
    // Empty when mkdtemp failed; TMPDIR was then left alone.
    if (!_dir.empty())
        std::filesystem::remove_all(_dir, ignored);
    if (DIR* shm = ::opendir("/dev/shm")) {
        while (const dirent* entry = ::readdir(shm)) {
            const std::string name = entry->d_name;
            if (name.rfind(_prefix, 0) == 0)
                ::shm_unlink(("/" + name).c_str());
        }
        ::closedir(shm);
    }
}

} // namespace panelharness
