// The clip finder's names, takes and rollover, and the small file helpers.
#include "mirex/fileutils.h"

#include "paramstore/config.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace zel::media {

// Names recordings from the settings in config and moves the stored take number past the clips
// already on the medium. buildClipNameBase() uses the first scheme that applies: the gang master's
// name, the camera's, a custom name, or scene and take. buildClipName() raises the stored take
// where needed, builds the base from it and adds the extension; buildFreeClipName() repeats this
// while a file of that name exists. A recording continued in further files gets a counting "+N"
// before the extension instead. Since the take travels through config, it must be stored before
// the name is built.
const Clip NULL_CLIP;

namespace {

constexpr char kInvalidRedName[] = "InvalidRED";
constexpr char kExtension[] = ".mov";
constexpr size_t kCameraNameSize = 18;

std::string formatted(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

bool unplayable(Clip& clip)
{
    return !clip.playable;
}

// Returns the wait status from pclose(), not a plain exit code, or -1 when the pipe cannot be
// opened. A given line buffer needs room for 255 bytes and receives the first line of output with
// its newline, or an empty string.
int FileUtils::shell(const char* command, char* line)
{
    FILE* pipe = ::popen(command, "r");
    if (!pipe) {
        std::perror(command);
        return -1;
    }
    if (line) {
        line[0] = '\0';
        if (!std::fgets(line, 255, pipe))
            line[0] = '\0';
    } else {
        ::usleep(250000);
    }
    return ::pclose(pipe);
}

bool ClipFinder::isSafeFileName(const std::string& name)
{
    // The leading-dot rule also refuses "." and "..", and the test for '/' below keeps a name from
    // reaching into another directory.
    if (name.empty() || name.size() > 255 || name[0] == '.')
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, UTF-8 bytes above 0x7F could compare as negative and be taken for
        // control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7f;
    });
}

bool ClipFinder::isSlaveUsingMasterClipName()
{
    // The value 0 of eParamID_GangSlaveUsesMasterName is the one that selects the master's name;
    // useCustomClipTake() reads it the same way.
    return config->GetUInt32(eParamID_GangEnable) == 1 && config->GetUInt32(eParamID_GangMaster) == 0
        && config->GetUInt32(eParamID_GangSlaveUsesMasterName) == 0;
}

bool ClipFinder::allowOverwriteOfExistingClips()
{
    if (isSlaveUsingMasterClipName())
        return true;
    // A custom name without a take number is the same for each recording, so an existing clip of
    // that name must not block it.
    return config->GetUInt32(eParamID_CustomClipNameEnable) == 1
        && config->GetUInt32(eParamID_CustomTakeEnable) == 0;
}

bool ClipFinder::useCustomClipTake(bool allowOverwrite)
{
    if (allowOverwrite)
        return false;
    if (config->GetUInt32(eParamID_CustomClipNameEnable) == 1
        && config->GetUInt32(eParamID_CustomTakeEnable) == 1)
        return true;
    if (config->GetUInt32(eParamID_GangSlaveUsesMasterName) != 0
        || config->GetUInt32(eParamID_GangEnable) != 1)
        return false;
    return config->GetUInt32(eParamID_GangMaster) == 0;
}

