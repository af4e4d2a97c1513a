// Process signals of the recorder: handlers only queue what arrived, and the main thread's event
// loop logs it and ends the loop. Crashes and a second exit request are dealt with in the handler.
#include "signalrelay.h"

#include "daxlog.h"

#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One queued signal; small enough for an atomic pipe write.
struct Record
{
    int signal;
    bool fromDaemonizer;
    // A copy, because the handler's own siginfo_t is gone by the time drain() runs; all zeros when
    // the record comes from handleDaemonizerSignal().
    siginfo_t info;
    // Kept only as an address to print: what it pointed to has ended with the handler, so it must
    // not be dereferenced.
    const void* context;
};
// A pipe takes up to PIPE_BUF bytes whole or not at all, so drain() cannot meet half a record or
// two mixed ones.
static_assert(sizeof(Record) <= PIPE_BUF);

// Both ends stay -1 as long as there is no pipe; post() and the constructor test for that.
int g_pipe[2] = {-1, -1};
// Set by the first exit request that reaches signalAction() and not reset, so the second may be of
// another kind: SIGINT followed by SIGTERM forces the exit.
std::atomic<bool> g_exitRequested {false};
// A handler can interrupt a thread in the middle of an atomic operation; with a lock inside, it
// could end up waiting for itself.
static_assert(std::atomic<bool>::is_always_lock_free);

// Returning from the handler of a real fault would run the faulting instruction again, so these
// signals cannot be left to the main thread.
bool isCrash(int signal)
{
    return signal == SIGILL || signal == SIGABRT || signal == SIGBUS || signal == SIGFPE || signal == SIGSEGV
        || signal == SIGSYS;
}

bool isExitRequest(int signal)
{
    return signal == SIGINT || signal == SIGQUIT || signal == SIGTERM;
}

// The write end does not block: when the pipe is full the record is lost, but the handler does not
// hang. The result of the write is ignored.
void post(int signal, bool fromDaemonizer, const siginfo_t* info, const void* context)
{
    if (g_pipe[1] < 0)
        return;
    Record record {};
    record.signal = signal;
    record.fromDaemonizer = fromDaemonizer;
    if (info)
        record.info = *info;
    record.context = context;
    (void)!write(g_pipe[1], &record, sizeof record);
}

// In one write, so that no other thread's output lands inside the line.
void writeLine(const char* prefix, const char* report)
{
    iovec parts[] = {{const_cast<char*>(prefix), strlen(prefix)}, {const_cast<char*>(report), strlen(report)},
        {const_cast<char*>("\n"), 1}};
    (void)!writev(STDOUT_FILENO, parts, 3);
}

// printf's "%X", "%lX" and "%p" by hand: nothing here may allocate or lock.
class ReportWriter
{
public:
    ReportWriter(char* buffer, int size)
        : _buffer(buffer)
        , _size(size)
    {
        if (_size > 0)
            _buffer[0] = '\0';
    }

    void text(const char* s)
    {
        while (*s)
            put(*s++);
    }
    void hex(unsigned long value, bool upper = true)
    {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[2 * sizeof value];
        // Digits come out lowest first, at most two per byte: 0x2A stores 'A', then '2', and the
        // second loop puts "2A". The do loop runs once even for 0, which gives "0".
        int n = 0;
        do {
            reversed[n++] = digits[value & 0xf];
            value >>= 4;
        } while (value != 0);
        while (n > 0)
            put(reversed[--n]);
    }
    // The cast to unsigned int prevents sign extension to 64 bits: -6 is written as FFFFFFFA, not
    // FFFFFFFFFFFFFFFA.
    void hex32(int value) { hex(static_cast<unsigned int>(value)); }
    void pointer(const void* p)
    {
        if (!p) {
            text("(nil)");
            return;
        }
        text("0x");
        hex(reinterpret_cast<unsigned long>(p), false);
    }
    void field(const char* label, int value)
    {
        text(label);
        hex32(value);
    }
    void fieldLong(const char* label, long value)
    {
        text(label);
        hex(static_cast<unsigned long>(value));
    }
    void fieldPointer(const char* label, const void* p)
    {
        text(label);
        pointer(p);
    }
    int length() const { return _length; }

private:
    void put(char c)
    {
        // One byte is reserved for the terminator: a size of 4 takes three characters, and what
        // follows is dropped without notice.
        if (_length + 1 >= _size)
            return;
        _buffer[_length++] = c;
        _buffer[_length] = '\0';
    }

    char* _buffer;
    int _size;
    int _length = 0;
};

} // namespace

void SignalRelay::prepare()
{
    // Further calls keep the existing pipe. A failure leaves both ends at -1, so the next call
    // tries again.
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_pipe[0] = g_pipe[1] = -1;
}

void SignalRelay::setupSignals()
{
    prepare();
    struct sigaction action
    {
    };
    action.sa_sigaction = signalAction;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO selects the three-argument handler. As SA_RESTART is not set, a blocking system
    // call that gets interrupted can fail with EINTR.
    action.sa_flags = SA_SIGINFO;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
             SIGPIPE, SIGALRM, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGXCPU, SIGXFSZ, SIGVTALRM,
             SIGPROF, SIGIO, SIGSYS})
        sigaction(signal, &action, nullptr);
}

