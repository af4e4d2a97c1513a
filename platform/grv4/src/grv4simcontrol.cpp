// Runtime control of the simulated board from another process: a Unix datagram socket taking one short
// text command per datagram (plug, unplug, invalidate an input, set the power state and the audio levels,
// feed and read the peer link) and answering its sender.
#include "grv4simboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace grv4sim {

namespace {

constexpr size_t kMaxCommand = 256;
constexpr size_t kMaxAnswer = 1024; // what sendControlCommand reads

// Fills address for a filesystem socket at path, or returns false with a reason. The length must
// stay below sizeof sun_path so that the zeroed structure leaves a terminating null after the
// copied bytes. An empty path is refused because on Linux a name starting with a null byte means
// the abstract namespace, not a file.
bool socketAddress(const std::string& path, sockaddr_un& address, std::string* error)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        if (error)
            *error = "socket path empty or longer than " + std::to_string(sizeof address.sun_path - 1);
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, which fromHex tests before it
// combines two digits.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads errno, so it has to be called before any other system call, such as a close during
// clean-up, can overwrite it.
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

namespace {

using Arguments = std::istringstream;

// The lock is held for the whole loop so that the four inputs are reported as of one moment. A
// present, valid signal with format 7 on the first input appears as "input1=valid/7"; the name is
// 1-based, the array index 0-based.
std::string statusCommand(Board::State& state, Arguments&)
{
    std::lock_guard lock(state.mutex);
    std::ostringstream out;
    out << "ok";
    for (int i = 0; i < 4; ++i) {
        const SdiInputSignal& s = state.sdi[i];
        out << " input" << i + 1 << '=' << (s.present ? (s.valid ? "valid" : "invalid") : "unplugged") << '/'
            << static_cast<int>(s.format);
    }
    return out.str();
}

std::string inputCommand(Board::State& state, Arguments& in)
{
    int number = 0;
    std::string action, extra;
    // A missing or non-numeric number fails the first extraction, and a trailing word makes the
    // second one succeed; both are refused before any state is touched.
    if (!(in >> number >> action) || (in >> extra))
        return "error: unknown command (usage: input <n> unplug|plug|invalid|valid)";
    if (number < 1 || number > 4)
        return "error: no input " + std::to_string(number) + " (1-4)";
    const int i = number - 1;
    std::lock_guard lock(state.mutex);
    SdiInputSignal& signal = state.sdi[i];
    // The signal is changed in place, not through setSdiInput: the input's timecode runs on.
    if (action == "unplug") {
        // Only a present signal is saved. A second unplug therefore leaves the copy from the first
        // one intact instead of replacing it with an empty signal.
        if (signal.present) {
            state.unplugged[i] = signal;
            state.hasUnplugged[i] = true;
        }
        signal = SdiInputSignal();
    } else if (action == "plug") {
        // Plugging an input that is already present changes nothing and still answers ok. The
        // restored copy carries the valid flag it had when unplugged, so invalid, unplug, plug
        // ends with an invalid signal.
        if (!signal.present) {
            if (!state.hasUnplugged[i])
                return "error: input " + std::to_string(number) + " has no signal to plug back";
            signal = state.unplugged[i];
        }
    } else if (action == "invalid" || action == "valid") {
        if (!signal.present)
            return "error: input " + std::to_string(number) + " is unplugged";
        signal.valid = action == "valid";
    } else {
        return "error: unknown action " + action.substr(0, 32) + " (unplug, plug, invalid, valid)";
    }
    return "ok input" + std::to_string(number) + " " + action;
}

// With no argument this is a query that also gives the read count; with one argument it sets the
// state. After a failed first extraction the stream stays failed, so the test for an extra word is
// false in a plain query.
std::string stateCommand(Board::State& state, Arguments& in)
{
    std::string word, extra;
    const bool change = static_cast<bool>(in >> word);
    int value = 0;
    if ((in >> extra) || (change && !parseHardwareState(word, value)))
        return "error: unknown command (usage: state [enable|disable|sleep|<n>])";
    std::lock_guard lock(state.mutex);
    if (change) {
        state.hardwareState = value;
        return "ok state " + hardwareStateName(value);
    }
    return "ok state " + hardwareStateName(state.hardwareState) + " reads "
        + std::to_string(state.hardwareStateReads);
}

std::string levelsCommand(Board::State& state, Arguments& in)
{
    const std::string usage = "error: usage: levels <level> [<level> ...] (1 to 18 levels, 0 to 4294967295) | levels auto";
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::vector<uint32_t> levels;
    // The single word "auto" skips the parsing and leaves levels empty, and an empty audioLevels
    // is how the automatic setting is stored. A list without any word is refused, so it cannot be
    // mistaken for auto.
    if (words.size() != 1 || words[0] != "auto") {
        if (words.empty() || words.size() > 18)
            return usage;
        for (const std::string& word : words) {
            char* end = nullptr;
            errno = 0;
            // Base 0 accepts decimal, 0x and leading-zero octal: "levels 10 0x10 010" stores 10,
            // 16 and 8.
            const unsigned long value = std::strtoul(word.c_str(), &end, 0);
            // A character left at end means the word was not wholly a number. The minus sign is
            // tested separately because strtoul accepts it and wraps the value, errno catches
            // overflow of unsigned long, and the last test matters where that type has 64 bits.
            // One bad word rejects the list before the stored levels change.
            if (*end || word[0] == '-' || errno || value > 0xFFFFFFFFul)
                return usage;
            levels.push_back(static_cast<uint32_t>(value));
        }
    }
    std::lock_guard lock(state.mutex);
    state.audioLevels = levels;
    return levels.empty() ? "ok levels auto" : "ok levels " + std::to_string(levels.size());
}

std::string meterCommand(Board::State& state, Arguments& in)
{
    std::string word, extra;
    char* end = nullptr;
    errno = 0;
    const unsigned long pair = (in >> word) ? std::strtoul(word.c_str(), &end, 0) : 0;
    // The order of the tests matters: without an argument strtoul is not called and end is still
    // null, so word.empty() must come before *end.
    if (word.empty() || *end || word[0] == '-' || errno || pair > 0xFFFFFFFFul || (in >> extra))
        return "error: usage: meter <channel pair>";
    std::lock_guard lock(state.mutex);
    state.meterPair = static_cast<uint32_t>(pair);
    return "ok meter " + std::to_string(pair);
}

// Turns each pair of digits into one byte, high digit first: "4a" gives 4 << 4 | 10, which is 74.
// On a bad digit bytes keeps what was decoded so far, so callers use it only when the result is
// true.
bool fromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// The peer side of the processor-to-processor link: a message arrives, or the host's oldest one is taken.
std::string p2pCommand(Board::State& state, Arguments& in)
{
    std::string action, extra;
    int channel = -1;
    // The channel is checked here for both actions, before it is passed to the queue functions. It
    // starts at -1, outside the accepted range.
    if (!(in >> action >> channel) || channel < 0 || channel >= Board::kP2PChannels)
        return "error: usage: p2p put <channel 0-15> <kind> <hex> | p2p take <channel 0-15>";
    std::lock_guard lock(state.mutex);
    if (action == "put") {
        int kind = 0;
        std::string hex, bytes;
        // The payload has to be a word of its own, so a put without any hex digits fails here and
        // an empty message cannot be queued by this command.
        if (!(in >> kind >> hex) || (in >> extra) || !fromHex(hex, bytes))
            return "error: usage: p2p put <channel> <kind> <hex> (an even number of hex digits)";
        if (!state.p2pQueueLocked(channel, kind, bytes))
            return "error: inbox of channel " + std::to_string(channel) + " is full";
        return "ok p2p put " + std::to_string(channel) + " " + std::to_string(bytes.size()) + " bytes";
    }
    if (action == "take" && !(in >> extra)) {
        P2PMessage message;
        if (!state.p2pTakeSentLocked(channel, message))
            return "error: nothing sent on channel " + std::to_string(channel);
        std::string answer = "ok " + std::to_string(message.kind) + " ";
        // Each byte takes two digits. With a one-digit kind the prefix is 5 characters, so 509
        // bytes fit (5 + 1018 = 1023) and 510 do not (1025).
        if (answer.size() + 2 * message.bytes.size() > kMaxAnswer)
            return "error: the message taken from channel " + std::to_string(channel) + " has "
                + std::to_string(message.bytes.size()) + " bytes, more than an answer holds";
        static const char digits[] = "0123456789abcdef";
        for (const char c : message.bytes) {
            // The cast to unsigned char is needed where plain char is signed: a byte such as 0xF0
            // would otherwise be negative and index outside digits.
            answer += digits[static_cast<unsigned char>(c) >> 4];
            answer += digits[static_cast<unsigned char>(c) & 15];
        }
        return answer;
    }
    return "error: usage: p2p put <channel> <kind> <hex> | p2p take <channel>";
}

// The last value a widget setter was given, as Board::setting answers it.
std::string settingCommand(Board::State& state, Arguments& in)
{
    std::string widget, name, extra;
    if (!(in >> widget >> name) || (in >> extra))
        return "error: unknown command (usage: setting <widget> <name>)";
    std::lock_guard lock(state.mutex);
    // An unknown widget or name is not an error but gives "ok " with nothing after it, the same
    // answer as a setting holding an empty string. Using find keeps a query from adding entries to
    // the maps.
    const auto w = state.settings.find(widget);
    if (w == state.settings.end())
        return "ok ";
    const auto it = w->second.find(name);
    return "ok " + (it == w->second.end() ? std::string() : it->second);
}

// The front panel's push-button interrupt: off, a process waiting for it wakes only at its time-out.
std::string buttonsCommand(Board::State& state, Arguments& in)
{
    std::string what, onOff, extra;
    if (!(in >> what >> onOff) || (in >> extra) || what != "interrupt" || (onOff != "on" && onOff != "off"))
        return "error: unknown command (usage: buttons interrupt on|off)";
    std::lock_guard lock(state.mutex);
    // The stored flag is the inverse of the command word: "on" clears it, "off" sets it.
    state.pushButtonInterruptOff = onOff == "off";
    return "ok buttons interrupt " + onOff;
}

// How the real-time clock kept time (see ClockTiming).
std::string clockCommand(Board::State& state, Arguments& in)
{
    std::string extra;
    if (in >> extra)
        return "error: unknown command (usage: clock)";
    std::lock_guard lock(state.mutex);
    const ClockTiming& timing = state.clockTiming;
    std::ostringstream out;
    // Adding 0.5 before the cast rounds the lateness to whole milliseconds, so 2.6 is shown as 3
    // and 2.4 as 2.
    out << "ok frame " << state.frame << " ticks " << timing.ticks << " late " << timing.late << " worst "
        << static_cast<long long>(timing.worstLateMs + 0.5) << " ms priority "
        << (timing.realTimePriority ? "realtime" : "inherited");
    return out.str();
}

// One row of the command table. A new row is enough to make a command both callable and listed in
// the unknown-command answer. The function gets the stream with the command word already consumed
// and locks state.mutex itself.
struct ControlCommand {
    const char* name;
    const char* usage;
    std::string (*run)(Board::State&, Arguments&);
};

// clang-format off
const ControlCommand kControlCommands[] = {
    {"status", "status",                              statusCommand},
    {"input",  "input <n> unplug|plug|invalid|valid", inputCommand},
    {"state",  "state [enable|disable|sleep|<n>]",    stateCommand},
    {"levels", "levels <level> ...|auto",             levelsCommand},
    {"meter",  "meter <channel pair>",                meterCommand},
    {"p2p",    "p2p put <channel> <kind> <hex> | p2p take <channel>", p2pCommand},
    {"setting", "setting <widget> <name>",            settingCommand},
    {"buttons", "buttons interrupt on|off",           buttonsCommand},
    {"clock",  "clock",                               clockCommand},
};
// clang-format on

} // namespace

// Runs one command line and returns its answer, starting with "ok" or "error:". The handlers take
// the mutex, so it is called without holding it. The control thread uses this for each datagram of
// acceptable length.
std::string Board::controlCommand(const std::string& command)
{
    Arguments in(command);
    std::string word;
    in >> word;
    for (const ControlCommand& c : kControlCommands) {
        if (word == c.name)
            return c.run(*_state, in);
    }
    // Also reached for an empty command, since an empty word matches no table entry.
    std::string known;
    for (const ControlCommand& c : kControlCommands)
        known += (known.empty() ? "" : ", ") + std::string(c.usage);
    return "error: unknown command (" + known + ")";
}

// Opens the socket and starts the thread that serves it; on failure it returns false and no
// control thread is running, not even one from an earlier successful call.
bool Board::startControl(const std::string& path, std::string* error)
{
    // The previous thread must be joined before controlThread is assigned below, because assigning
    // to a joinable std::thread terminates the process. This also frees the old path for a restart
    // at the same place.
    stopControl();
    sockaddr_un address;
    if (!socketAddress(path, address, error))
        return false;
    struct stat st;
    // lstat looks at the path itself, so a symbolic link counts as something other than a socket,
    // even when it points to one, and is left alone.
    if (::lstat(path.c_str(), &st) == 0) {
        // Only a socket left by an earlier run is replaced; anything else at the path stays.
        if (!S_ISSOCK(st.st_mode)) {
            if (error)
                *error = path + " exists and is not a socket";
            return false;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = errnoText("socket");
        return false;
    }
    // Linux creates the socket file with the mode the descriptor has, so nobody else can reach it even
    // before the chmod below.
    (void)::fchmod(fd, 0600);
    // The second descriptor that the thread polls. It lets stopControl end a poll that has no
    // time-out.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0) {
        // The text is built before the descriptors are closed, while errno still belongs to the
        // call that failed.
        if (error)
            *error = errnoText("bind");
        ::close(fd);
        if (wake >= 0)
            ::close(wake);
        return false;
    }
    // Held until the thread object is stored, so stopControl sees either none or all four of these
    // fields. A command arriving at once simply waits for the mutex in its handler.
    std::lock_guard lock(_state->mutex);
    _state->controlFd = fd;
    _state->controlWake = wake;
    _state->controlPath = path;
    // The descriptors are captured by value, so the loop never reads the fields that stopControl
    // swaps out. The captured this means the Board must outlive the thread, which ends when
    // stopControl joins it.
    _state->controlThread = std::thread([this, fd, wake] {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested before the socket, so a stop takes precedence over commands still queued
            // there.
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            // The extra byte tells a full-length command from an overlong one: 256 bytes are run,
            // while anything longer is cut to 257 by recvfrom and refused below without being run.
            char buffer[kMaxCommand + 1];
            sockaddr_un peer;
            socklen_t peerLength = sizeof peer;
            // MSG_DONTWAIT keeps the thread from blocking here, where the wake descriptor could
            // not reach it; when nothing can be read it returns to poll.
            const ssize_t n = ::recvfrom(fd, buffer, kMaxCommand + 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
                                         &peerLength);
            if (n < 0)
                continue;
            const std::string answer = static_cast<size_t>(n) > kMaxCommand
                                           ? std::string("error: command longer than ") + std::to_string(kMaxCommand)
                                           : controlCommand(std::string(buffer, static_cast<size_t>(n)));
            // A sender without an address of its own gets no answer.
            if (peerLength > sizeof(sa_family_t))
                ::sendto(fd, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer),
                         peerLength);
        }
    });
    return true;
}

