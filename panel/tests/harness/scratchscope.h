// ScratchScope: a temporary folder (TMPDIR) and a shared-memory prefix (MOX_SHM_PREFIX) of the test's own
// while the object lives; at its end the folder goes with all it holds, and so does every shared-memory
// object whose name starts with the prefix.
//
// Both nest: a scope made while another is in force makes its folder inside the outer one and extends its
// prefix. A death test's child, which runs the test again from the start and then ends at once without
// unwinding, so leaves its files and shared memory inside the parent's scope, which removes them.
// Make it while the test runs no other thread (it changes the environment).
#pragma once

#include <optional>
#include <string>

namespace panelharness {

class ScratchScope
{
public:
    ScratchScope();
    ~ScratchScope();
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;

    const std::string& dir() const { return _dir; }
    const std::string& shmPrefix() const { return _prefix; }

private:
    std::string _dir;
    std::string _prefix;
    std::optional<std::string> _previousTmp;
    std::optional<std::string> _previousPrefix;
};

} // namespace panelharness
