// Shared pieces of the recorder's tests: one Qt application, a captured log, event-loop waits.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>

// Lets GoogleTest print QString values (and lists of them) in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace recordertest {

// Runs the event loop until the predicate holds or the time is up; the predicate's last answer.
bool waitUntil(
    const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sends the default framework log to a file of its own and reads it back.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    // Waits until a line containing the text has been written.
    bool waitFor(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Writes a marker and waits for it, so every earlier line is in the file; then counts the lines
    // that contain the text since construction.
    int countAfterSync(const QString& text);
    QString text() const;

private:
    QTemporaryDir _dir;
    QString _path;
    int _marker = 0;
};

// A unique name for shared-memory objects of one test.
QString uniqueName(const char* stem);

// A loopback address of this process's own (in 127.64.0.0/10, from the process id), for a server on a
// fixed port: another test or a recorder running on the machine holds its port on another address.
QString ownLoopbackAddress();

} // namespace recordertest
