// The "-SCHED_" option: what the arguments select, and applying it with the system calls' answers played
// by the test (the tests never set a real-time policy).
#include "schedoption.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

// One command line and the result expected from it. The policy and priority of a row with selected
// false are fillers: the test compares them only when an option was selected.
struct ParseRow
{
    const char* name;
    std::vector<const char*> args; // after the program name
    bool selected;
    int policy;
    int priority;
};

void PrintTo(const ParseRow& row, std::ostream* os)
{
    *os << row.name;
}

class SchedParse : public testing::TestWithParam<ParseRow>
{
};

TEST_P(SchedParse, SelectsPolicyAndPriority)
{
    const ParseRow& row = GetParam();
    // The program name takes slot 0, as in main. The vector gets no closing null pointer, so the
    // count passed along is what ends the list, and the casts from literals require that the
    // parser only reads the strings.
    std::vector<char*> argv {const_cast<char*>("panelapp")};
    for (const char* a : row.args)
        argv.push_back(const_cast<char*>(a));
    const SchedOption option = parseSchedOption(int(argv.size()), argv.data());
    EXPECT_EQ(option.selected, row.selected);
    if (row.selected) {
        EXPECT_EQ(option.policy, row.policy);
        EXPECT_EQ(option.priority, row.priority);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, SchedParse, testing::Values(
    ParseRow{"NoArguments", {}, false, 0, 0},
    ParseRow{"OtherArgumentsOnly", {"-x", "SCHED_FIFO", "--SCHED_RR"}, false, 0, 0},
    ParseRow{"UnknownPolicyWordSkipped", {"-SCHED_BATCH=3"}, false, 0, 0},
    ParseRow{"FifoWithoutNumber", {"-SCHED_FIFO"}, true, SCHED_FIFO, 0},
    ParseRow{"RoundRobinTen", {"-SCHED_RR=10"}, true, SCHED_RR, 10},
    ParseRow{"LaterOptionWins", {"-SCHED_RR=10", "-SCHED_OTHER"}, true, SCHED_OTHER, 0},
    ParseRow{"UnknownWordDoesNotOverride", {"-SCHED_RR=10", "-SCHED_IDLE"}, true, SCHED_RR, 10},
    ParseRow{"LetterKeepsEarlierPriority", {"-SCHED_RR=7", "-SCHED_FIFOx"}, true, SCHED_FIFO, 7},
    ParseRow{"LetterWithoutEarlierOption", {"-SCHED_FIFOx"}, true, SCHED_FIFO, 0},
    ParseRow{"TrailingJunkAfterDigits", {"-SCHED_FIFO=12abc"}, true, SCHED_FIFO, 12},
    ParseRow{"JunkIsZero", {"-SCHED_FIFO=abc"}, true, SCHED_FIFO, 0},
    ParseRow{"EmptyNumberIsZero", {"-SCHED_FIFO="}, true, SCHED_FIFO, 0},
    ParseRow{"NegativeNumber", {"-SCHED_RR=-5"}, true, SCHED_RR, -5},
    ParseRow{"OverflowIsZero", {"-SCHED_RR=99999999999999999999"}, true, SCHED_RR, 0},
    ParseRow{"LeadingBlanksAndPlus", {"-SCHED_RR= +3"}, true, SCHED_RR, 3}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// What the fake system calls answer and saw.
struct Fake
{
    // The number of the call that is refused; with 0 they all succeed. The state is static because
    // the calls are handed over as plain function pointers, which can carry no object.
    static inline int failing = 0; // 1 getparam, 2 min, 3 max, 4 setscheduler
    static inline int setPolicy = -1;
    static inline int setPriority = -1;

    static int getparam(pid_t, sched_param* p)
    {
        p->sched_priority = 0;
        return fail(1);
    }
    // The played range is 0 to 0 for SCHED_OTHER and 1 to 99 for the other policies. That is why
    // priority 0 passes in OtherSet but ends as "Priority (0) out of range: [1..99]" in
    // FifoPriorityZero.
    static int min(int policy) { return fail(2) ? -1 : policy == SCHED_OTHER ? 0 : 1; }
    static int max(int policy) { return fail(3) ? -1 : policy == SCHED_OTHER ? 0 : 99; }
    static int set(pid_t, int policy, const sched_param* p)
    {
        // The arguments are recorded before the refusal is decided, so a refused call still counts
        // as made: SetRefused expects status 1 and SCHED_RR here.
        setPolicy = policy;
        setPriority = p->sched_priority;
        return fail(4);
    }
    // Answers as a system call does: 0 on success, or -1 with errno set. EPERM is what gives the
    // "Operation not permitted" in the expected texts. min and max use the result as a condition,
    // where -1 counts as true.
    static int fail(int which)
    {
        if (failing != which)
            return 0;
        errno = EPERM;
        return -1;
    }
};

// One option, the call that is refused and what must follow: the status, the whole error text with
// its newline, and the policy that reached setscheduler. A row that fails before that call expects
// -1 there.
struct ApplyRow
{
    const char* name;
    SchedOption option;
    int failing;
    int status;
    const char* errors;
    int setPolicy; // -1: setscheduler not called
};

void PrintTo(const ApplyRow& row, std::ostream* os)
{
    *os << row.name;
}

class SchedApply : public testing::TestWithParam<ApplyRow>
{
};

TEST_P(SchedApply, RangeAndRefusalsEndWithOne)
{
    const ApplyRow& row = GetParam();
    Fake::failing = row.failing;
    // The fake's statics outlive a case. Without this reset, a SCHED_RR left by an earlier row
    // would look like a call in a row that must not reach setscheduler.
    Fake::setPolicy = -1;
    std::string errors;
    const SchedCalls calls {&Fake::getparam, &Fake::min, &Fake::max, &Fake::set};
    EXPECT_EQ(applySchedOption(row.option, errors, calls), row.status);
    EXPECT_EQ(errors, row.errors);
    EXPECT_EQ(Fake::setPolicy, row.setPolicy);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, SchedApply, testing::Values(
    ApplyRow{"NothingSelected", {false, SCHED_FIFO, 0}, 0, 0, "", -1},
    ApplyRow{"OtherSet", {true, SCHED_OTHER, 0}, 0, 0, "", SCHED_OTHER},
    ApplyRow{"FifoPriorityZero", {true, SCHED_FIFO, 0}, 0, 1, "Priority (0) out of range: [1..99]\n", -1},
    ApplyRow{"RoundRobinTooHigh", {true, SCHED_RR, 100}, 0, 1, "Priority (100) out of range: [1..99]\n", -1},
    ApplyRow{"RoundRobinInRange", {true, SCHED_RR, 99}, 0, 0, "", SCHED_RR},
    ApplyRow{"GetParamRefused", {true, SCHED_RR, 5}, 1, 1, "sched_getparam: Operation not permitted\n", -1},
    ApplyRow{"MinimumRefused", {true, SCHED_RR, 5}, 2, 1, "sched_get_priority_min: Operation not permitted\n", -1},
    ApplyRow{"MaximumRefused", {true, SCHED_RR, 5}, 3, 1, "sched_get_priority_max: Operation not permitted\n", -1},
    ApplyRow{"SetRefused", {true, SCHED_RR, 5}, 4, 1, "sched_setscheduler: Operation not permitted\n", SCHED_RR}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