// On 0 the name is complete but for its extension. On -1 it is empty, except where the take
// following a master name was capped at kMaxTake. The nextTake flag affects the scene scheme
// alone.
int ClipFinder::buildClipNameBase(std::string& name, bool nextTake)
{
    if (isSlaveUsingMasterClipName()) {
        std::string master;
        config->GetString(eParamID_MasterClipName, master);
        // The master's name becomes a path on this unit's medium.
        if (!isSafeFileName(master + kExtension)) {
            std::cerr << "buildClipNameBase(). master clip name refused" << std::endl;
            name.clear();
            return -1;
        }
        const int take = Clip::extractTake(master);
        if (take > int(kMaxTake)) {
            name.clear();
            return -1;
        }
        std::list<Clip> clips = findClips(true, false, true);
        const bool found = std::any_of(clips.begin(), clips.end(), [&](const Clip& clip) {
            const std::string clipName = clip.getName();
            return !clipName.empty() && clipName.substr(0, clipName.find('.')) == master;
        });
        // The master's name is kept unchanged as long as no clip here has it; a new take is sought
        // only after a clash.
        if (!found) {
            name = master;
            return 0;
        }
        if (take == int(kMaxTake)) {
            name.clear();
            return -1;
        }
        int status = 0;
        const bool custom = master.find("TK") == std::string::npos;
        // A name with neither marker has no place for a take, so it gets one: "Wedding" becomes
        // "Wedding_" and, when no other clip matches, "Wedding_1". If "Wedding_4.mov" exists, the
        // result is "Wedding_5".
        if (custom && take < 1 && master.find('_') == std::string::npos)
            master += "_";
        unsigned next = getLastMatchingTakeInList(clips, custom, master) + 1;
        if (next > kMaxTake) {
            next = kMaxTake;
            status = -1;
        }
        const std::string marker = custom ? "_" : "TK";
        const size_t at = master.rfind(marker);
        if (at != std::string::npos)
            master = master.substr(0, at + marker.size()) + std::to_string(next);
        name = master;
        return status;
    }

    const unsigned cameraData = config->GetUInt32(eParamID_CameraData);
    if (cameraData >= 1 && cameraData <= 3) {
        config->GetString(eParamID_CameraClipName, name);
        // A refused camera name does not end the build: control goes on to the custom name if that
        // is enabled, otherwise to scene and take.
        if (name != kInvalidRedName && isSafeFileName(name + kExtension))
            return 0;
        if (name == kInvalidRedName)
            std::cerr << "\nbuildClipNameBase(). clipName == INVALID_RED_DATA_NAME\n";
        else
            std::cerr << "buildClipNameBase(). camera clip name refused" << std::endl;
    }

    if (config->GetUInt32(eParamID_CustomClipNameEnable) == 1) {
        config->GetString(eParamID_CustomClipName, name);
        // "Demo" with take 3 becomes "Demo_3", a form that Clip::extractTake() can read back.
        if (config->GetUInt32(eParamID_CustomTakeEnable) == 1)
            name += "_" + std::to_string(int(config->GetUInt32(eParamID_CustomTakeNumber)));
        // The extension is part of the check so that the 255-byte limit holds for the finished
        // file name.
        if (!isSafeFileName(name + kExtension)) {
            std::cerr << "buildClipNameBase(). custom clip name refused" << std::endl;
            name.clear();
            return -1;
        }
        return 0;
    }

    const unsigned sceneNaming = config->GetUInt32(eParamID_SceneNaming);
    const unsigned sceneNumber = config->GetUInt32(eParamID_SceneNumber);
    const unsigned letterEnable = config->GetUInt32(eParamID_SceneLetterEnable);
    const unsigned letter = config->GetUInt32(eParamID_SceneLetter);
    unsigned take = config->GetUInt32(eParamID_TakeNumber);
    // This looks one take ahead without storing it in config.
    if (nextTake)
        ++take;
    // With scene naming on, scene 12, letter value 1 and take 3 give "SC12BTK3"; with it off, the
    // same values give "Clip12BTK3".
    name = sceneNaming != 0 ? "SC" : "Clip";
    if (sceneNumber != 0)
        name += formatted("%d", sceneNumber);
    // A character code is taken as it is; 0..25 (A..Z) is how older configurations kept it. '@' (0x40 in
    // the low byte) is what the panel shows as "NONE": no letter, rather than an '@' in the file name.
    if (letterEnable != 0 && (letter & 0xFF) != 0x40)
        name += letter < 26 ? char('A' + letter) : char(letter);
    name += "TK" + formatted("%d", take);
    return 0;
}

