// The clips of one media directory, as the media daemon deletes them: every operation works relative to
// the directory's own descriptor and never follows a link, so nothing outside the directory is touched.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace mediad {

class MediaDirectory
{
public:
    enum class Outcome {
        Deleted,
        Refused, // a name that is no clip of this directory: a path, a link, not a movie
        Missing,
        Failed,
    };
    // Each refusal and failure, one line without its end; names and paths in it are escaped.
    using Log = std::function<void(const std::string&)>;

    MediaDirectory(std::string path, Log log);
    // The directory already open as `fd` (owned from now on), shown as `path` in the log.
    MediaDirectory(int fd, std::string path, Log log);
    ~MediaDirectory();
    MediaDirectory(const MediaDirectory&) = delete;
    MediaDirectory& operator=(const MediaDirectory&) = delete;

    // Opens the directory; false (logged) when it is no directory or cannot be read.
    bool open();
    const std::string& path() const { return _path; }
    // Whether the file system holding the directory is mounted read-only.
    bool readOnly();

    // The movie file of the clip `name` (its file name as the recorder publishes it, "Clip0001.mov").
    Outcome deleteClip(const std::string& name);
    // Every movie file of the directory; other files stay. The number deleted; `failed`, when given,
    // gets the number of movie files that could not be removed.
    int deleteAllClips(int* failed = nullptr);
    // Removes everything inside the directory (a format of its medium), the directory itself stays; a
    // folder on another file system (one mounted inside the medium) is skipped and logged.
    // A directory on the file system of `systemRoot` is no medium (the recorder does not record there
    // either) and is left as it is. False when something could not be removed or the format was refused.
    bool empty(const std::string& systemRoot = "/");

    // A text from outside that can name a file of the directory: not empty, no "/", no control
    // character, not starting with ".", at most 255 bytes.
    static bool isPlainFileName(const std::string& name);
    // A name a movie file of the directory has: a plain file name ending in ".mov" (any case).
    static bool hasMovieName(const std::string& name);

private:
    Outcome checkMovie(const std::string& name, bool logMissing);
    bool emptyAt(int dirFd, dev_t medium, const std::string& shown, int depth);
    void log(const std::string& line) const;

    std::string _path;
    Log _log;
    int _fd = -1;
};

} // namespace mediad
