/*
 * Replaces the parameter store, the shared cache names, the media directory and the movies with
 * throwaway ones, so tests can run side by side. Cleanup hangs on object lifetime: the destructors
 * unlink the segments and delete the directory. Movies are made by building a command line that
 * ends up in run, and trouble there or in the file helpers is recorded as a test failure, not
 * thrown, so a caller carries on unless it checks.
 */
#include "clipfixtures.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace cliptest {

bool FakeConfig::SetUInt32(eParam_t id, unsigned value)
{
    numbers[id] = value;
    // Repeats of the same value are logged too; a test that edits numbers directly leaves no
    // entry.
    numberWrites.emplace_back(id, value);
    return true;
}

unsigned FakeConfig::GetUInt32(eParam_t id)
{
    const auto it = numbers.find(id);
    return it == numbers.end() ? 0 : it->second;
}

bool FakeConfig::GetUInt32(eParam_t id, unsigned& value)
{
    value = GetUInt32(id);
    return true;
}

bool FakeConfig::SetString(eParam_t id, const std::string& value)
{
    texts[id] = value;
    return true;
}

bool FakeConfig::GetString(eParam_t id, std::string& value)
{
    const auto it = texts.find(id);
    value = it == texts.end() ? std::string() : it->second;
    return true;
}

CachePrefix::CachePrefix()
{
    // The process id keeps parallel test processes apart, the counter the fixtures within one
    // process.
    static std::atomic<int> counter {0};
    m_name = "cfTest" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

CachePrefix::~CachePrefix()
{
    shm_unlink(("/" + m_name + "SharedClipCache_shm").c_str());
    shm_unlink(("/" + m_name + "SharedPlaylistCache_shm").c_str());
}

TempDir::TempDir(const std::string& tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "_XXXXXX")).string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error_code remove_all reports file errors without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so the command is not cut off while it still writes.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

void makeMovie(const std::string& path, const std::string& args)
{
    run("ffmpeg -y -hide_banner -loglevel error -nostdin " + args + " '" + path + "'");
}

void makeSmallMovie(const std::string& path)
{
    makeMovie(path, "-f lavfi -i testsrc=size=64x486:rate=25 -frames:v 2 -c:v prores_ks -profile:v 0");
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

void setModificationTime(const std::string& path, long seconds)
{
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

zel::media::Clip clipNamed(const std::string& name, int modificationTime, bool playable)
{
    zel::media::Clip clip;
    std::strncpy(clip.name, name.c_str(), sizeof clip.name - 1);
    clip.modificationTime = modificationTime;
    clip.playable = playable;
    return clip;
}

} // namespace cliptest