// With clips null the medium is scanned, if the scheme needs it. The extension is added on success
// only, so a caller that gets -1 may hold a bare name.
int ClipFinder::buildClipName(std::string& name, std::list<Clip>* clips)
{
    const bool overwrite = allowOverwriteOfExistingClips();
    const bool custom = useCustomClipTake(overwrite);
    int status = 0;
    if (!overwrite) {
        // Move the take past the highest on the medium before the name is used, so that a new take
        // never takes an existing clip's name.
        const eParam_t takeParam = custom ? eParamID_CustomTakeNumber : eParamID_TakeNumber;
        const unsigned current = config->GetUInt32(takeParam);
        std::list<Clip> onMedia;
        if (!clips)
            onMedia = findClips(true, false, true);
        const unsigned last = getLastMatchingTakeInList(clips ? *clips : onMedia, custom, "");
        // With 5 stored and 9 the highest match, 10 is stored; with 12 stored nothing changes. A
        // result of 0 also means that nothing matched, and then even a stored take of 0 is kept.
        if (last >= current && last > 0) {
            if (last >= kMaxTake)
                status = -1;
            else
                config->SetUInt32(takeParam, last + 1);
        }
    }
    const int result = buildClipNameBase(name, false);
    if (result != 0)
        return result;
    if (status != 0)
        return status;
    name += kExtension;
    return 0;
}

unsigned ClipFinder::getLastMatchingTakeInList(std::list<Clip>& clips, bool custom, std::string base)
{
    if (clips.empty())
        return 0;
    // The take inside a base built here does not matter, since only the text before the marker is
    // compared. buildClipNameBase() calls this method with a base that is not empty, which keeps
    // the two from calling each other without end.
    if (base.empty())
        buildClipNameBase(base, false);
    std::vector<const Clip*> matching;
    for (const Clip& clip : clips) {
        if (clipMatchesCurrentSchema(clip.getName(), base, custom))
            matching.push_back(&clip);
    }
    if (matching.empty())
        return 0;
    // compare_clips_by_take() orders the highest take first; swapping its arguments gives the
    // ascending order max_element() expects.
    const auto highest = std::max_element(matching.begin(), matching.end(),
        [](const Clip* a, const Clip* b) { return Clip::compare_clips_by_take(*b, *a); });
    return unsigned(Clip::extractTake((*highest)->getName()));
}

bool ClipFinder::clipMatchesCurrentSchema(std::string clipName, std::string base, bool custom)
{
    const char* marker = custom ? "_" : "TK";
    const size_t n = base.find(marker);
    const size_t m = clipName.find(marker);
    // The first marker must stand at the same position with equal text before it: base "SC12TK3"
    // matches "SC12TK9.mov" but not "SC1TK9.mov" or "SC12BTK9.mov". A base without the marker
    // matches nothing.
    return m != std::string::npos && m == n && clipName.compare(0, n, base, 0, n) == 0;
}

void ClipFinder::incrementTakeIfAppropriate()
{
    if (allowOverwriteOfExistingClips())
        return;
    // Passing false is right here because the overwriting schemes have already returned.
    const eParam_t takeParam = useCustomClipTake(false) ? eParamID_CustomTakeNumber : eParamID_TakeNumber;
    config->SetUInt32(takeParam, config->GetUInt32(takeParam) + 1);
}

void ClipFinder::ensureNextRecordedTakeIsGreaterThanAnyOnMedia(std::list<Clip>& clips)
{
    const bool custom = useCustomClipTake(allowOverwriteOfExistingClips());
    const unsigned last = getLastMatchingTakeInList(clips, custom, "");
    const eParam_t takeParam = custom ? eParamID_CustomTakeNumber : eParamID_TakeNumber;
    unsigned configured = 0;
    config->GetUInt32(takeParam, configured);
    // A stored take above the highest match is kept, so the number is never lowered here. One at
    // kMaxTake or beyond also stays as it is.
    if (last < configured || configured > kMaxTake - 1)
        return;
    config->SetUInt32(takeParam, last + 1);
}

unsigned ClipFinder::calculateNextTake(eParam_t, unsigned current, unsigned onMedia)
{
    // Current take 5 with 9 on the medium gives 10, and current take 12 stays 12, each limited to
    // kMaxTake.
    return std::min(current > onMedia ? current : onMedia + 1, kMaxTake);
}

