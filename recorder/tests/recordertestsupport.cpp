// Shared pieces of the recorder's tests.
#include "recordertestsupport.h"

#include "daxid.h"
#include "daxlog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <atomic>

namespace {

class QtApplication : public testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "moxcore_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            _app = new QCoreApplication(argc, argv);
        // What Dax::init does for the names of ids.
        DaxId::registerBuiltins();
    }
    void TearDown() override
    {
        delete _app;
        _app = nullptr;
    }

private:
    QCoreApplication* _app = nullptr;
};

const testing::Environment* const qtApplication = testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace

namespace recordertest {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer; // monotonic
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeout.count())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

LogCapture::LogCapture()
    : _path(_dir.filePath(QStringLiteral("test.log")))
{
    daxLogOpenFile(_path);
    // The log's thread opens (and so creates) the file later: wait for it, or a short test's directory
    // could be removed while the file is being made, and would stay behind with it.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(_path) && timer.elapsed() < 30000)
        QThread::msleep(1);
}

// The log keeps writing into the removed file until the next capture opens another.
LogCapture::~LogCapture() = default;

QString LogCapture::text() const
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

bool LogCapture::waitFor(const QString& text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return this->text().contains(text); }, timeout);
}

int LogCapture::countAfterSync(const QString& text)
{
    const QString marker = QStringLiteral("log-sync-marker-%1").arg(++_marker);
    daxLogOutput(DaxLogCritical, "test", __LINE__, "%s\n", qPrintable(marker));
    if (!waitFor(marker))
        return -1;
    return int(this->text().count(text));
}

QString uniqueName(const char* stem)
{
    static std::atomic<int> counter {0};
    return QStringLiteral("/%1_%2_%3").arg(QLatin1String(stem)).arg(getpid()).arg(++counter);
}

QString ownLoopbackAddress()
{
    // Process ids have at most 22 bits.
    const unsigned pid = unsigned(getpid());
    return QStringLiteral("127.%1.%2.%3").arg(64 + ((pid >> 16) & 63)).arg((pid >> 8) & 255).arg(pid & 255);
}

} // namespace recordertest
