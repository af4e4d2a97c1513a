// The login settings file: who may read it, then its lines. No value of the file goes into a reason.
#include "grv4d/loginsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <sstream>

namespace grv4d {

namespace {

// Turns the settings file into a LoginSettings, or refuses it as a whole. loadLoginSettings opens
// the file once, checks type, owner and mode on that descriptor, and reads the content into memory
// before it looks at a line. The text has its own branch; numeric keys go through kKeys, which
// gives parseNumber the upper limit and then stores the value. Results collect in a local copy
// that reaches the caller only after the last check has passed.
constexpr size_t kTextLength = 15;
constexpr size_t kMaxFileSize = 64 * 1024;
// Fewer possible answers per challenge value than this and the four answers are guessed, or are always the
// same (a multiplier of 0 or a modulus of 1 make every answer 0).
constexpr uint64_t kLeastAnswers = 65536;

bool parseNumber(const std::string& text, uint64_t limit, uint64_t& value)
{
    // strtoull would take a sign and turn "-1" into a huge number. An empty value would also pass
    // the end check below and count as 0.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    // The end check refuses trailing characters: "5s" stops at 's'. `value` is written only on
    // success.
    if (errno != 0 || *end != '\0' || number > limit)
        return false;
    value = number;
    return true;
}

// One setting: its key and where its value goes, with the value's limits.
struct Key
{
    const char* name;
    uint64_t least;
    uint64_t most;
    // Converts to the field's type and unit: lockout_window_s=60 is stored as 60000 ms. The limits
    // are checked before the call, so the narrowing casts lose nothing.
    void (*store)(LoginSettings&, uint64_t);
};

// clang-format off
const Key kKeys[] = {
    {"multiplier",        0, 0xFFFFFFFF, [](LoginSettings& s, uint64_t v) { s.secret.multiplier = uint32_t(v); }},
    {"modulus",           1, 0xFFFFFFFF, [](LoginSettings& s, uint64_t v) { s.secret.modulus = uint32_t(v); }},
    {"login_deadline_ms", 1, 3600000,    [](LoginSettings& s, uint64_t v) { s.loginDeadlineMs = int64_t(v); }},
    {"failure_delay_ms",  0, 60000,      [](LoginSettings& s, uint64_t v) { s.failureDelayMs = int64_t(v); }},
    {"lockout_failures",  1, 1000,       [](LoginSettings& s, uint64_t v) { s.lockoutFailures = int(v); }},
    {"lockout_window_s",  1, 86400,      [](LoginSettings& s, uint64_t v) { s.lockoutWindowMs = int64_t(v) * 1000; }},
    {"lockout_s",         0, 86400,      [](LoginSettings& s, uint64_t v) { s.lockoutMs = int64_t(v) * 1000; }},
    {"pending_per_address", 1, 50,       [](LoginSettings& s, uint64_t v) { s.pendingPerAddress = int(v); }},
    {"pending_logins",    1, 512,        [](LoginSettings& s, uint64_t v) { s.pendingLogins = int(v); }},
};
// clang-format on

SettingsLoad refuse(std::string& reason, const std::string& why)
{
    reason = why;
    return SettingsLoad::Refused;
}

} // namespace

SettingsLoad loadLoginSettings(const std::string& path, LoginSettings& settings, std::string& reason)
{
    // O_NONBLOCK keeps a FIFO at this path from blocking the open, and O_NOFOLLOW makes a symbolic
    // link as the last path component fail, which ends as Refused. The checks below use the
    // descriptor, so they concern the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return SettingsLoad::Missing;
        return refuse(reason, std::string("cannot open it: ") + std::strerror(errno));
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(reason, "not a regular file");
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return refuse(reason, "owned by another user");
    }
    // One bit for group or others is enough: mode 0640 leaves 040 here and is refused.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        return refuse(reason, "group or others may use it (it must be mode 0600)");
    }
    std::string content;
    char buffer[4096];
    ssize_t n = 0;
    // The size test stops the loop soon after the limit is passed, so a huge file is not read to
    // its end. A file of exactly 65536 bytes is still accepted.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() <= kMaxFileSize)
        content.append(buffer, size_t(n));
    ::close(fd);
    if (n < 0 || content.size() > kMaxFileSize)
        return refuse(reason, "cannot read it");

    LoginSettings parsed;
    bool haveText = false, haveMultiplier = false, haveModulus = false;
    std::istringstream lines(content);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // With CRLF line ends the '\r' would otherwise count as a 16th character of the text or as
        // junk after a number.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first '=' divides the line, so the text may itself contain '='.
        const size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(number);
        if (equals == std::string::npos)
            return refuse(reason, where + ": not key=value");
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "text") {
            if (value.size() != kTextLength)
                return refuse(reason, where + ": the text must be 15 characters");
            for (char c : value) {
                // Where char is signed, bytes from 0x80 up are negative and fail the first test;
                // where it is unsigned, they fail the second.
                if (c < 0x20 || c > 0x7E)
                    return refuse(reason, where + ": the text must be printable");
            }
            char bytes[16] = {};
            std::memcpy(bytes, value.data(), kTextLength);
            // "ABCD" becomes 0x41424344. The last word holds three characters and the terminating
            // zero.
            for (size_t i = 0; i < 4; ++i)
                parsed.secret.textWords[i] = uint32_t(uint8_t(bytes[4 * i])) << 24
                    | uint32_t(uint8_t(bytes[4 * i + 1])) << 16 | uint32_t(uint8_t(bytes[4 * i + 2])) << 8
                    | uint8_t(bytes[4 * i + 3]);
            haveText = true;
            continue;
        }
        const Key* found = nullptr;
        for (const Key& k : kKeys)
            found = key == k.name ? &k : found;
        if (!found)
            return refuse(reason, where + ": unknown key");
        uint64_t number64 = 0;
        if (!parseNumber(value, found->most, number64) || number64 < found->least)
            return refuse(reason, where + ": " + key + " is not a number in its range");
        // A key given twice keeps its last value; a key left out keeps the default from
        // LoginSettings.
        found->store(parsed, number64);
        haveMultiplier = haveMultiplier || key == "multiplier";
        haveModulus = haveModulus || key == "modulus";
    }
    if (!haveText || !haveMultiplier || !haveModulus)
        return refuse(reason, "text, multiplier and modulus are all needed");
    // The challenge value times the multiplier stays below 2^64, so the answers are exactly the multiples of
    // gcd(multiplier, modulus) below the modulus.
    const uint64_t modulus = parsed.secret.modulus;
    // Multiplier 6 and modulus 131072 have gcd 2 and leave 65536 answers, just enough. Multiplier
    // 0 gives the modulus itself as gcd, so one answer, and is refused. The modulus is at least 1
    // by its limit in kKeys, so the gcd is not 0.
    if (modulus / std::gcd(uint64_t(parsed.secret.multiplier), modulus) < kLeastAnswers)
        return refuse(
            reason, "multiplier and modulus leave too few answers (the login would check next to nothing)");
    settings = parsed;
    return SettingsLoad::Loaded;
}

} // namespace grv4d
