// libFuzzer target over the lists of clips the recorder plays: a playlist file from the medium, or the
// shared clip list another program wrote, made into the recorder's playlist stream description.
//   Input starting with 'S': the rest follows the clip segment's magic (record count, records).
//   Any other input: a playlist file, matched against clips of every awkward length.
#include "mainobject_p.h"

#include "mirex/fileutils.h"
#include "mirex/media_cache.h"
#include "mirex/playlistcacheentry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

using zel::media::Clip;
using zel::media::ClipFinder;
using zel::media::ClipList;
using zel::media::MediaCache;
using zel::media::PlaylistCacheEntry;

namespace {

constexpr char kClipMagic[] = "SharedClipCache";
// Entries checked frame by frame: enough for the sums to pass every limit.
constexpr int kCheckedEntries = 64;

// "Clip0" .. "Clip7": empty, short, a day at 59.94, the stream's whole range and past it.
std::list<Clip> fixtureClips()
{
    static const uint32_t lengths[] = {0, 1, 1000, 5178816, 0x3fffffff, 0x7ffffffe, 0x7fffffff, 0xffffffff};
    std::list<Clip> clips;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        Clip& clip = clips.emplace_back();
        const std::string name = "Clip" + std::to_string(i);
        std::memcpy(clip.name, name.c_str(), name.size() + 1);
        clip.frameCount = lengths[i];
        clip.playable = true;
    }
    return clips;
}

[[noreturn]] void fail(const char* what, qint64 value)
{
    std::fprintf(stderr, "playlist fuzzer: %s (%lld)\n", what, value);
    std::abort();
}

// What the stream side relies on: sums that stay within a stream's frame numbers, and lookups that
// agree with them.
void checkPlayList(const DaxPlayList& list)
{
    const qint64 total = list.totalLength();
    if (total < 0 || total > DaxPlayList::MaxLength || list.length() != int(total))
        fail("length past a stream's frame numbers", total);
    for (int i = 0; i < std::min<int>(int(list.size()), kCheckedEntries); ++i) {
        const int first = list.firstFrameOfEntry(i);
        const int length = list.at(i).length();
        if (first < 0 || length < 0)
            fail("entry without a first frame or with a negative length", i);
        if (length == 0)
            continue;
        for (const int offset : {0, length - 1}) {
            const DaxPlayListIndex index = list.indexOfFrameNumber(first + offset);
            if (!index.isValid() || index.entryIndex() != i || index.offset() != offset)
                fail("frame looked up in the wrong entry", first + offset);
        }
    }
    if (list.indexOfFrameNumber(int(total)).isValid())
        fail("frame past the end found", total);
}

void playlistFile(const uint8_t* data, size_t size)
{
    // The scan reads by path: an in-memory file reached through /proc.
    static const int fd = memfd_create("playlist-fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static const std::list<Clip> clips = fixtureClips();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size))
        return;
    auto entry = std::make_unique<PlaylistCacheEntry>();
    if (!MediaCache::GrokPlaylist(*entry, path))
        return;
    std::map<std::string, PlaylistCacheEntry> playlists;
    const std::string key = MediaCache::playlistKey(entry->path);
    playlists[key] = *entry;
    std::list<Clip> all = clips;
    std::list<Clip> chosen;
    ClipFinder::fillCliplistFromPlaylist(chosen, all, playlists, key, true);
    checkPlayList(createPlayList(QStringLiteral("/media"), chosen));
}

void clipSegment(const uint8_t* data, size_t size)
{
    std::vector<char> segment(kClipMagic, kClipMagic + sizeof kClipMagic - 1);
    segment.insert(segment.end(), data, data + size);
    ClipList cached;
    // A segment holds at least its record count.
    if (!MediaCache::ReadClipSegment(segment.data(), segment.size(), cached)) {
        if (size >= 4)
            fail("clip segment refused with its magic", qint64(size));
        return;
    }
    // The synthetic "All Clips" playlist names every clip, whatever bytes its name holds.
    std::map<std::string, PlaylistCacheEntry> playlists;
    MediaCache::addAllClipsPlaylistToPlaylistCache(playlists, cached);
    std::list<Clip> clips(cached.begin(), cached.end());
    std::list<Clip> all;
    ClipFinder::fillCliplistFromPlaylist(all, clips, playlists, MediaCache::kAllClips, true);
    if (playlists[MediaCache::kAllClips].text[0] != '\0') {
        if (all.size() != clips.size())
            fail("clips missing from All Clips", qint64(all.size()));
        auto it = clips.begin();
        for (const Clip& clip : all) {
            if (clip.getName() != (it++)->getName())
                fail("All Clips names another clip", 0);
        }
    }
    // As the clip finder hands them on: unplayable ones left out.
    clips.remove_if([](Clip& clip) { return zel::media::unplayable(clip); });
    for (const Clip& clip : clips) {
        unsigned encodeType = 0;
        MediaCache::GetEncodeType(clip, encodeType);
        (void)Clip::extractTake(clip.getName());
    }
    checkPlayList(createPlayList(QStringLiteral("/media"), clips));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 'S')
        clipSegment(data + 1, size - 1);
    else
        playlistFile(data, size);
    return 0;
}
