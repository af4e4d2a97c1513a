// The clip and playlist lists of the active medium, shared by processes in named shared memory.
#pragma once

#include "mirex/clip.h"
#include "mirex/playlistcacheentry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zel::media {

class CacheSegment;

using ClipList = std::vector<Clip>;
using PlaylistMap = std::map<std::string, PlaylistCacheEntry>;

class MediaCache
{
public:
    static constexpr unsigned kMaxClips = 4096;
    static constexpr unsigned kMaxPlaylists = 1024;
    static constexpr size_t kClipSegmentSize = 19 + size_t(kMaxClips) * sizeof(Clip);
    static constexpr size_t kPlaylistSegmentSize = 23 + size_t(kMaxPlaylists) * sizeof(PlaylistCacheEntry);
    static constexpr char kAllClips[] = "All Clips";

    // Opens or creates the two segments of `prefix` ("NewCache" on the appliance); system failures
    // raise an error carrying the system's text.
    explicit MediaCache(const std::string& prefix);
    ~MediaCache();
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    bool Destroy() { return true; }

    ClipList GetClips();
    PlaylistMap GetPlaylists();

    bool ReadClipCacheFromSharedMemory(ClipList& clips);
    // Appends the clips of a clip segment's bytes (any program may have written them); false, nothing
    // read, when the bytes do not start as a clip segment.
    static bool ReadClipSegment(const char* base, size_t size, ClipList& clips);
    bool ReadPlaylistCacheFromSharedMemory(PlaylistMap& playlists);
    // Replace a segment's list; a list longer than the segment holds is cut to its capacity, reported
    // on standard error, and false is returned.
    bool WriteClipCacheToSharedMemory(const ClipList& clips);
    bool WritePlaylistCacheToSharedMemory(const PlaylistMap& playlists);
    static void addAllClipsPlaylistToPlaylistCache(PlaylistMap& playlists, const ClipList& clips);

    void InitializePlaylists();
    void FlushClips();
    void FlushPlaylists();
    void Flush();

    // Read, edit and write back under one hold of the segment's lock, so that writers in other
    // processes cannot slip in between. An invalid segment reads as an empty list; the list is
    // written back only when `edit` returns true. Returns the result of `edit` (false too when the
    // written list had to be cut).
    bool UpdateClips(const std::function<bool(ClipList&)>& edit);
    bool UpdatePlaylists(const std::function<bool(PlaylistMap&)>& edit);

    // Record builders: false for a file that is missing, unreadable or not a clip / playlist.
    static bool GrokClip(Clip& clip, const std::string& path, bool nameOnly);
    static bool GrokPlaylist(PlaylistCacheEntry& entry, const std::string& path);
    static bool GetEncodeType(const Clip& clip, unsigned& encodeType);
    static bool IsPlayable(const Clip& clip, unsigned encodeType);

    // Rebuilds both lists from the movies and playlist files of `directory`; false (nothing changed)
    // when the directory cannot be read. A movie left without its index (the recorder lost power or was
    // killed mid-take) is first given one from what reached the medium (CQTRecovery): every movie still
    // marked unfinished, also one that a recovery stopped part of the way left with an index.
    bool ScanMedia(const std::string& directory, unsigned encodeType);
    // The same, but a movie left without its index is not recovered: its path is added to `unfinished`,
    // for RecoverMovie off the caller's thread, and it is listed once recovered (AddClip).
    bool ScanMedia(const std::string& directory, unsigned encodeType, std::vector<std::string>* unfinished);
    // Recovers the movie at path when it lacks its index; true when it was. A movie found unrecoverable
    // after its media data was walked is remembered (device, inode, size, modification time) and not
    // walked again, nor logged again, while it stays as it is. Safe from any thread.
    bool RecoverMovie(const std::string& path);
    // Where the scan tells of each movie it recovered (ok) or found without index and could not recover
    // (not ok): one line, without newline. Standard error until set.
    using RecoveryLog = std::function<void(bool ok, const std::string& line)>;
    void SetRecoveryLog(RecoveryLog log) { m_recoveryLog = std::move(log); }
    // For tests, what every recovery this cache runs meets: stopped as a kill would stop it after
    // stopAfterSteps of its write steps (0: never), afterWalk called once it has read the media data.
    struct RecoveryHooks
    {
        int stopAfterSteps = 0;
        std::function<void()> afterWalk;
    };
    void SetRecoveryHooks(RecoveryHooks hooks) { m_recoveryHooks = std::move(hooks); }
    // Adds or replaces the record of a movie; `index` receives the record count minus one.
    bool AddClip(const std::string& path, unsigned encodeType, int& index, bool nameOnly);
    // Removes the record whose name is the base name of `text` (a path or a name).
    bool RemoveClip(const std::string& text);
    bool AddPlaylist(const std::string& path);
    // Removes the playlist whose file has the base name of `text` (a path or a name).
    bool RemovePlaylist(const std::string& text);

    // Key of a playlist under its path: the base name, cut before ".playlist".
    static std::string playlistKey(const char* path);

    const std::string& prefix() const { return m_prefix; }

private:
    std::string m_prefix;
    std::unique_ptr<CacheSegment> m_clips;
    std::unique_ptr<CacheSegment> m_playlists;
    RecoveryLog m_recoveryLog;
    RecoveryHooks m_recoveryHooks;

    struct LeftFile
    {
        std::uint64_t device, inode, links;
        std::int64_t size, seconds, nanoseconds;
        bool operator<(const LeftFile& o) const
        {
            return std::tie(device, inode, links, size, seconds, nanoseconds)
                < std::tie(o.device, o.inode, o.links, o.size, o.seconds, o.nanoseconds);
        }
    };
    static constexpr std::size_t kMaxLeftFiles = 4096;
    std::mutex m_leftMutex;
    std::set<LeftFile> m_leftAsItIs;
};

} // namespace zel::media
