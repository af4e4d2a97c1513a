// The shared clip and playlist cache: segment layouts, readers and writers.
#include "mirex/media_cache.h"

#include "cachesegment.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>

namespace zel::media {

namespace {

// Keeps the clip and the playlist lists in two shared memory segments, each laid out as a magic
// text, a 32-bit count and fixed-size records. Each access runs inside the segment's locked call,
// where readers check the magic first and limit the count to what the mapping can hold. The Update
// methods read, edit and write back under one lock. Flushing only spoils the magic, so the segment
// reads as having no data until the next write restores the header.
constexpr char kClipMagic[] = "SharedClipCache"; // 15 characters, no terminator stored
constexpr char kPlaylistMagic[] = "SharedPlaylistCache"; // 19 characters
// sizeof counts the terminator, which is not stored: 15 characters plus a 4-byte count make 19
// bytes, and 23 for the playlists.
constexpr size_t kClipHeader = sizeof kClipMagic - 1 + 4;
constexpr size_t kPlaylistHeader = sizeof kPlaylistMagic - 1 + 4;
// Only this much of a slot is written, while slots stay sizeof(Clip) apart. Any bytes behind it
// keep what was there before.
constexpr size_t kClipStored = offsetof(Clip, attributes) + MediaAttributes::kSize; // up to the attributes

// The segments are shared between processes, which must agree on the layout, so a changed total
// stops the build.
static_assert(MediaCache::kClipSegmentSize == 26771475);
static_assert(MediaCache::kPlaylistSegmentSize == 54595607);

// Slots that fit both the segment as mapped and the fixed capacity.
size_t capacityOf(size_t segmentSize, size_t header, size_t slot, size_t limit)
{
    // The first test keeps the unsigned subtraction from wrapping. With a header of 19 and slots
    // of 100, a segment of 1019 bytes holds 10 slots, and one of 1018 holds 9.
    return segmentSize < header ? 0 : std::min(limit, (segmentSize - header) / slot);
}

bool hasMagic(const char* base, size_t size, const char* magic)
{
    const size_t n = std::strlen(magic);
    // The extra 4 bytes cover the count, so readCount may follow a successful check without a size
    // test of its own.
    return size >= n + 4 && std::memcmp(base, magic, n) == 0;
}

uint32_t readCount(const char* base, size_t offset)
{
    uint32_t count;
    // The count sits right behind the text, at offset 15 or 19, which is not aligned for a 32-bit
    // read; hence the copy.
    std::memcpy(&count, base + offset, sizeof count);
    return count;
}

void writeHeader(char* base, const char* magic, uint32_t count)
{
    const size_t n = std::strlen(magic);
    std::memcpy(base, magic, n);
    std::memcpy(base + n, &count, sizeof count);
}

void readClips(const char* base, size_t size, ClipList& clips)
{
    // The stored count may come from another process and is not relied on: a larger one is cut to
    // the slots that fit. Clips are appended, so entries already in the list stay.
    const uint32_t count = std::min<uint32_t>(readCount(base, kClipHeader - 4),
        uint32_t(capacityOf(size, kClipHeader, sizeof(Clip), MediaCache::kMaxClips)));
    clips.reserve(clips.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        Clip& clip = clips.emplace_back();
        const char* record = base + kClipHeader + i * sizeof(Clip);
        std::memcpy(static_cast<void*>(&clip), record, sizeof(Clip));
        // Any byte may stand where the flag is: only 0 and 1 are a bool, so it is set from the byte.
        clip.playable = record[offsetof(Clip, playable)] != 0;
        // Texts from another process are terminated before anyone reads them.
        clip.name[sizeof clip.name - 1] = '\0';
        clip.codec[sizeof clip.codec - 1] = '\0';
        clip.attributes.terminate();
    }
}

bool writeClips(char* base, size_t size, const ClipList& clips)
{
    const size_t capacity = capacityOf(size, kClipHeader, sizeof(Clip), MediaCache::kMaxClips);
    const size_t count = std::min(clips.size(), capacity);
    // Writes the magic as well, which makes a flushed segment valid again.
    writeHeader(base, kClipMagic, uint32_t(count));
    for (size_t i = 0; i < count; ++i)
        std::memcpy(base + kClipHeader + i * sizeof(Clip), static_cast<const void*>(&clips[i]), kClipStored);
    if (count < clips.size()) {
        std::cerr << "WriteClipCacheToSharedMemory: " << clips.size() << " clips, only the first " << count
                  << " are cached." << std::endl;
        // False here means truncated, not unwritten: with room for 3 and 5 clips given, the first
        // 3 are cached.
        return false;
    }
    return true;
}

void readPlaylists(const char* base, size_t size, PlaylistMap& playlists)
{
    const uint32_t count = std::min<uint32_t>(readCount(base, kPlaylistHeader - 4),
        uint32_t(capacityOf(size, kPlaylistHeader, sizeof(PlaylistCacheEntry), MediaCache::kMaxPlaylists)));
    auto entry = std::make_unique<PlaylistCacheEntry>();
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(
            entry.get(), base + kPlaylistHeader + i * sizeof(PlaylistCacheEntry), sizeof(PlaylistCacheEntry));
        entry->path[sizeof entry->path - 1] = '\0';
        entry->text[sizeof entry->text - 1] = '\0';
        // The key comes from the stored path, so of two slots with the same file name the later
        // one replaces the earlier.
        playlists[MediaCache::playlistKey(entry->path)] = *entry;
    }
}

bool writePlaylists(char* base, size_t size, const PlaylistMap& playlists)
{
    const size_t capacity
        = capacityOf(size, kPlaylistHeader, sizeof(PlaylistCacheEntry), MediaCache::kMaxPlaylists);
    const size_t count = std::min(playlists.size(), capacity);
    writeHeader(base, kPlaylistMagic, uint32_t(count));
    size_t i = 0;
    // Entries are stored in map order, so those left out when space runs short are the last ones
    // in it.
    for (auto it = playlists.begin(); i < count; ++it, ++i)
        std::memcpy(
            base + kPlaylistHeader + i * sizeof(PlaylistCacheEntry), &it->second, sizeof(PlaylistCacheEntry));
    if (count < playlists.size()) {
        std::cerr << "WritePlaylistCacheToSharedMemory: " << playlists.size() << " playlists, only the first "
                  << count << " are cached." << std::endl;
        return false;
    }
    return true;
}

} // namespace

