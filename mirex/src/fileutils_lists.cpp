// The clip finder's clip lists, playlist files and media scan.
#include "mirex/fileutils.h"

#include "paramstore/config.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

namespace zel::media {

namespace {

// Builds clip lists from the shared cache and creates, deletes and renames playlist files in the
// media directory. Listing works on copies: findClips takes the cached clips, lets
// fillCliplistFromPlaylist pick among them, then orders and filters the result. The file
// operations and the media scan hold a StorageInUse while they work. The file operations touch the
// disk alone, so the cached playlists do not change with them. The flush methods invalidate the
// cache and leave the playlist part valid but empty.
constexpr char kPlaylistExtension[] = ".playlist";

class Playlist
{
public:
    virtual ~Playlist() = default;
    std::string name;
    std::vector<std::string> cliplist;
};

// Holds the media busy for as long as it lives.
class StorageInUse
{
public:
    explicit StorageInUse(Config* config)
        : m_config(config)
    {
        // The parameter is set, not counted: it reads 1 while the object lives and 2 once it ends,
        // on every return path of the holder. Scopes are therefore not meant to overlap.
        m_config->SetUInt32(eParamID_StorageInUse, 1);
    }
    ~StorageInUse() { m_config->SetUInt32(eParamID_StorageInUse, 2); }
    StorageInUse(const StorageInUse&) = delete;
    StorageInUse& operator=(const StorageInUse&) = delete;

private:
    Config* m_config;
};

} // namespace

std::string ClipFinder::mediaDirectory()
{
    std::string directory;
    config->GetString(eParamID_MediaDirectory, directory);
    return directory;
}

// Without a playlist the clips keep their cache order; with one they follow the order of the
// playlist. Descending simply reverses whichever order resulted, so reversing before or after the
// unplayable clips are removed gives the same list.
std::list<Clip> ClipFinder::findClips(bool ascending, bool usePlaylist, bool includeUnplayable)
{
    const ClipList cached = cache.GetClips();
    std::list<Clip> clips(cached.begin(), cached.end());
    std::list<Clip> result;
    if (usePlaylist) {
        std::string name;
        config->GetString(eParamID_CurrentPlaylist, name);
        const unsigned mode = config->GetUInt32(eParamID_PlayMedia);
        // Only play mode 2 selects by playlist. In other modes, or when the current name is
        // unknown, the call falls back to all clips, so its return value is not needed here.
        fillCliplistFromPlaylist(result, clips, findPlaylists(), name, mode == 2);
    } else {
        result.swap(clips);
    }
    if (!ascending)
        result.reverse();
    if (!includeUnplayable)
        result.remove_if([](Clip& clip) { return unplayable(clip); });
    return result;
}

// Returns false when it fell back to all clips and true when a playlist was chosen, even if that
// playlist turns out unreadable and leaves the list empty.
bool ClipFinder::fillCliplistFromPlaylist(std::list<Clip>& out, std::list<Clip>& clips,
    std::map<std::string, PlaylistCacheEntry> playlists, std::string name, bool playlistMode)
{
    const auto entry = playlists.find(name);
    if (name.empty() || !playlistMode || entry == playlists.end()) {
        out = clips;
        return false;
    }
    // The text is a fixed array, so strnlen stops at its end even where no terminator is found.
    std::string line(entry->second.text, strnlen(entry->second.text, sizeof entry->second.text));
    // The JSON is expected on the first line. Without a newline, find gives npos and the minimum
    // becomes kMaxPlaylistLine, so the length stays bounded either way.
    line = line.substr(0, std::min(line.find('\n'), kMaxPlaylistLine));
    cJSON* root = cJSON_Parse(line.c_str());
    if (!root)
        return true;
    Playlist playlist;
    if (const cJSON* playlistName = cJSON_GetObjectItemCaseSensitive(root, "name");
        cJSON_IsString(playlistName))
        playlist.name = playlistName->valuestring;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root, "cliplist"))
    {
        if (cJSON_IsString(item))
            playlist.cliplist.emplace_back(item->valuestring);
    }
    cJSON_Delete(root);

    // Walking the playlist on the outside keeps its order and its repeats: A, B, A yields clip A
    // twice. A name with no cached clip is skipped, and of several clips with one name the first
    // is taken.
    for (const std::string& clipName : playlist.cliplist) {
        for (const Clip& clip : clips) {
            if (clip.getName() == clipName) {
                out.push_back(clip);
                break;
            }
        }
    }
    return true;
}

std::map<std::string, PlaylistCacheEntry> ClipFinder::findPlaylists()
{
    return cache.GetPlaylists();
}

