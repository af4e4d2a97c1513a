// The "-SCHED_" option.
#include "schedoption.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// Reads the scheduling option from the command line and applies it to the process. Recognition and
// parsing share policyOf, so they agree on what counts as the option. The range is checked before
// the one call that changes anything, and failures are returned as 1 with text appended to the
// caller's string.
struct PolicyWord
{
    std::string_view word;
    int policy;
};

// Compared in this order, as prefixes.
constexpr PolicyWord kPolicies[] = {{"FIFO", SCHED_FIFO}, {"RR", SCHED_RR}, {"OTHER", SCHED_OTHER}};

// The decimal number at the start of text, as atoi reads it, but 0 for junk and for a value outside int.
int checkedPriority(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // from_chars accepts a minus sign but not a plus, so the plus is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    // Reading stops at the first character that is no digit, so "50abc" gives 50; "99999999999"
    // overflows and gives 0 through the error code.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

std::string systemError(const char* call, int error)
{
    return std::string(call) + ": " + std::strerror(error) + "\n";
}

// The policy an argument names, null for an argument that is not the option; `rest` is what follows the
// policy word.
const PolicyWord* policyOf(std::string_view arg, std::string_view& rest)
{
    static constexpr std::string_view kPrefix = "-SCHED_";
    if (!arg.starts_with(kPrefix))
        return nullptr;
    arg.remove_prefix(kPrefix.size());
    for (const PolicyWord& p : kPolicies) {
        if (arg.starts_with(p.word)) {
            // For "-SCHED_RR=20" the rest is "=20"; for "-SCHED_FIFOX" it is "X", since the word
            // is only a prefix.
            rest = arg.substr(p.word.size());
            return &p;
        }
    }
    return nullptr;
}

} // namespace

bool isSchedOption(const char* arg)
{
    std::string_view rest;
    return arg && policyOf(arg, rest);
}

SchedOption parseSchedOption(int argc, char** argv)
{
    SchedOption option;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg;
        const PolicyWord* chosen = policyOf(argv[i] ? argv[i] : "", arg);
        if (!chosen)
            continue;
        option.selected = true;
        option.policy = chosen->policy;
        // "-SCHED_FIFO=50 -SCHED_RR" ends as RR with 0, while "-SCHED_FIFO=50 -SCHED_RRx" ends as
        // RR with 50.
        if (arg.empty())
            option.priority = 0;
        else if (arg.front() == '=')
            option.priority = checkedPriority(arg.substr(1));
    }
    return option;
}

int applySchedOption(const SchedOption& option, std::string& errors, const SchedCalls& calls)
{
    if (!option.selected)
        return 0;
    sched_param param {};
    // Process id 0 means the caller. Reading the current parameters first keeps any field other
    // than the priority as it was.
    if (calls.getparam(0, &param) != 0) {
        errors += systemError("sched_getparam", errno);
        return 1;
    }
    const int lowest = calls.priorityMin(option.policy);
    if (lowest == -1) {
        errors += systemError("sched_get_priority_min", errno);
        return 1;
    }
    const int highest = calls.priorityMax(option.policy);
    if (highest == -1) {
        errors += systemError("sched_get_priority_max", errno);
        return 1;
    }
    // On Linux FIFO and RR allow 1 to 99 and OTHER only 0, so a bare "-SCHED_FIFO", parsed as
    // priority 0, is refused here.
    if (option.priority < lowest || option.priority > highest) {
        errors += "Priority (" + std::to_string(option.priority) + ") out of range: ["
            + std::to_string(lowest) + ".." + std::to_string(highest) + "]\n";
        return 1;
    }
    param.sched_priority = option.priority;
    if (calls.setscheduler(0, option.policy, &param) != 0) {
        errors += systemError("sched_setscheduler", errno);
        return 1;
    }
    return 0;
}
