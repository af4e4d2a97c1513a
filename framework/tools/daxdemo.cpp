// A short tour of the framework base: logging at each level to the display and a log file,
// ids and their names, frame rates, time stamps and a queue handed between threads.
#include "daxerror.h"
#include "daxfifo.h"
#include "daxid.h"
#include "daxlog.h"
#include "daxlogstream.h"
#include "daxtimer.h"
#include "daxtimestamp.h"
#include "daxvideorate.h"
#include "zel/usage.h"

#include <QSemaphore>
#include <QString>

#include <cstdio>
#include <thread>

namespace {

void showIds()
{
    // The last two values have no constant of their own here: they show what name() gives for a
    // bare number and for an id above DaxIdUserId.
    const int values[] = {DaxIdFrameNumber, DaxIdZelQT, DaxIdProRes422HQ, DaxIdPCM_S24LE, DaxIdSDI1,
        DaxIdRecord, DaxIdAlarmDroppedFrame, DaxIdRecordInhibitNoMedia, 11, DaxIdUserId + 1};
    for (int value : values)
        daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "id %6d: %s\n", value, qPrintable(DaxId(value).name()));
}

void showRates()
{
    // Counting up with a cast works while the enumerators from Rate23_98 to Rate30 are contiguous;
    // a gap would pass a code that is no rate.
    for (int code = DaxVideoRate::Rate23_98; code <= DaxVideoRate::Rate30; ++code) {
        const DaxVideoRate rate {DaxVideoRate::StdRate(code)};
        daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "rate code %d: %d/%d = %.3f fps, timecode counts %d\n",
            code, rate.numerator(), rate.denominator(), rate.toDouble(), rate.timecodeRate());
    }
    // These are rounded or slightly off: 23.98 stands near 24000/1001 = 23.976, and 29.965 and
    // 29.96 lie about 0.005 and 0.01 below 29.97. The log shows which of them findStdRate() still
    // matches.
    for (double fps : {23.98, 29.965, 29.96, 59.94}) {
        daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "findStdRate(%.3f) = %d\n", fps,
            int(DaxVideoRate::findStdRate(fps)));
    }
}

// A producer thread hands numbered frames to the consumer through a queue and a semaphore.
void showFifo()
{
    DaxFifo<int> frames;
    QSemaphore ready;
    constexpr int count = 25;
    DaxTimer timer;
    timer.start();
    std::thread producer([&] {
        for (int i = 1; i <= count; ++i) {
            // The push comes before the release, so each permit stands for a frame already queued
            // and pop() after acquire() does not meet an empty queue.
            frames.push(i);
            ready.release();
        }
    });
    // The numbers 1 to 25 add up to 25 * 26 / 2 = 325; a frame lost or handed over twice would
    // normally change the sum.
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        ready.acquire();
        sum += frames.pop();
    }
    // The thread uses this function's locals by reference, so it must have ended before they go
    // out of scope.
    producer.join();
    timer.stop();
    DaxLogStream("daxdemo", __LINE__, DaxLogInfo, DaxLog::defaultLog())
        << "handed " << count << " frames between threads, checksum " << sum << ", in "
        << timer.time().toDouble() * 1e6 << " us";
}

const char* const kUsage = "usage: daxdemo [<log file>]\n"
                           "  Logs at each level to the display and to the log file (default\n"
                           "  $ORIGIN/daxdemo.log, $ORIGIN the directory of this program).\n";

} // namespace

int main(int argc, char** argv)
{
    // Tested before the argument count, so a request for help in first place is answered even when
    // more arguments follow.
    if (argc > 1 && zel::isHelpArgument(argv[1]))
        return zel::printUsage(kUsage);
    if (argc > 2)
        return zel::refuseArgument("daxdemo", std::string("unexpected argument ") + argv[2], kUsage);
    if (argc > 1 && argv[1][0] == '-')
        return zel::refuseArgument("daxdemo", std::string("unknown option ") + argv[1], kUsage);
    // $ORIGIN is passed on as text: nothing here expands it, and the last log line prints it in
    // the same form.
    const QString logFile
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("$ORIGIN/daxdemo.log");
    // Done before showIds() asks for the names of the built-in ids.
    DaxId::registerBuiltins();
    daxLogOpenDisplay();
    // The level is lowered to debug before the five sample lines, so that the last of them passes
    // too.
    daxLogSetLevel(DaxLogDebug);
    daxLogOpenFile(logFile);

    daxLogOutput(DaxLogCritical, "daxdemo", __LINE__, "a critical line\n");
    daxLogOutput(DaxLogError, "daxdemo", __LINE__, "an error line: %s\n", "nothing is wrong");
    daxLogOutput(DaxLogWarning, "daxdemo", __LINE__, "a warning line\n");
    daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "an information line\n");
    daxLogOutput(DaxLogDebug, "daxdemo", __LINE__, "a debug line\n");

    showIds();
    showRates();

    const DaxTimeStamp now = DaxTimeStamp::getCurrent();
    const DaxTimeStamp later = now + DaxTimeStamp(1.75);
    // The microseconds are padded to six digits because they are a fraction: 250 us must print as
    // .000250, not as .250.
    daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "now %lld.%06lld, plus 1.75 s is %lld.%06lld\n",
        qint64(now.sec), qint64(now.usec), qint64(later.sec), qint64(later.usec));
    const DaxError busy(DaxError::Busy);
    daxLogOutput(
        DaxLogInfo, "daxdemo", __LINE__, "DaxError %d isError %d\n", busy.value(), int(busy.isError()));

    showFifo();

    // Raised again so that the debug line below is filtered out while the information line after
    // it still appears.
    daxLogSetLevel(DaxLogInfo);
    daxLogOutput(DaxLogDebug, "daxdemo", __LINE__, "not shown: debug is filtered at level 3\n");
    daxLogOutput(DaxLogInfo, "daxdemo", __LINE__, "log file: %s ($ORIGIN is the directory of this program)\n",
        qPrintable(logFile));
    return 0;
}