bool ClipFinder::writePlaylist(std::string& name, std::string& text)
{
    const std::string directory = mediaDirectory();
    if (directory.empty()) {
        std::cerr << "ClipFinder::writePlaylist - mediaDir is empty\n";
        return false;
    }
    // The name is joined to the media directory: nothing may lead out of it.
    if (!isSafeFileName(name)) {
        std::cerr << "ClipFinder::writePlaylist - invalid playlist name\n";
        return false;
    }
    StorageInUse busy(config);
    // The name is used as given: unlike in renamePlaylist, no extension is added, so the caller
    // passes it complete.
    const std::string path = directory + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::perror("ClipFinder::writePlaylist - call to zel::utils::file::File::write_file failed");
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from the count already written.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // close can report a delayed write error, so its result counts towards success too.
    const bool closed = ::close(fd) == 0;
    if (done < text.size() || !closed) {
        std::perror("ClipFinder::writePlaylist - call to zel::utils::file::File::write_file failed");
        return false;
    }
    return true;
}

bool ClipFinder::deletePlaylist(std::string name)
{
    const std::string directory = mediaDirectory();
    if (directory.empty()) {
        std::cerr << "ClipFinder::deletePlaylist - mediaDir is empty\n";
        return false;
    }
    if (!isSafeFileName(name)) {
        std::cerr << "ClipFinder::deletePlaylist - invalid playlist name\n";
        return false;
    }
    StorageInUse busy(config);
    const std::string path = directory + "/" + name;
    if (::unlink(path.c_str()) != 0) {
        std::perror("delete_file - unlink failed");
        std::perror("ClipFinder::deletePlaylist - call to zel::utils::file::File::delete_file failed");
        return false;
    }
    return true;
}

bool ClipFinder::renamePlaylist(std::string oldName, std::string newName)
{
    const std::string directory = mediaDirectory();
    if (directory.empty()) {
        std::cerr << "ClipFinder::renamePlaylist - mediaDir is empty\n";
        return false;
    }
    if (!isSafeFileName(oldName) || !isSafeFileName(newName)) {
        std::cerr << "ClipFinder::renamePlaylist - invalid playlist name\n";
        return false;
    }
    StorageInUse busy(config);
    // Both names get the extension only if they lack it: "Day1" becomes "Day1.playlist", while
    // "Day1.playlist" stays. This follows the name check, which sees the names as passed in.
    for (std::string* name : {&oldName, &newName}) {
        if (name->find(kPlaylistExtension) == std::string::npos)
            *name += kPlaylistExtension;
    }
    // The old file must exist; the new one usually does not, so its directory is resolved instead.
    char resolved[PATH_MAX];
    if (!::realpath((directory + "/" + oldName).c_str(), resolved))
        return false;
    // Copied out because the next realpath call reuses the same buffer.
    const std::string oldPath = resolved;
    // The test is on the resolved path, after symbolic links are followed, and it is
    // case-sensitive.
    if (oldPath.find("Zel") == std::string::npos)
        return false;
    if (!::realpath(directory.c_str(), resolved))
        return false;
    const std::string newPath = std::string(resolved) + "/" + newName;
    if (newPath.find("Zel") == std::string::npos)
        return false;
    // On POSIX, rename replaces an existing target file without asking.
    if (std::rename(oldPath.c_str(), newPath.c_str()) != 0) {
        std::perror("renamePlaylist");
        std::cerr << "Unable to rename " << oldPath << " to " << newPath;
        return false;
    }
    return true;
}

// Picks the clip to show once the deleted ones are gone. With clips A, B, C, D, current B and
// deleted B and C, the result is D. With current and deleted both D, nothing follows, so it wraps
// to the first survivor, A. If no clip survives, it is "N/A".
std::string ClipFinder::NextClipNameAfterDelete(
    std::list<Clip> clips, std::string current, std::set<std::string> deleted)
{
    if (!deleted.count(current))
        return current;
    if (clips.empty())
        return "N/A";
    std::optional<std::string> firstSurvivor;
    bool passed = false;
    for (const Clip& clip : clips) {
        const std::string name = clip.getName();
        if (name == current) {
            passed = true;
            continue;
        }
        if (deleted.count(name))
            continue;
        if (passed)
            return name;
        if (!firstSurvivor)
            firstSurvivor = name;
    }
    return firstSurvivor.value_or("N/A");
}

int ClipFinder::scanMedia(std::string directory)
{
    bool ok;
    {
        // The inner scope ends the busy state before a failure is printed.
        StorageInUse busy(config);
        ok = cache.ScanMedia(directory, config->GetUInt32(eParamID_EncodeType));
    }
    if (!ok)
        std::fprintf(stderr, "%s: ScanMedia failed\n", "fileutils");
    return ok ? 0 : -1;
}

void ClipFinder::flushClips()
{
    cache.FlushClips();
}

void ClipFinder::flushList()
{
    flushClips();
}

void ClipFinder::initializePlaylists()
{
    cache.InitializePlaylists();
}

void ClipFinder::flushAll()
{
    // Flush spoils both cache headers; the second call then writes a fresh playlist header with no
    // entries.
    cache.Flush();
    initializePlaylists();
}

void ClipFinder::flushPlaylists()
{
    cache.FlushPlaylists();
    initializePlaylists();
}

bool ClipFinder::cleanup()
{
    return cache.Destroy();
}

} // namespace zel::media