MediaCache::MediaCache(const std::string& prefix)
    : m_prefix(prefix)
{
    m_clips = std::make_unique<CacheSegment>("/" + prefix + "SharedClipCache_shm", kClipSegmentSize);
    m_playlists
        = std::make_unique<CacheSegment>("/" + prefix + "SharedPlaylistCache_shm", kPlaylistSegmentSize);
}

// Defined here, where CacheSegment is a complete type, as the unique_ptr members need.
MediaCache::~MediaCache() = default;

// Turns a path into the playlist's bare name: "/media/Day1.playlist" becomes "Day1". The cut is
// made at the first ".playlist" after the last slash, so "a.playlist.bak" becomes "a".
std::string MediaCache::playlistKey(const char* path)
{
    std::string key(path);
    const size_t slash = key.rfind('/');
    if (slash != std::string::npos)
        key.erase(0, slash + 1);
    const size_t ext = key.find(".playlist");
    if (ext != std::string::npos)
        key.erase(ext);
    return key;
}

ClipList MediaCache::GetClips()
{
    ClipList clips;
    ReadClipCacheFromSharedMemory(clips);
    return clips;
}

PlaylistMap MediaCache::GetPlaylists()
{
    PlaylistMap playlists;
    // Added first, so a stored playlist with the same key replaces the generated one. It is also
    // there when the playlist segment is not valid. GetClips is done with the clip segment before
    // the playlist segment is locked.
    addAllClipsPlaylistToPlaylistCache(playlists, GetClips());
    ReadPlaylistCacheFromSharedMemory(playlists);
    return playlists;
}

