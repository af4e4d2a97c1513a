// grv4state: prints the board's hardware power state, or tests it against an expected state (waiting for it
// if asked), and tells the answer in its exit status: 0 printed or passed, 1 failed, 255 after an error.
#include "grv4.h"
#include "zelstuff.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Turns the command line into file-scope settings, then finds, creates and opens one board and
// reads its hardware state. With no expected state it prints what it read; otherwise passes()
// compares the reading with the expectation, at once or in a polling loop, and verdict() turns the
// answer into a line and an exit status. Parsing has to finish before the board is touched,
// because the later steps read only the settings. Once parsing is over, ways out of main go
// through release(), directly or by way of errorExit(), so an existing device is closed and handed
// back.
constexpr int kExitError = 255;
constexpr int kPollMs = 10;

int s_board = 0;
int s_state = 0; // expected state, 0 = none
// Has a meaning only together with a nonzero s_state; parseState sets the two as a pair.
bool s_stateNot = false;
int s_timeout = 0; // ms, 0 = no wait
bool s_bQuiet = false;

struct StateText
{
    int state;
    const char* text;
};

// clang-format off
const StateText kStates[] = {
    {GRV4_HardwareState_Enable,  "enable"},
    {GRV4_HardwareState_Disable, "disable"},
    {GRV4_HardwareState_Sleep,   "sleep"},
};

const char* const kUsage[] = {
    "usage:  grv4state [switches]",
    "  -bN            N = board number",
    "  -sN            state 'enable', 'sleep', 'disable' (~ = not)",
    "  -wN            wait for state, N = timeout (milliseconds)",
    "  -h -?          help",
    "  -q             quiet output",
    "",
};
// clang-format on

const char* stateString(int state)
{
    for (const StateText& row : kStates)
        if (row.state == state)
            return row.text;
    // A state outside the table still gets a printable word, so callers can pass the result
    // straight to printf or puts.
    return "unknown";
}

// "enable", "disable", "sleep", each perhaps after "~"; any other word leaves the expectation as it was.
void parseState(const char* value)
{
    // An empty value is harmless here: its first character is the terminator, which is not '~' and
    // matches no row.
    const bool negated = value[0] == '~';
    const char* word = negated ? value + 1 : value;
    for (const StateText& row : kStates) {
        if (std::strcmp(word, row.text) == 0) {
            // Both settings change only on a match, so after "-ssleep" a later "-s~awake" leaves
            // the expectation at plain sleep.
            s_state = row.state;
            s_stateNot = negated;
        }
    }
}

enum class Parse { Ok, Error, Help };

// Every argument is looked at; errors are printed as they come and end the program after the last one.
Parse parseSwitches(int argc, char** argv)
{
    bool error = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Tested before the switch letters, where the second '-' would count as an invalid switch.
        if (std::strcmp(arg, "--help") == 0) {
            for (const char* line : kUsage)
                std::puts(line);
            // Help ends parsing at once and wins over errors already printed: "-x -h" still ends
            // with status 0.
            return Parse::Help;
        }
        if (arg[0] != '-') {
            std::printf("error: bad parameter %s\n", arg);
            error = true;
            continue;
        }
        const char letter = arg[1];
        // A lone "-" has no letter, so the value stays on the terminator instead of stepping past
        // it.
        const char* value = letter ? arg + 2 : arg + 1;
        // The cast keeps bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
        switch (std::tolower(static_cast<unsigned char>(letter))) {
        case 'b':
            if (std::sscanf(value, "%d", &s_board) != 1) {
                std::puts("error: missing board number");
                error = true;
            }
            break;
        case 's':
            parseState(value);
            break;
        case 'w': {
            // Read into a local so that zero or a negative number keeps the earlier timeout:
            // "-w500 -w0" still waits 500 ms.
            int ms = 0;
            if (std::sscanf(value, "%d", &ms) != 1) {
                std::puts("error: missing max wait time");
                error = true;
            } else if (ms > 0) {
                s_timeout = ms;
            }
            break;
        }
        case 'q':
            s_bQuiet = true;
            break;
        case 'h':
        case '?':
            for (const char* line : kUsage)
                std::puts(line);
            return Parse::Help;
        default:
            std::printf("invalid switch %c", letter);
            error = true;
        }
    }
    return error ? Parse::Error : Parse::Ok;
}

bool passes(int state)
{
    // The comparison is flipped when "~" was given: with "~sleep" expected, enable gives false !=
    // true and passes, sleep gives true != true and fails. Call it only with an expected state
    // set.
    return (state == s_state) != s_stateNot;
}

// Ends the test: the "passed" or "failed" line (unless quiet) and the exit status.
int verdict(int state)
{
    const bool pass = passes(state);
    if (!s_bQuiet)
        std::printf(pass ? "%s passed\n" : "%s failed\n", stateString(state));
    return pass ? 0 : 1;
}

int release(GRV4DeviceFactory& factory, GRV4Device*& device, int status)
{
    // Null when the error came before a device was created; then there is nothing to close.
    if (device) {
        device->Close();
        factory.ReleaseDevice(device);
    }
    return status;
}

int errorExit(GRV4DeviceFactory& factory, GRV4Device*& device)
{
    // Printed even with -q, which silences only the state and the verdict.
    std::puts("An error was thrown");
    return release(factory, device, kExitError);
}

} // namespace

int main(int argc, char** argv)
{
    GRV4DeviceFactory factory;
    GRV4Device* device = nullptr;
    ZelDebug::Open();

    switch (parseSwitches(argc, argv)) {
    case Parse::Help:
        return 0;
    case Parse::Error:
        return errorExit(factory, device);
    case Parse::Ok:
        break;
    }

    const int found = factory.FindLocalDevices();
    if (found != GRV4_Status_Success2) {
        std::printf("Error: Could not discover local devices (status:%d)\n", found);
        return errorExit(factory, device);
    }
    const long count = factory.GetNumberOfLocalDevices();
    // A negative number wraps to a large index, -1 to 65535, and is then turned away by the count
    // check.
    const auto index = static_cast<unsigned short>(s_board);
    if (index >= static_cast<unsigned short>(count)) {
        std::printf("Error: There are only %ld devices to choose from\n", count);
        return errorExit(factory, device);
    }
    if (factory.CreateLocalDevice(index, device) != GRV4_Status_Success2) {
        std::printf("device %d create failed", index);
        return errorExit(factory, device);
    }
    if (device->Open() < 1) {
        std::printf("device %d open failed", index);
        return errorExit(factory, device);
    }

    int state = device->GetHardwareState();
    if (s_state == 0) {
        if (!s_bQuiet)
            std::puts(stateString(state));
        return release(factory, device, 0);
    }
    // The verdict is an argument, so its line is printed before release() closes the device.
    if (s_timeout <= 0)
        return release(factory, device, verdict(state));

    ZelTimer timer;
    timer.Reset();
    timer.Start();
    // The state is tested before the time, so a board already in the wanted state passes without a
    // sleep. The verdict uses the last reading, so a change seen just as the time runs out still
    // passes.
    while (!passes(state) && !timer.Timeout(s_timeout)) {
        ZelTime::Sleep(kPollMs);
        state = device->GetHardwareState();
    }
    return release(factory, device, verdict(state));
}
