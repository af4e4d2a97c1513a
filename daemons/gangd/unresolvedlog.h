// The lines of peers whose names did not resolve, which peer lists of fresh names could make by the
// thousand: the first few of each period are written in full, the rest counted and told in one line
// when the period is over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class UnresolvedLog
{
public:
    static constexpr std::chrono::seconds kPeriod {10};
    static constexpr int kFullLines = 10;
    // "%d" how many more, "%d" the period in seconds; after the log prefix.
    static constexpr const char* kSummary = "%s%d more peer names not resolved in the last %d s\n";

    explicit UnresolvedLog(std::chrono::seconds period = kPeriod);
    // Tells what is still counted.
    ~UnresolvedLog();
    UnresolvedLog(const UnresolvedLog&) = delete;
    UnresolvedLog& operator=(const UnresolvedLog&) = delete;

    // One peer not resolved; `line` is its whole line, line end included.
    void note(const std::string& line);

private:
    using Clock = std::chrono::steady_clock;
    const std::chrono::seconds _period;
    // Writes the summary of the counted lines; under _mutex.
    void tellLocked();
    // Tells the counted lines when their period ends, so that a flood that stops is told too.
    void tellLoop();

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    Clock::time_point _periodStart;
    bool _open = false;
    int _written = 0;
    int _counted = 0;
    std::thread _teller;
};
