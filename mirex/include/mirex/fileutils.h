// The clip finder: names of the clips the recorder records, its clip lists and playlist files, and
// small file helpers.
#pragma once

#include "mirex/clip.h"
#include "mirex/media_cache.h"
#include "paramstore/paramtypes.h"

#include <sys/stat.h>

#include <list>
#include <map>
#include <set>
#include <string>

class Config;

namespace zel::media {

// Every field zero; exported for callers that want an empty clip.
extern const Clip NULL_CLIP;

// Only the first line of a playlist file is JSON, read up to this many characters.
inline constexpr size_t kMaxPlaylistLine = 0x85000 - 1;

bool unplayable(Clip& clip);

class FileUtils
{
public:
    virtual ~FileUtils() = default;
    // Runs `command` through the shell; `line` (255 bytes) receives its first output line. Returns the
    // command's termination status, -1 when it could not be started.
    static int shell(const char* command, char* line);
};

// Reads the naming settings anew on every call; used from one thread.
class ClipFinder
{
public:
    static constexpr unsigned kMaxTake = 999;
    // Rollover names tried past those taken in the rollover directory.
    static constexpr unsigned kMaxRolloverTries = 1000;

    explicit ClipFinder(Config* config_)
        : config(config_)
        , cache("NewCache")
    {
    }
    // For tests and tools that keep their own cache segments.
    ClipFinder(Config* config_, const std::string& cachePrefix)
        : config(config_)
        , cache(cachePrefix)
    {
    }
    ~ClipFinder() = default;

    // Names, takes and rollover. Status results: 0, or -1 when no name can be given.
    int buildClipName(std::string& name, std::list<Clip>* clips);
    int buildClipNameBase(std::string& name, bool nextTake);
    bool isSlaveUsingMasterClipName();
    bool allowOverwriteOfExistingClips();
    bool useCustomClipTake(bool allowOverwrite);
    void incrementTakeIfAppropriate();
    void ensureNextRecordedTakeIsGreaterThanAnyOnMedia(std::list<Clip>& clips);
    unsigned getLastMatchingTakeInList(std::list<Clip>& clips, bool custom, std::string base);
    bool clipMatchesCurrentSchema(std::string clipName, std::string base, bool custom);
    unsigned calculateNextTake(eParam_t param, unsigned current, unsigned onMedia);
    int getClipNameWithIncrementedRolloverIndex(std::string& name, std::string& next);
    // buildClipName, never giving the name of an entry in `directory` (the list may not know every file
    // there: a movie left without its index is no clip; a link, to nowhere too, takes its name as well):
    // the take moves on past names taken there. A
    // scheme that repeats one name (custom name without take, the gang master's name, the camera's) and
    // take 999 give -1, the taken name left in `name` without extension.
    int buildFreeClipName(std::string& name, std::list<Clip>* clips, const std::string& directory);
    // getClipNameWithIncrementedRolloverIndex, repeated past the names taken in `directory`.
    int getFreeRolloverClipName(std::string& name, std::string& next, const std::string& directory);
    std::string SetREDMetaData(unsigned char a, unsigned b, unsigned char c, unsigned d, unsigned e,
        unsigned char f, unsigned char g);

    // A text from outside usable as a clip or playlist file name: not empty, at most 255 bytes, no
    // "/" or control character, not starting with ".".
    static bool isSafeFileName(const std::string& name);

    // Clip lists and playlist files.
    std::list<Clip> findClips(bool ascending, bool usePlaylist, bool includeUnplayable);
    static bool fillCliplistFromPlaylist(std::list<Clip>& out, std::list<Clip>& clips,
        std::map<std::string, PlaylistCacheEntry> playlists, std::string name, bool playlistMode);
    std::map<std::string, PlaylistCacheEntry> findPlaylists();
    bool writePlaylist(std::string& name, std::string& text);
    bool deletePlaylist(std::string name);
    bool renamePlaylist(std::string oldName, std::string newName);
    std::string NextClipNameAfterDelete(
        std::list<Clip> clips, std::string current, std::set<std::string> deleted);
    int scanMedia(std::string directory);
    void flushClips();
    void flushList();
    void initializePlaylists();
    void flushAll();
    void flushPlaylists();
    bool cleanup();

    Config* config;
    MediaCache cache;

private:
    std::string mediaDirectory();
};

} // namespace zel::media

namespace zel::utils::file {

class File
{
public:
    static bool file_exists(std::string path)
    {
        struct stat64 st;
        return ::stat64(path.c_str(), &st) == 0;
    }
    // Any entry of that name, a link to nowhere too (not followed).
    static bool entry_exists(const std::string& path)
    {
        struct stat64 st;
        return ::lstat64(path.c_str(), &st) == 0;
    }
};

} // namespace zel::utils::file