// Both strings can change: "A.mov" becomes "A+0.mov" and next is "A+1.mov". A name that already
// has an index keeps it, so "A+1.mov" only yields next "A+2.mov".
int ClipFinder::getClipNameWithIncrementedRolloverIndex(std::string& name, std::string& next)
{
    size_t dot = name.find('.');
    if (dot == std::string::npos)
        return -1;
    // The rollover index is a "+" and digits at the end of the name before its extension; a "+" inside a
    // custom or camera name ("A+B") is part of the name.
    size_t plus = dot == 0 ? std::string::npos : name.rfind('+', dot - 1);
    // "A+B.mov" fails the digit test and becomes "A+B+0.mov". An empty run of digits passes it, so
    // "A+.mov" counts as index 0 and is followed by "A+1.mov".
    const bool indexed = plus != std::string::npos
        && std::all_of(name.begin() + std::ptrdiff_t(plus) + 1, name.begin() + std::ptrdiff_t(dot),
            [](char c) { return c >= '0' && c <= '9'; });
    if (!indexed) {
        if (plus == std::string::npos && name.find('+') != std::string::npos)
            return -1; // a "+" only after the extension's dot
        name.insert(dot, "+0");
        plus = dot;
        dot += 2;
    }
    const std::string digits = name.substr(plus + 1, dot - plus - 1);
    const unsigned index = unsigned(std::strtol(digits.c_str(), nullptr, 10)) + 1;
    next = name.substr(0, plus) + "+" + std::to_string(index) + name.substr(dot);
    return 0;
}

int ClipFinder::buildFreeClipName(std::string& name, std::list<Clip>* clips, const std::string& directory)
{
    // -1 leaves the taken name without its extension, as buildClipName does.
    const auto taken = [&name] {
        const size_t ext = sizeof kExtension - 1;
        if (name.size() > ext && name.compare(name.size() - ext, ext, kExtension) == 0)
            name.resize(name.size() - ext);
        return -1;
    };
    // The clip list may lack a file that is in the directory, so the name is checked against the
    // directory as well. An empty directory string skips that check.
    int status = buildClipName(name, clips);
    while (
        status == 0 && !directory.empty() && zel::utils::file::File::entry_exists(directory + "/" + name)) {
        // A scheme that gives every recording the same name has no other name to offer.
        if (allowOverwriteOfExistingClips())
            return taken();
        const eParam_t takeParam = useCustomClipTake(false) ? eParamID_CustomTakeNumber : eParamID_TakeNumber;
        const unsigned take = config->GetUInt32(takeParam);
        if (take >= kMaxTake)
            return taken();
        // The raised take stays in config on success, so the stored number agrees with the name
        // handed back.
        config->SetUInt32(takeParam, take + 1);
        std::string next;
        status = buildClipName(next, clips);
        if (status == 0 && next == name) {
            // The name does not follow the take (a camera-supplied name).
            config->SetUInt32(takeParam, take);
            return taken();
        }
        // This runs after a failed build too; the status then ends the loop.
        name = next;
    }
    return status;
}

int ClipFinder::getFreeRolloverClipName(std::string& name, std::string& next, const std::string& directory)
{
    int status = getClipNameWithIncrementedRolloverIndex(name, next);
    for (unsigned tries = 0;
         status == 0 && !directory.empty() && zel::utils::file::File::entry_exists(directory + "/" + next);
         ++tries) {
        if (tries == kMaxRolloverTries)
            return -1;
        // Further steps work on a copy, so name keeps the index it had after the first call while
        // next moves on.
        std::string taken = next;
        status = getClipNameWithIncrementedRolloverIndex(taken, next);
    }
    return status;
}

std::string ClipFinder::SetREDMetaData(
    unsigned char a, unsigned b, unsigned char c, unsigned d, unsigned e, unsigned char f, unsigned char g)
{
    char text[64];
    // 'A', 1, 'C', 2, 715, 'X', 'Y' give "A001_C002_0715XY", 16 characters. The width in %03u is a
    // minimum, so larger numbers lengthen the text and its end may be cut below.
    std::snprintf(text, sizeof text, "%c%03u_%c%03u_0%u%c%c", a, b, c, d, e, f, g);
    // The camera clip name holds at most 18 characters.
    const std::string name(text, strnlen(text, kCameraNameSize));
    config->SetString(eParamID_CameraClipName, name);
    return name;
}

} // namespace zel::media