// Ends the control thread and removes the socket file. Calling it when nothing runs is harmless,
// since the swapped-out values are then -1 and an empty thread. It must not be called from the
// control thread, which cannot join itself.
void Board::stopControl()
{
    std::thread thread;
    int fd = -1, wake = -1;
    std::string path;
    {
        // The lock covers only taking the fields over. Holding it during the join would deadlock
        // with a command handler waiting for the same mutex.
        std::lock_guard lock(_state->mutex);
        thread = std::move(_state->controlThread);
        std::swap(fd, _state->controlFd);
        std::swap(wake, _state->controlWake);
        std::swap(path, _state->controlPath);
    }
    if (wake >= 0) {
        // An eventfd takes an 8-byte count. The thread never reads it back, so the descriptor
        // stays readable and the stop is noticed even if a command is being handled at this
        // moment.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    if (thread.joinable())
        thread.join();
    // Closed only after the join, so the thread cannot poll or answer on a descriptor number that
    // has been reused for something else.
    if (fd >= 0) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    if (wake >= 0)
        ::close(wake);
}

// Client side: sends one command and waits up to timeoutMs for the reply; a negative value waits
// without limit. True means that a reply arrived, even one starting with "error:", so callers
// check the text as well. On false, answer holds the local failure instead.
bool sendControlCommand(const std::string& path, const std::string& command, std::string& answer, int timeoutMs)
{
    sockaddr_un address;
    if (!socketAddress(path, address, &answer))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        answer = errnoText("socket");
        return false;
    }
    // An automatic abstract address, so that the board can answer.
    sockaddr_un self;
    std::memset(&self, 0, sizeof self);
    self.sun_family = AF_UNIX;
    bool ok = false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof(sa_family_t)) != 0) {
        answer = errnoText("bind");
    } else if (::sendto(fd, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) < 0) {
        answer = errnoText(("send to " + path).c_str());
    } else {
        pollfd p{fd, POLLIN, 0};
        // Room for the longest answer, a whole LUT ("setting").
        std::vector<char> buffer(64 * 1024);
        const int ready = ::poll(&p, 1, timeoutMs);
        // A reply is read only when poll reports the descriptor ready. A zero-length datagram
        // gives 0 and counts as an empty answer, not as a failure.
        const ssize_t n = ready > 0 ? ::recv(fd, buffer.data(), buffer.size(), 0) : -1;
        if (n >= 0) {
            answer.assign(buffer.data(), static_cast<size_t>(n));
            ok = true;
        } else {
            // Zero from poll is the time-out and leaves no errno to report; otherwise poll or recv
            // failed and errno says why.
            answer = ready == 0 ? "no answer from " + path : errnoText("receive");
        }
    }
    ::close(fd);
    return ok;
}

} // namespace grv4sim