void SignalRelay::setupQuitSignals()
{
    prepare();
    struct sigaction action
    {
    };
    action.sa_handler = handleDaemonizerSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

void SignalRelay::signalAction(int signal, siginfo_t* info, void* context)
{
    // The interrupted code may be just about to read errno, and the write in post() can change it.
    const int savedErrno = errno;
    if (isCrash(signal)) {
        char report[MaxReportLength + 1];
        formatReport(report, sizeof report, signal, info, context);
        // Otherwise the abort() below would enter this handler again and report a second time.
        std::signal(SIGABRT, SIG_DFL);
        // The process is lost anyway: the log and the back trace are worth the risk of a lock.
        daxLogOutput(DaxLogError, "signalrelay", __LINE__, "Aborting. %s\n", report);
        writeLine("Aborting. ", report);
        printBackTrace();
        std::abort();
    }
    // The exchange tests and sets in one step, so two threads cannot both be the first; the &&
    // keeps other signals from setting the flag.
    if (isExitRequest(signal) && g_exitRequested.exchange(true)) {
        // The main thread may be the one that is stuck, so this one cannot wait for it.
        char report[MaxReportLength + 1];
        formatReport(report, sizeof report, signal, info, context);
        writeLine("Forcing exit. ", report);
        _exit(1);
    }
    post(signal, false, info, context);
    errno = savedErrno;
}

void SignalRelay::handleDaemonizerSignal(int signal)
{
    post(signal, true, nullptr, nullptr);
}

int SignalRelay::formatReport(char* buffer, int size, int signal, const siginfo_t* info, const void* context)
{
    static const siginfo_t none {};
    const siginfo_t& i = info ? *info : none;
    ReportWriter w(buffer, size);
    const char* description = sigdescr_np(signal);
    w.text(description ? description : "Unknown signal");
    w.text(" ");
    w.pointer(context);
    // Many of these members share storage in siginfo_t, so which of them mean something depends on
    // the signal and its code. For a segmentation fault A is the address, and fields such as P may
    // show bits of it. A SIGSEGV (11) begins with " SB".
    w.field(" S", i.si_signo);
    w.field(" E", i.si_errno);
    w.field(" C", i.si_code);
    w.field(" P", i.si_pid);
    w.field(" U", int(i.si_uid));
    w.field(" S", i.si_status);
    w.fieldLong(" U", long(i.si_utime));
    w.fieldLong(" S", long(i.si_stime));
    w.fieldLong(" V", reinterpret_cast<long>(i.si_value.sival_ptr));
    w.field(" I", i.si_int);
    w.fieldPointer(" P", i.si_ptr);
    w.field(" O", i.si_overrun);
    w.field(" T", i.si_timerid);
    w.fieldPointer(" A", i.si_addr);
    w.fieldLong(" B", i.si_band);
    w.field(" F", i.si_fd);
    return w.length();
}

void SignalRelay::printBackTrace()
{
    std::printf("BACKTRACE\n");
    void* frames[25];
    const int count = backtrace(frames, 25);
    char** symbols = backtrace_symbols(frames, count);
    // Frame 0 is this function itself. The array is null when its allocation failed.
    for (int index = 1; symbols && index < count; ++index) {
        char* text = symbols[index];
        char* open = nullptr;
        char* plus = nullptr;
        char* close = nullptr;
        // Finds the parts of "./rec(_Z3foov+0x1a) [0x4011]", stopping at the first ')'. Cut at the
        // three marks, that line prints as " 1: ./rec: foo()+0x1a [0x4011]".
        for (char* p = text; *p; ++p) {
            if (*p == '(')
                open = p;
            else if (*p == '+')
                plus = p;
            else if (*p == ')') {
                close = p;
                break;
            }
        }
        if (open && plus && close && open < plus) {
            *open = *plus = *close = '\0';
            // A plain C name cannot be demangled: status is then not 0, the raw name is printed,
            // and free() gets a null pointer, which it accepts.
            int status = -1;
            char* demangled = abi::__cxa_demangle(open + 1, nullptr, nullptr, &status);
            std::printf(
                "%2d: %s: %s+%s%s\n", index, text, status == 0 ? demangled : open + 1, plus + 1, close + 1);
            std::free(demangled);
        } else {
            std::printf("%2d: %s\n", index, text);
        }
    }
    // One block holds the array and its strings, so the strings are not freed singly.
    std::free(symbols);
    std::fflush(stdout);
}

SignalRelay::SignalRelay(QObject* parent)
    : QObject(parent)
{
    prepare();
    if (g_pipe[0] < 0)
        return;
    // Records queued before this point are still in the pipe and activate the notifier once the
    // event loop runs.
    _notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SignalRelay::drain);
}

SignalRelay::~SignalRelay() = default;

void SignalRelay::drain()
{
    Record record;
    // The read end does not block, so an empty pipe makes read() return -1 and ends the loop;
    // several records may be handled per activation.
    while (read(g_pipe[0], &record, sizeof record) == sizeof record) {
        if (record.fromDaemonizer) {
            emit quitRequested();
            continue;
        }
        char report[MaxReportLength + 1];
        formatReport(report, sizeof report, record.signal, &record.info, record.context);
        if (isExitRequest(record.signal)) {
            daxLogOutput(DaxLogInfo, "signalrelay", __LINE__, "Exit requested. %s\n", report);
            std::printf("Exit requested. %s\n", report);
            std::fflush(stdout);
            // Undoes the keyboard console's terminal mode; there is nothing to reset without a terminal.
            if (isatty(STDIN_FILENO))
                (void)!std::system("reset");
            emit quitRequested();
        } else {
            daxLogOutput(DaxLogWarning, "signalrelay", __LINE__, "Ignoring Signal. %s\n", report);
        }
    }
}
