// grv4d's login settings: a root-only text file ("/etc/grv4d.conf" under ZEL_SYSROOT), mode 0600 or
// stricter, owned by the user that reads it. One "key=value" a line, the value verbatim to the end of the
// line; '#' starts a comment line:
//
//   text=<15 printable characters>     the shared authentication text
//   multiplier=<32-bit number>         the login multiplier
//   modulus=<32-bit number, not 0>     the login modulus; together with the multiplier it must leave at
//                                      least 65536 possible answers (modulus / gcd(multiplier, modulus))
//   login_deadline_ms=10000            a connection that has not answered its challenge by then is closed
//   failure_delay_ms=2000              a refused login's result waits this long
//   lockout_failures=5                 this many refused logins from one address within
//   lockout_window_s=60                this many seconds lock the address out for
//   lockout_s=300                      this many seconds
//   pending_per_address=4              connections one address may hold that have not logged in yet
//   pending_logins=256                 connections held that have not logged in yet, from 1 to 512
//
// Numbers are decimal or 0x hexadecimal. The file's values never appear in a message.
#pragma once

#include "grv4d/protocol.h"

#include <cstdint>
#include <string>

namespace grv4d {

constexpr const char* kLoginSettingsPath = "/etc/grv4d.conf";

struct LoginSettings
{
    LoginSecret secret;
    int64_t loginDeadlineMs = 10000;
    int64_t failureDelayMs = 2000;
    int lockoutFailures = 5;
    int64_t lockoutWindowMs = 60000;
    int64_t lockoutMs = 300000;
    int pendingPerAddress = 4;
    int pendingLogins = 256;
};

enum class SettingsLoad { Loaded, Missing, Refused };

// Reads the settings file at `path` (taken as it is, not through ZEL_SYSROOT). Missing: no file there;
// Refused: a file that others could read or change, that is not a regular file of the reading user, that
// holds a bad line, or whose constants make the check next to nothing; `reason` says why, without any
// value of the file.
SettingsLoad loadLoginSettings(const std::string& path, LoginSettings& settings, std::string& reason);

} // namespace grv4d
