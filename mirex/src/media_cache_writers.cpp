// Record builders and list writers of the clip cache: movie and playlist files into cache records.
#include "mirex/media_cache.h"

#include "mirex/fileparams.h"
#include "mirex/fileutils.h"
#include "movfile/cqtrecovery.h"
#include "productid/cproductid.h"

#include <cjson/cJSON.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace zel::media {

namespace {

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isMoviePath(const std::string& path)
{
    return path.find(".mov") != std::string::npos || path.find(".MOV") != std::string::npos;
}

// A playlist file is at most this big: its first line is read up to kMaxPlaylistLine characters.
constexpr off_t kMaxPlaylistFile = 1 << 20;

// Reads a regular file of at most kMaxPlaylistFile bytes. The medium is outside input: a FIFO or a
// device named like a playlist must not block the scan (which runs on the recorder's main thread), nor
// a huge file fill memory.
bool readWholeFile(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        std::cerr << "::read_file - fstat failed" << std::endl;
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxPlaylistFile) {
        std::cerr << path << ": not a regular file of at most " << kMaxPlaylistFile << " bytes: ignored"
                  << std::endl;
        ::close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer) {
        std::cerr << "::read_file - malloc failed" << std::endl;
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    if (done < size) {
        std::cerr << "::read_file - read failed to read enough data" << std::endl;
        return false;
    }
    text.assign(buffer.get(), size);
    return true;
}

// A playlist's first line must be a JSON object with a "cliplist" member whose elements are all
// strings; a "cliplist" that is not an array counts as empty.
bool isPlaylistText(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kMaxPlaylistLine)
        line.resize(kMaxPlaylistLine);
    cJSON* root = cJSON_Parse(line.c_str());
    if (!root)
        return false;
    bool ok = true;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(root, "cliplist");
    if (!list) {
        ok = false;
    } else if (cJSON_IsArray(list)) {
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, list)
        {
            if (!cJSON_IsString(item))
                ok = false;
        }
    }
    cJSON_Delete(root);
    return ok;
}

} // namespace

bool MediaCache::GrokClip(Clip& clip, const std::string& path, bool nameOnly)
{
    const std::string name = baseName(path);
    std::memset(clip.name, 0, sizeof clip.name);
    std::memcpy(clip.name, name.data(), std::min(name.size(), sizeof clip.name - 1));
    if (nameOnly)
        return true;

    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return false;
    }
    // A FIFO or device named like a movie would block the reader's open, and a link would list a movie
    // from elsewhere on the unit: the medium's clips are its own regular files.
    if (!S_ISREG(st.st_mode))
        return false;
    std::unique_ptr<CFileParams> params(CFileParams::create(path.c_str()));
    if (!params || !params->FileIsValid() || params->frameCount == 0)
        return false;
    clip.modificationTime = int32_t(st.st_mtime);
    std::memcpy(clip.codec, params->codec, 4);
    clip.codec[4] = '\0';
    clip.width = params->width;
    clip.height = params->height;
    clip.frameCount = params->frameCount;
    clip.frameRate = params->frameRate;
    clip.scan = params->scan;
    clip.attributes = params->attributes;
    return true;
}

bool MediaCache::GrokPlaylist(PlaylistCacheEntry& entry, const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        std::perror(path.c_str());
        return false;
    }
    std::string text;
    if (!readWholeFile(path, text) || !isPlaylistText(text))
        return false;
    // A field that would lose its terminator is refused rather than stored cut.
    if (path.size() >= sizeof entry.path || std::strlen(text.c_str()) >= sizeof entry.text)
        return false;
    std::memset(entry.path, 0, sizeof entry.path);
    std::memset(entry.text, 0, sizeof entry.text);
    std::memcpy(entry.path, path.data(), path.size());
    std::strcpy(entry.text, text.c_str());
    entry.modificationTime = int32_t(st.st_mtime);
    return true;
}

bool MediaCache::GetEncodeType(const Clip& clip, unsigned& encodeType)
{
    const auto attributes = clip.attributes.getAttributesMap();
    const auto it = attributes.find(MediaVideoEncodeType);
    if (it == attributes.end())
        return false;
    encodeType = unsigned(std::strtol(it->second.c_str(), nullptr, 10));
    return true;
}

bool MediaCache::IsPlayable(const Clip& clip, unsigned encodeType)
{
    unsigned clipType = 0;
    if (!GetEncodeType(clip, clipType))
        return false;
    if (CIsEncodeType::areEncodeTypesDifferentCodecs(clipType, encodeType))
        return false;
    static const CProductID product;
    return product.canDoHeight(clip.height);
}

bool MediaCache::ScanMedia(const std::string& directory, unsigned encodeType)
{
    return ScanMedia(directory, encodeType, nullptr);
}

