// The front-panel program's one option of its own, "-SCHED_FIFO", "-SCHED_RR" or "-SCHED_OTHER", each
// optionally followed by "=" and a decimal priority: the scheduling policy and priority of the process,
// which its logical threads inherit.
#pragma once

#include <sched.h>

#include <string>

struct SchedOption
{
    bool selected = false; // a "-SCHED_" argument named a policy
    int policy = SCHED_OTHER;
    int priority = 0;
};

// Examines every argument after the program name: other arguments and unknown policy words are skipped,
// a later option overrides an earlier one; after the word, the end gives priority 0, "=" the number that
// follows (junk, a missing number or one out of the int range gives 0), anything else keeps the priority of
// an earlier option.
SchedOption parseSchedOption(int argc, char** argv);

// Whether the argument is one of the option's forms: "-SCHED_" and a known policy word (what follows the
// word is read as parseSchedOption reads it). The program knows no other argument.
bool isSchedOption(const char* arg);

// The system calls the option needs; tests give their own.
struct SchedCalls
{
    int (*getparam)(pid_t, sched_param*) = &::sched_getparam;
    int (*priorityMin)(int) = &::sched_get_priority_min;
    int (*priorityMax)(int) = &::sched_get_priority_max;
    int (*setscheduler)(pid_t, int, const sched_param*) = &::sched_setscheduler;
};

// Applies a selected option to the process: 0 on success or when nothing was selected; 1 after writing
// "Priority (p) out of range: [min..max]" or the failed call's error (labelled with the call) to `errors`.
int applySchedOption(const SchedOption& option, std::string& errors, const SchedCalls& calls = {});
