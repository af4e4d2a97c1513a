// libFuzzer target over grv4d's login settings file: each input is the file's content, written as a
// file of the right owner and mode and read as grv4d reads it. Settings that load must be usable: a
// modulus the login can divide by and limits in their ranges.
#include "grv4d/loginsettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string& settingsPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/grv4dsettings-XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (!folder)
            std::abort();
        static const std::string kept = folder;
        std::atexit([] { std::filesystem::remove_all(kept); });
        return kept + "/grv4d.conf";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = settingsPath();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            std::abort();
        written += size_t(n);
    }
    ::close(fd);

    grv4d::LoginSettings settings;
    std::string reason;
    if (grv4d::loadLoginSettings(path, settings, reason) != grv4d::SettingsLoad::Loaded)
        return 0;
    if (settings.secret.modulus == 0 || settings.loginDeadlineMs <= 0 || settings.failureDelayMs < 0
        || settings.lockoutFailures <= 0 || settings.lockoutWindowMs <= 0 || settings.lockoutMs < 0)
        std::abort();
    return 0;
}