bool MediaCache::ScanMedia(
    const std::string& directory, unsigned encodeType, std::vector<std::string>* unfinished)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return false;
    ClipList clips;
    PlaylistMap playlists;
    auto clip = std::make_unique<Clip>();
    auto entry = std::make_unique<PlaylistCacheEntry>();
    while (const dirent* de = ::readdir(dir)) {
        if (de->d_name[0] == '.')
            continue;
        const std::string path = directory + "/" + de->d_name;
        if (isMoviePath(path)) {
            *clip = Clip();
            // A recovery stopped after it wrote the index leaves a file a reader opens, but unfinished.
            bool listed = false;
            if (!CQTRecovery::IsUnfinished(path))
                listed = GrokClip(*clip, path, false);
            else if (unfinished)
                unfinished->push_back(path);
            else
                listed = RecoverMovie(path) && GrokClip(*clip, path, false);
            if (listed) {
                clip->playable = IsPlayable(*clip, encodeType);
                clips.push_back(*clip);
            }
        } else if (path.find(".playlist") != std::string::npos) {
            std::memset(entry.get(), 0, sizeof(PlaylistCacheEntry));
            if (GrokPlaylist(*entry, path))
                playlists[playlistKey(entry->path)] = *entry;
        }
    }
    ::closedir(dir);
    std::stable_sort(clips.begin(), clips.end(), Clip::compare_clips_by_time);
    const bool clipsWritten = WriteClipCacheToSharedMemory(clips);
    const bool playlistsWritten = WritePlaylistCacheToSharedMemory(playlists);
    return clipsWritten && playlistsWritten;
}

bool MediaCache::RecoverMovie(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    const LeftFile file {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_nlink),
        std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
    {
        const std::lock_guard<std::mutex> lock(m_leftMutex);
        if (m_leftAsItIs.count(file))
            return false;
    }
    CQTRecovery::Options options;
    options.stopAfterSteps = m_recoveryHooks.stopAfterSteps;
    options.afterWalk = m_recoveryHooks.afterWalk;
    const CQTRecovery::Report report = CQTRecovery::Recover(path, options);
    const bool recovered = report.outcome == CQTRecovery::Outcome::Recovered;
    // The walk of a file left as it is gives the same answer until the file changes: it is not done again.
    if (report.outcome == CQTRecovery::Outcome::Unrecoverable && report.walked) {
        const std::lock_guard<std::mutex> lock(m_leftMutex);
        if (m_leftAsItIs.size() >= kMaxLeftFiles)
            m_leftAsItIs.clear();
        m_leftAsItIs.insert(file);
    }
    // A movie being recorded is no news.
    if (report.message.empty() || report.outcome == CQTRecovery::Outcome::InUse)
        return recovered;
    if (m_recoveryLog)
        m_recoveryLog(recovered, report.message);
    else
        std::cerr << report.message << std::endl;
    return recovered;
}

bool MediaCache::AddClip(const std::string& path, unsigned encodeType, int& index, bool nameOnly)
{
    auto clip = std::make_unique<Clip>();
    if (!GrokClip(*clip, path, nameOnly))
        return false;
    clip->playable = IsPlayable(*clip, encodeType);
    const std::string name = clip->getName();
    return UpdateClips([&](ClipList& clips) {
        std::erase_if(clips, [&](const Clip& c) { return c.getName() == name; });
        clips.push_back(*clip);
        index = int(clips.size()) - 1;
        std::stable_sort(clips.begin(), clips.end(), Clip::compare_clips_by_time);
        return true;
    });
}

bool MediaCache::RemoveClip(const std::string& text)
{
    const std::string name = baseName(text);
    bool removed = false;
    UpdateClips([&](ClipList& clips) {
        const auto it
            = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return c.getName() == name; });
        if (it != clips.end()) {
            clips.erase(it);
            removed = true;
        }
        return true; // written in every case, so an invalid segment becomes a valid empty one
    });
    return removed;
}

bool MediaCache::AddPlaylist(const std::string& path)
{
    auto entry = std::make_unique<PlaylistCacheEntry>();
    std::memset(entry.get(), 0, sizeof(PlaylistCacheEntry));
    if (!GrokPlaylist(*entry, path))
        return false;
    return UpdatePlaylists([&](PlaylistMap& playlists) {
        playlists[playlistKey(entry->path)] = *entry;
        return true;
    });
}

bool MediaCache::RemovePlaylist(const std::string& text)
{
    const std::string name = baseName(text);
    bool removed = false;
    UpdatePlaylists([&](PlaylistMap& playlists) {
        for (auto it = playlists.begin(); it != playlists.end(); ++it) {
            if (it->second.path[0] != '\0' && baseName(it->second.path) == name) {
                playlists.erase(it);
                removed = true;
                break;
            }
        }
        return true;
    });
    return removed;
}

} // namespace zel::media
