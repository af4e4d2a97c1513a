// Internals shared by the controller's source files: its clip lists and small helpers.
#pragma once

#include "daxplaylist.h"

#include "mirex/clip.h"
#include "zel/logtext.h"

#include <QString>

#include <list>
#include <string>

// A clip name or path (from the medium or a client of the configuration service) as it may stand in a log
// line: control characters escaped.
inline std::string logName(const QString& text)
{
    return zel::logText(text.toStdString());
}

// The clips of the active media directory and of the current playlist, each with its playlist.
struct MainObjectClips
{
    std::list<zel::media::Clip> allClips;
    std::list<zel::media::Clip> playListClips;
    DaxPlayList allClipsPlayList;
    DaxPlayList playList;
    // The entry name a playlist stream last delivered a frame of.
    QString lastPlayedEntry;
    // The clip a record stream is writing: added to the all-clips list once its file has closed, however
    // the recording ended.
    QString pendingRecordedClip;
    // The movie a record stream was last asked to create, until its open is answered.
    QString recordPath;
};

// One entry per clip: its name, "<dir>/<name>" as descriptor and its frame count.
DaxPlayList createPlayList(const QString& dir, const std::list<zel::media::Clip>& clips);

// connect() with its text in the log when it fails; the construction goes on.
#define MOX_CONNECT(sender, signal, receiver, member)                                                        \
    do {                                                                                                     \
        if (!QObject::connect(sender, signal, receiver, member))                                             \
            daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "FAILED: %s\n",                              \
                "connect(" #sender ", " #signal ", " #receiver ", " #member ")");                            \
    } while (0)
