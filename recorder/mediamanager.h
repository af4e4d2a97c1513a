// Watches the free space of the recording media, decides when to roll over to the other drive or
// stop recording, and keeps the rollover bookkeeping.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class MediaManager : public QObject
{
    Q_OBJECT

public:
    struct PathInfo
    {
        QString path;
        bool mounted = false; // on another file system than "/"
        bool full = false; // 10 % free or less
        bool nearlyFull = false; // 15 % free or less
        bool critical = false; // 8 % free or less
        bool readOnly = false; // mounted read-only: nothing can be recorded there
        double percentFree = 0.0; // rounded to a whole number
        std::array<unsigned char, 8> fsid {}; // the file system the path lies on
    };

    // What one file-system query gives; the free count includes the superuser's reserve.
    struct FsStats
    {
        uint64_t blocks = 0;
        uint64_t freeBlocks = 0;
        std::array<unsigned char, 8> fsid {};
        bool readOnly = false;
    };
    using StatFs = std::function<bool(const QByteArray& path, FsStats& stats)>;

    explicit MediaManager(QObject* parent = nullptr);
    ~MediaManager() override;

    // Replaces the file-system query (statfs64 by default); for tests.
    void setStatFs(StatFs statFs);
    static bool systemStatFs(const QByteArray& path, FsStats& stats);

    // False for an empty path, a failed query or a file system without blocks.
    bool getPathInfo(const QString& path, PathInfo& info) const;
    // 0 when a rollover may start; 1 disabled, 2 in progress, 3 rollover path not measurable,
    // 4 rollover path empty, 5 not mounted, 6 15 % free or less.
    int getRolloverInhibit() const;
    int getRolloverInhibit(const PathInfo& rolloverInfo) const;

    QString activePath() const { return _activePath; }
    QString rolloverPath() const { return _rolloverPath; }
    bool isRolloverInProgress() const { return _rolloverInProgress; }
    bool isRolloverEnabled() const { return _rolloverEnabled; }
    // Fresh measurements of the active path and of the rollover path (the path rolled to while a
    // rollover is in progress).
    bool getActivePathInfo(PathInfo& info) const;
    bool getRolloverPathInfo(PathInfo& info) const;

    // One storage poll, as the 500 ms timer runs it.
    void checkActivePath();

signals:
    void shouldRolloverNow();
    void rolloverStarted(const QString& activePath, const QString& rolloverPath);
    void rolloverCompleted(bool success, const QString& activePath, const QString& rolloverPath);
    void stopRecordNow();
    // The medium measured under the active path has gone: the path no longer exists (repeated on every
    // poll until it is back), or another file system lies under it, the drive unmounted (once: that file
    // system is watched from then on).
    void mediumLost();
    void storageInUse(bool isInUse);
    void rolloverCompletedByMediaDaemon();

public slots:
    void setRolloverEnabled(bool val);
    bool markRolloverInProgress();
    void markRolloverComplete(bool success);
    void setActivePath(const QString& val);
    void setRolloverPath(const QString& val);
    void setStorageInUse(bool val);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    StatFs _statFs;
    int _timerId = 0;
    bool _rolloverEnabled = false;
    bool _rolloverInProgress = false;
    bool _rolloverDone = false;
    bool _activeMediumLost = false; // the active path could not be measured since its medium went
    bool _storageInUse = false;
    QString _activePath;
    QString _rolloverPath;
    PathInfo _activePathInfo;
};
