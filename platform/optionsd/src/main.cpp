// optionsd: a unit's web server as far as a gang needs it. Takes form posts of "paramName" and
// "newValue" at "/options" and sets that parameter on this unit's configuration service; logs every
// request as it arrived.
#include "optionsd/optionsserver.h"

#include "paramstore/paramstore.h"
#include "zel/usage.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

const char* const kUsage = "usage: optionsd --listen ADDRESS:PORT [--log FILE] [--timeout-ms N]\n"
                           "  --listen ADDRESS:PORT  IPv4 address and TCP port to serve (port 0 picks one)\n"
                           "  --log FILE             append each request there (default: standard output)\n"
                           "  --timeout-ms N         longest a connection may stay open (default 5000)\n";

// Hands back what zel::refuseArgument returns as the exit status, so main can leave with a single
// return statement.
int refuse(const std::string& problem)
{
    return zel::refuseArgument("optionsd", problem, kUsage);
}

// strtoul alone would take leading blanks, a sign and trailing text, and would clamp a number that
// is too large. The first-character test shuts out blanks and signs, !*end the trailing text, and
// errno the overflow, so "+5", "5x" and "" all fail. value is written even on failure, so look at
// the result first.
bool parseNumber(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && !*end && errno == 0 && value <= max;
}

// The decimal text of an integer parameter as its 32-bit pattern; false for anything else.
bool parseInteger(const std::string& text, bool isSigned, uint32_t& value)
{
    const bool negative = isSigned && !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    unsigned long magnitude = 0;
    // Ten digits is the width of 4294967295. "-2147483648" just meets the negative limit
    // 0x80000000, while "--4" fails because what follows the first minus must be a digit.
    if (digits.empty() || digits.size() > 10
        || !parseNumber(digits.c_str(), negative ? 0x80000000ul : 0xFFFFFFFFul, magnitude))
        return false;
    // Unsigned subtraction yields the two's complement pattern without signed overflow: "-12"
    // becomes 0 - 12 = 0xFFFFFFF4.
    value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return true;
}

// The result is the HTTP status for the client: 404 when the name has no descriptor, 400 when the
// text does not parse or the service refuses the value, 200 once it is set. Only an EnumDescriptor
// needs a number; other parameters receive the text unchanged.
int setByName(Config& config, const std::string& name, const std::string& text)
{
    ParamDescriptor* descriptor = config.GetParamDescriptor(name);
    if (!descriptor)
        return 404;
    if (dynamic_cast<EnumDescriptor*>(descriptor)) {
        uint32_t value = 0;
        if (!parseInteger(text, descriptor->IsSigned(), value))
            return 400;
        return config.SetUInt32(descriptor->GetID(), value) ? 200 : 400;
    }
    return config.SetString(descriptor->GetID(), text) ? 200 : 400;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address, logPath;
    unsigned long port = 0, timeoutMs = 5000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        if (arg != "--listen" && arg != "--log" && arg != "--timeout-ms")
            return refuse((arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg);
        if (i + 1 >= argc)
            return refuse(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--listen") {
            const char* colon = std::strrchr(value, ':');
            if (!colon || colon == value || !parseNumber(colon + 1, 65535, port))
                return refuse("--listen " + std::string(value) + ": not ADDRESS:PORT");
            address.assign(value, colon);
        } else if (arg == "--log") {
            logPath = value;
        } else if (!parseNumber(value, 600000, timeoutMs) || timeoutMs == 0) {
            return refuse("--timeout-ms " + std::string(value) + ": not a time from 1 to 600000 ms");
        }
    }
    if (address.empty())
        return refuse("no --listen ADDRESS:PORT");

    FILE* log = logPath.empty() ? stdout : std::fopen(logPath.c_str(), "a");
    if (!log) {
        std::fprintf(stderr, "optionsd: %s: %s\n", logPath.c_str(), std::strerror(errno));
        return 1;
    }
    CreateDescriptors();
    std::unique_ptr<Config> config(GetMappingConfig("udp", true, false));
    if (!config) {
        std::fprintf(stderr, "optionsd: the configuration service does not answer\n");
        return 1;
    }

    optionsd::OptionsServer::Limits limits;
    limits.timeout = std::chrono::milliseconds(timeoutMs);
    // The handler runs on the server's thread, so one request is finished before the next is
    // looked at. The server has already checked that each of the two fields occurs exactly once,
    // so the loop cannot overwrite a value. config is declared earlier and therefore outlives the
    // server that uses it.
    optionsd::OptionsServer server(
        [&](const optionsd::Request& request) {
            std::string name, value;
            for (const optionsd::FormField& field : request.form) {
                if (field.name == "paramName")
                    name = field.value;
                else if (field.name == "newValue")
                    value = field.value;
            }
            return setByName(*config, name, value);
        },
        limits);
    server.onClosed([&](const optionsd::Request& request) {
        // A connection that closed without sending a byte leaves no log entry.
        if (request.raw.empty())
            return;
        std::fprintf(
            log, "--- %s status %d, %zu bytes\n", request.local.c_str(), request.status, request.raw.size());
        // Written by length, because the raw bytes may contain a NUL, at which a %s would stop.
        std::fwrite(request.raw.data(), 1, request.raw.size(), log);
        std::fputs("\n", log);
        std::fflush(log);
    });

    // The server's thread inherits a mask without the stop signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::string error;
    if (!server.listen(address, uint16_t(port), &error) || !server.start(&error)) {
        std::fprintf(stderr, "optionsd: %s\n", error.c_str());
        return 1;
    }
    // The argument 0 is the index of the first listener, not a port; with "--listen ADDRESS:0"
    // this shows the port the system chose.
    std::printf("optionsd: listening on %s:%u\n", address.c_str(), unsigned(server.port(0)));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Must come before the log is closed: stopping ends the open connections, and each of them
    // still goes through the onClosed callback that writes to it.
    server.stop();
    if (log != stdout)
        std::fclose(log);
    return 0;
}
