// Test support for the clip finder and cache writers: an in-process configuration, private cache
// segments, temporary media directories and ffmpeg-made movies.
#pragma once

#include "mirex/clip.h"
#include "paramstore/config.h"

#include <map>
#include <string>
#include <vector>

namespace cliptest {

// Keeps parameter values in memory; reads of unset parameters give 0 or "".
class FakeConfig : public Config
{
public:
    bool SetUInt32(eParam_t id, unsigned value) override;
    unsigned GetUInt32(eParam_t id) override;
    bool GetUInt32(eParam_t id, unsigned& value) override;
    bool SetString(eParam_t id, const std::string& value) override;
    bool GetString(eParam_t id, std::string& value) override;

    std::map<eParam_t, unsigned> numbers;
    std::map<eParam_t, std::string> texts;
    std::vector<std::pair<eParam_t, unsigned>> numberWrites; // in order
};

// A unique cache prefix whose segments are removed on destruction.
class CachePrefix
{
public:
    CachePrefix();
    ~CachePrefix();
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// A fresh directory removed with its contents on destruction; `tag` goes into its name.
class TempDir
{
public:
    explicit TempDir(const std::string& tag = "mirex");
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command; fails the test with its output when it exits non-zero. Returns its output.
std::string run(const std::string& command);
// ffmpeg -y -hide_banner -loglevel error <args> <path>.
void makeMovie(const std::string& path, const std::string& args);
// A small playable ProRes Proxy movie (64x486, 2 frames, 25 fps).
void makeSmallMovie(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
void setModificationTime(const std::string& path, long seconds);
zel::media::Clip clipNamed(const std::string& name, int modificationTime = 0, bool playable = true);

} // namespace cliptest