// Takes no lock itself; ReadClipCacheFromSharedMemory calls it with the segment locked.
bool MediaCache::ReadClipSegment(const char* base, size_t size, ClipList& clips)
{
    if (!hasMagic(base, size, kClipMagic))
        return false;
    readClips(base, size, clips);
    return true;
}

bool MediaCache::ReadClipCacheFromSharedMemory(ClipList& clips)
{
    bool ok = false;
    m_clips->locked([&](char* base, size_t size) { ok = ReadClipSegment(base, size, clips); });
    return ok;
}

bool MediaCache::ReadPlaylistCacheFromSharedMemory(PlaylistMap& playlists)
{
    bool ok = false;
    m_playlists->locked([&](char* base, size_t size) {
        ok = hasMagic(base, size, kPlaylistMagic);
        if (ok)
            readPlaylists(base, size, playlists);
    });
    return ok;
}

bool MediaCache::WriteClipCacheToSharedMemory(const ClipList& clips)
{
    bool ok = false;
    m_clips->locked([&](char* base, size_t size) { ok = writeClips(base, size, clips); });
    return ok;
}

bool MediaCache::WritePlaylistCacheToSharedMemory(const PlaylistMap& playlists)
{
    bool ok = false;
    m_playlists->locked([&](char* base, size_t size) { ok = writePlaylists(base, size, playlists); });
    return ok;
}

// One lock spans the read, the edit and the write, so a change by another process cannot be lost
// in between. An invalid segment starts the edit from an empty list, and if edit returns false
// nothing is written.
bool MediaCache::UpdateClips(const std::function<bool(ClipList&)>& edit)
{
    bool ok = false;
    m_clips->locked([&](char* base, size_t size) {
        ClipList clips;
        if (hasMagic(base, size, kClipMagic))
            readClips(base, size, clips);
        ok = edit(clips);
        if (ok)
            ok = writeClips(base, size, clips);
    });
    return ok;
}

bool MediaCache::UpdatePlaylists(const std::function<bool(PlaylistMap&)>& edit)
{
    bool ok = false;
    m_playlists->locked([&](char* base, size_t size) {
        PlaylistMap playlists;
        if (hasMagic(base, size, kPlaylistMagic))
            readPlaylists(base, size, playlists);
        ok = edit(playlists);
        if (ok)
            ok = writePlaylists(base, size, playlists);
    });
    return ok;
}

void MediaCache::addAllClipsPlaylistToPlaylistCache(PlaylistMap& playlists, const ClipList& clips)
{
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "name", kAllClips);
    cJSON* list = cJSON_AddArrayToObject(root, "cliplist");
    for (const Clip& clip : clips)
        cJSON_AddItemToArray(list, cJSON_CreateString(clip.getName().c_str()));
    // Unformatted output stays on one line, which matters because fillCliplistFromPlaylist parses
    // the text only up to its first newline.
    char* json = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);

    auto entry = std::make_unique<PlaylistCacheEntry>();
    std::memset(entry.get(), 0, sizeof(PlaylistCacheEntry));
    const size_t length = json ? std::strlen(json) : 0;
    // Strictly less leaves room for the terminator from the zeroed entry. A longer list is not
    // cut, since half a JSON text would not parse; the entry is then added with an empty text.
    if (json && length < sizeof entry->text)
        std::memcpy(entry->text, json, length);
    else
        std::cerr << "addAllClipsPlaylistToPlaylistCache"
                  << ": Too Many Files! Refusing to create all clips playlist." << std::endl;
    cJSON_free(json);
    playlists[kAllClips] = *entry;
}

void MediaCache::InitializePlaylists()
{
    // Writing an empty map leaves a valid header with a count of 0.
    WritePlaylistCacheToSharedMemory(PlaylistMap());
}

void MediaCache::FlushClips()
{
    m_clips->locked([](char* base, size_t size) {
        if (size > 0)
            base[0] = '*';
    });
}

void MediaCache::FlushPlaylists()
{
    m_playlists->locked([](char* base, size_t size) {
        if (size > 0)
            base[0] = '*';
    });
}

void MediaCache::Flush()
{
    FlushClips();
    FlushPlaylists();
}

} // namespace zel::media
