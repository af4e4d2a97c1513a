// Clip finder: names, takes and rollover; clip lists, playlist files and the clip after a delete.
#include "clipfixtures.h"
#include "mirex/fileutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace cliptest;
using namespace zel::media;

namespace {

// Keeps the list's order and its repeats, so comparing with an expected vector also checks sorting
// and duplicates.
std::vector<std::string> names(const std::list<Clip>& clips)
{
    std::vector<std::string> out;
    for (const Clip& clip : clips)
        out.push_back(clip.getName());
    return out;
}

// Modification times count up from 1 in the order given, so the first name is the oldest clip.
std::list<Clip> clipsNamed(const std::vector<std::string>& clipNames)
{
    std::list<Clip> clips;
    int time = 1;
    for (const std::string& name : clipNames)
        clips.push_back(clipNamed(name, time++));
    return clips;
}

class FinderTest : public testing::Test
{
protected:
    // Fills the shared clip cache, not a directory: the finder takes these clips as being on the
    // media although no file exists. A failed ASSERT returns from this helper alone, so the
    // calling test carries on.
    void putOnMedia(const std::vector<std::string>& clipNames)
    {
        const std::list<Clip> clips = clipsNamed(clipNames);
        ASSERT_TRUE(finder.cache.WriteClipCacheToSharedMemory(ClipList(clips.begin(), clips.end())));
    }

    // The order of these members matters. The finder is built from the address of config and the
    // prefix's name, so both must exist first; destruction runs backwards, so the segments are
    // unlinked after the finder is gone.
    CachePrefix prefix;
    FakeConfig config;
    ClipFinder finder {&config, prefix.name()};
};

struct NamingCase
{
    const char* name;
    std::map<eParam_t, unsigned> numbers;
    std::map<eParam_t, std::string> texts;
    std::vector<std::string> onMedia;
    int status;
    std::string clipName;
    std::optional<unsigned> takeAfter = {}; // eParamID_TakeNumber after the call, when checked
};

// The 0 for eParamID_GangSlaveUsesMasterName is what makes the slave take the master's name; with
// 1 isSlaveUsingMasterClipName answers false, as SchemeMatching checks.
const std::map<eParam_t, unsigned> kSlave
    = {{eParamID_GangEnable, 1}, {eParamID_GangMaster, 0}, {eParamID_GangSlaveUsesMasterName, 0}};

// map::insert skips keys that are already there, so the caller's values win over kSlave:
// eParamID_GangMaster passed as 1 stays 1.
std::map<eParam_t, unsigned> slaveWith(std::map<eParam_t, unsigned> more)
{
    more.insert(kSlave.begin(), kSlave.end());
    return more;
}

const std::map<eParam_t, unsigned> kCustomTake
    = {{eParamID_CustomClipNameEnable, 1}, {eParamID_CustomTakeEnable, 1}, {eParamID_CustomTakeNumber, 4}};

// Rows with status 0 expect a name ending in .mov; refused rows expect an empty name or the base
// without the extension. In TakeMovesPastMedia the clips of the same scheme end at take 7 and
// SC1TK20 does not count, so take 5 becomes 7 + 1 = 8, which is also stored. A scene letter is
// given as an index (0 is A) or as a character code ('B'); 0x40, the code before 'A', gives no
// letter.
const NamingCase kNaming[] = {
    {"SceneOffNumber5Take12", {{eParamID_SceneNumber, 5}, {eParamID_TakeNumber, 12}}, {}, {}, 0,
        "Clip5TK12.mov"},
    {"SceneOnLetterIndexA",
        {{eParamID_SceneNaming, 1}, {eParamID_SceneNumber, 12}, {eParamID_SceneLetterEnable, 1},
            {eParamID_SceneLetter, 0}, {eParamID_TakeNumber, 3}},
        {}, {}, 0, "SC12ATK3.mov"},
    {"SceneOnLetterCodeB",
        {{eParamID_SceneNaming, 1}, {eParamID_SceneNumber, 1}, {eParamID_SceneLetterEnable, 1},
            {eParamID_SceneLetter, 'B'}, {eParamID_TakeNumber, 2}},
        {}, {}, 0, "SC1BTK2.mov"},
    {"SceneOnLetterNone",
        {{eParamID_SceneNaming, 1}, {eParamID_SceneNumber, 12}, {eParamID_SceneLetterEnable, 1},
            {eParamID_SceneLetter, 0x40}, {eParamID_TakeNumber, 3}},
        {}, {}, 0, "SC12TK3.mov"},
    {"NoSceneNumber", {{eParamID_TakeNumber, 7}}, {}, {}, 0, "ClipTK7.mov"},
    {"CustomWithTake", kCustomTake, {{eParamID_CustomClipName, "Interview"}}, {}, 0, "Interview_4.mov"},
    {"CustomWithoutTakeOverwrites", {{eParamID_CustomClipNameEnable, 1}},
        {{eParamID_CustomClipName, "Interview"}}, {"Interview.mov"}, 0, "Interview.mov"},
    {"Camera", {{eParamID_CameraData, 2}}, {{eParamID_CameraClipName, "A001_C002_0314XY"}}, {}, 0,
        "A001_C002_0314XY.mov"},
    {"CameraInvalidRed", {{eParamID_CameraData, 1}, {eParamID_TakeNumber, 1}},
        {{eParamID_CameraClipName, "InvalidRED"}}, {}, 0, "ClipTK1.mov"},
    {"CameraPathFallsBack", {{eParamID_CameraData, 3}, {eParamID_TakeNumber, 1}},
        {{eParamID_CameraClipName, "../../etc/x"}}, {}, 0, "ClipTK1.mov"},
    {"CameraToCustom", {{eParamID_CameraData, 2}, {eParamID_CustomClipNameEnable, 1}},
        {{eParamID_CameraClipName, ""}, {eParamID_CustomClipName, "Cut"}}, {}, 0, "Cut.mov"},
    {"CustomPathRefused", {{eParamID_CustomClipNameEnable, 1}}, {{eParamID_CustomClipName, "../up"}}, {}, -1,
        ""},
    {"CustomHiddenRefused", {{eParamID_CustomClipNameEnable, 1}}, {{eParamID_CustomClipName, ".x"}}, {}, -1,
        ""},
    {"CustomControlRefused", {{eParamID_CustomClipNameEnable, 1}}, {{eParamID_CustomClipName, "a\tb"}}, {},
        -1, ""},
    {"CustomEmptyRefused", {{eParamID_CustomClipNameEnable, 1}}, {{eParamID_CustomClipName, ""}}, {}, -1, ""},
    {"CustomTooLongRefused", {{eParamID_CustomClipNameEnable, 1}},
        {{eParamID_CustomClipName, std::string(252, 'n')}}, {}, -1, ""},
    {"Take999OnMedia", {{eParamID_TakeNumber, 999}}, {}, {"ClipTK999.mov"}, -1, "ClipTK999"},
    {"TakeMovesPastMedia", {{eParamID_TakeNumber, 5}}, {}, {"ClipTK5.mov", "ClipTK7.mov", "SC1TK20.mov"}, 0,
        "ClipTK8.mov", 8},
    {"TakeAboveMediaKept", {{eParamID_TakeNumber, 12}}, {}, {"ClipTK5.mov"}, 0, "ClipTK12.mov", 12},
    {"MediaAt999Refuses", {{eParamID_TakeNumber, 3}}, {}, {"ClipTK999.mov"}, -1, "ClipTK3", 3},
    {"SlaveMasterTaken", kSlave, {{eParamID_MasterClipName, "SC1TK3"}}, {"SC1TK3.mov", "SC1TK5.mov"}, 0,
        "SC1TK6.mov"},
    {"SlaveCustomMasterTaken", kSlave, {{eParamID_MasterClipName, "Interview"}}, {"Interview.mov"}, 0,
        "Interview_1.mov"},
    {"SlaveMasterFree", kSlave, {{eParamID_MasterClipName, "SC2TK1"}}, {"SC1TK1.mov"}, 0, "SC2TK1.mov"},
    {"SlaveMaster999Taken", kSlave, {{eParamID_MasterClipName, "SC1TK999"}}, {"SC1TK999.mov"}, -1, ""},
    {"SlaveMasterAbove999", kSlave, {{eParamID_MasterClipName, "SC1TK1000"}}, {}, -1, ""},
    {"SlaveNextPast999", kSlave, {{eParamID_MasterClipName, "SC1TK3"}}, {"SC1TK3.mov", "SC1TK999.mov"}, -1,
        "SC1TK999"},
    {"SlaveMasterPathRefused", kSlave, {{eParamID_MasterClipName, "../../x"}}, {}, -1, ""},
    {"SlaveMasterEmptyRefused", kSlave, {{eParamID_MasterClipName, ""}}, {}, -1, ""},
    {"MasterNameUsesOwnSchemeWhenMaster", slaveWith({{eParamID_GangMaster, 1}, {eParamID_TakeNumber, 2}}),
        {{eParamID_MasterClipName, "SC9TK9"}}, {}, 0, "ClipTK2.mov"},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages in place of the struct's raw bytes.
void PrintTo(const NamingCase& c, std::ostream* os)
{
    *os << c.name;
}

// FinderTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class Naming : public FinderTest, public testing::WithParamInterface<NamingCase>
{
};

} // namespace

TEST_P(Naming, BuildClipName)
{
    const NamingCase& c = GetParam();
    config.numbers = c.numbers;
    config.texts = c.texts;
    putOnMedia(c.onMedia);
    // The old content must not survive: rows that expect an empty name fail if a refused call
    // leaves the string alone.
    std::string name = "previous";
    EXPECT_EQ(finder.buildClipName(name, nullptr), c.status);
    EXPECT_EQ(name, c.clipName);
    if (c.takeAfter) {
        EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), *c.takeAfter);
    }
}

// The row names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, Naming, testing::ValuesIn(kNaming),
    [](const testing::TestParamInfo<NamingCase>& info) { return std::string(info.param.name); });

TEST_F(FinderTest, GivenClipListDecidesTheTake)
{
    config.numbers = kCustomTake;
    config.texts[eParamID_CustomClipName] = "Interview";
    putOnMedia({"Interview_9.mov"}); // not looked at when a list is given
    // Takes 2 and 4 belong to Interview, Other_30 does not, so the take set to 4 moves to 4 + 1 =
    // 5. Had the cached Interview_9 counted, the result would be 10.
    std::list<Clip> clips = clipsNamed({"Interview_2.mov", "Interview_4.mov", "Other_30.mov"});
    std::string name;
    ASSERT_EQ(finder.buildClipName(name, &clips), 0);
    EXPECT_EQ(name, "Interview_5.mov");
    EXPECT_EQ(config.GetUInt32(eParamID_CustomTakeNumber), 5u);
    EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), 0u);
}

TEST_F(FinderTest, NextTakeNamesTheFollowingTake)
{
    config.numbers = {{eParamID_SceneNumber, 3}, {eParamID_TakeNumber, 8}};
    std::string name;
    ASSERT_EQ(finder.buildClipNameBase(name, true), 0);
    EXPECT_EQ(name, "Clip3TK9");
}

TEST_F(FinderTest, TakeBookkeeping)
{
    config.numbers = {{eParamID_TakeNumber, 5}};
    std::list<Clip> clips = clipsNamed({"ClipTK2.mov", "ClipTK9.mov", "ClipTK7.mov", "SC1TK50.mov"});
    // SC1TK50 belongs to the scene naming scheme, which is off here, so the highest matching take
    // is 9 and not 50.
    EXPECT_EQ(finder.getLastMatchingTakeInList(clips, false, ""), 9u);
    // Take 5 is below the 9 on the media, so it is raised to 10. The next call starts at 12,
    // already above 9, and must leave it alone.
    finder.ensureNextRecordedTakeIsGreaterThanAnyOnMedia(clips);
    EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), 10u);
    config.numbers[eParamID_TakeNumber] = 12;
    finder.ensureNextRecordedTakeIsGreaterThanAnyOnMedia(clips);
    EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), 12u);
    config.numbers[eParamID_TakeNumber] = 999;
    std::list<Clip> high = clipsNamed({"ClipTK999.mov"});
    finder.ensureNextRecordedTakeIsGreaterThanAnyOnMedia(high);
    EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), 999u);

    config.numbers[eParamID_TakeNumber] = 4;
    finder.incrementTakeIfAppropriate();
    EXPECT_EQ(config.GetUInt32(eParamID_TakeNumber), 5u);
    // Replacing the whole map also drops the ordinary take; with custom takes enabled the
    // increment goes to eParamID_CustomTakeNumber, from 4 to 5.
    config.numbers = kCustomTake;
    finder.incrementTakeIfAppropriate();
    EXPECT_EQ(config.GetUInt32(eParamID_CustomTakeNumber), 5u);

    // Custom name without take: every recording takes the same name; nothing is counted.
    config.numbers = {{eParamID_CustomClipNameEnable, 1}, {eParamID_CustomTakeNumber, 4}};
    // Emptying the log first lets the check below catch any write, even one that stores the value
    // already there.
    config.numberWrites.clear();
    EXPECT_TRUE(finder.allowOverwriteOfExistingClips());
    finder.incrementTakeIfAppropriate();
    EXPECT_TRUE(config.numberWrites.empty());

    // A current take above the highest found is kept (5 over 3), a lower one is replaced by the
    // found take plus one (3 and 5 give 6), and the result stops at 999.
    EXPECT_EQ(finder.calculateNextTake(eParamID_TakeNumber, 5, 3), 5u);
    EXPECT_EQ(finder.calculateNextTake(eParamID_TakeNumber, 3, 5), 6u);
    EXPECT_EQ(finder.calculateNextTake(eParamID_TakeNumber, 1, 999), 999u);
}

TEST_F(FinderTest, SchemeMatching)
{
    // Names match when they differ in the take digits alone. The scene letter counts, so B does
    // not match A, and SC12A without a TK part gives no match.
    EXPECT_TRUE(finder.clipMatchesCurrentSchema("SC12ATK7.mov", "SC12ATK3", false));
    EXPECT_FALSE(finder.clipMatchesCurrentSchema("SC12BTK7.mov", "SC12ATK3", false));
    EXPECT_FALSE(finder.clipMatchesCurrentSchema("SC12ATK7.mov", "SC12A", false));
    EXPECT_TRUE(finder.clipMatchesCurrentSchema("Interview_3.mov", "Interview_1", true));
    EXPECT_FALSE(finder.clipMatchesCurrentSchema("Other_3.mov", "Interview_1", true));
    EXPECT_FALSE(finder.clipMatchesCurrentSchema("Interview.mov", "Interview_", true));

    // Gang slave taking the master's name.
    config.numbers = kSlave;
    EXPECT_TRUE(finder.isSlaveUsingMasterClipName());
    EXPECT_TRUE(finder.allowOverwriteOfExistingClips());
    // The argument is the answer of allowOverwriteOfExistingClips, as BuildFreeClipName passes it:
    // where overwriting is allowed, no custom take is counted.
    EXPECT_FALSE(finder.useCustomClipTake(true));
    config.numbers[eParamID_GangSlaveUsesMasterName] = 1;
    EXPECT_FALSE(finder.isSlaveUsingMasterClipName());
    EXPECT_FALSE(finder.useCustomClipTake(false));
}

TEST_F(FinderTest, RolloverNames)
{
    struct Row
    {
        std::string name, renamed, next;
        int status;
    };
    // The index is the number after the last plus sign, so A+B+3 goes to A+B+4. Text that is no
    // number stays part of the name (A+x becomes A+x+0), while a plus sign with nothing after it
    // counts as index 0. The last two rows fail and must leave both strings as they were.
    const Row rows[] = {
        {"Clip1TK2.mov", "Clip1TK2+0.mov", "Clip1TK2+1.mov", 0},
        {"Clip1TK2+4.mov", "Clip1TK2+4.mov", "Clip1TK2+5.mov", 0},
        {"A+9.mov", "A+9.mov", "A+10.mov", 0},
        {"A+x.mov", "A+x+0.mov", "A+x+1.mov", 0},
        {"A+B+3.mov", "A+B+3.mov", "A+B+4.mov", 0},
        {"A+.mov", "A+.mov", "A+1.mov", 0},
        {"A.b+1", "A.b+1", "untouched", -1},
        {"NoDot", "NoDot", "untouched", -1},
    };
    for (const Row& row : rows) {
        // The name is also an output: without an index it is renamed to index 0, and the next one
        // gets index 1. The preset in next shows that a failing call does not write to it.
        std::string name = row.name, next = "untouched";
        EXPECT_EQ(finder.getClipNameWithIncrementedRolloverIndex(name, next), row.status) << row.name;
        EXPECT_EQ(name, row.renamed);
        EXPECT_EQ(next, row.next);
    }
}

// Names taken by files in the media directory that the clip list does not know (a movie left without
// its index by a crash, a clip of another unit) are never given again.
namespace {

struct FreeNameCase
{
    const char* name;
    std::map<eParam_t, unsigned> numbers;
    std::map<eParam_t, std::string> texts;
    std::vector<std::string> onDisk;
    int status;
    std::string clipName;
    unsigned takeAfter; // the scheme's take parameter after the call
};

const std::map<eParam_t, unsigned> kScene1Take1 = {{eParamID_SceneNumber, 1}, {eParamID_TakeNumber, 1}};

// The first free name from the current take upwards is chosen: with takes 1, 2 and 4 on disk, take
// 1 moves to 3, the gap, and not to 5. A camera name, a master's name or a custom name without
// take has no number to move, so it is refused and left without the extension. This is stricter
// than the clip list, where CustomWithoutTakeOverwrites accepts the same custom name.
const FreeNameCase kFreeNames[] = {
    {"FreeNameKept", kScene1Take1, {}, {"Clip1TK2.mov"}, 0, "Clip1TK1.mov", 1},
    {"TakenOnDiskMovesTheTake", kScene1Take1, {}, {"Clip1TK1.mov"}, 0, "Clip1TK2.mov", 2},
    {"SeveralTaken", kScene1Take1, {}, {"Clip1TK1.mov", "Clip1TK2.mov", "Clip1TK4.mov"}, 0, "Clip1TK3.mov",
        3},
    {"Take999Taken", {{eParamID_SceneNumber, 1}, {eParamID_TakeNumber, 999}}, {}, {"Clip1TK999.mov"}, -1,
        "Clip1TK999", 999},
    {"CustomTakeTaken", kCustomTake, {{eParamID_CustomClipName, "Interview"}}, {"Interview_4.mov"}, 0,
        "Interview_5.mov", 5},
    {"CustomWithoutTakeRefused", {{eParamID_CustomClipNameEnable, 1}},
        {{eParamID_CustomClipName, "Interview"}}, {"Interview.mov"}, -1, "Interview", 0},
    {"CameraNameRefused", {{eParamID_CameraData, 2}, {eParamID_TakeNumber, 3}},
        {{eParamID_CameraClipName, "A001_C002"}}, {"A001_C002.mov"}, -1, "A001_C002", 3},
    {"SlaveMasterNameRefused", kSlave, {{eParamID_MasterClipName, "SC1TK3"}}, {"SC1TK3.mov"}, -1, "SC1TK3",
        0},
};

void PrintTo(const FreeNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FreeNames : public FinderTest, public testing::WithParamInterface<FreeNameCase>
{
};

} // namespace

TEST_P(FreeNames, BuildFreeClipName)
{
    const FreeNameCase& c = GetParam();
    config.numbers = c.numbers;
    config.texts = c.texts;
    TempDir media;
    for (const std::string& file : c.onDisk)
        std::ofstream(media.file(file)) << "taken";
    // An empty list, unlike a null one, keeps the clip cache out of the search, so the files on
    // disk alone decide.
    std::list<Clip> none;
    std::string name;
    EXPECT_EQ(finder.buildFreeClipName(name, &none, media.path()), c.status);
    EXPECT_EQ(name, c.clipName);
    // Asks the finder which counter the scheme uses, so one column serves both: the kCustomTake
    // row checks the custom take, the kScene1Take1 rows the ordinary one.
    const bool custom = finder.useCustomClipTake(finder.allowOverwriteOfExistingClips());
    EXPECT_EQ(config.GetUInt32(custom ? eParamID_CustomTakeNumber : eParamID_TakeNumber), c.takeAfter);
}

INSTANTIATE_TEST_SUITE_P(OnDisk, FreeNames, testing::ValuesIn(kFreeNames),
    [](const testing::TestParamInfo<FreeNameCase>& info) { return std::string(info.param.name); });

// A link to nowhere takes its name too: the movie writer never replaces an entry, so a name given to
// it would only fail the recording.
TEST_F(FinderTest, ALinkToNowhereTakesItsName)
{
    config.numbers = kScene1Take1;
    TempDir media;
    // A check that follows links would report these names as free, because the target does not
    // exist.
    for (const char* link : {"Clip1TK1.mov", "Clip1TK2+1.mov"})
        ASSERT_EQ(::symlink(media.file("nowhere").c_str(), media.file(link).c_str()), 0);
    std::list<Clip> none;
    std::string name;
    ASSERT_EQ(finder.buildFreeClipName(name, &none, media.path()), 0);
    EXPECT_EQ(name, "Clip1TK2.mov");
    std::string next;
    ASSERT_EQ(finder.getFreeRolloverClipName(name, next, media.path()), 0);
    EXPECT_EQ(next, "Clip1TK2+2.mov");
}

TEST_F(FinderTest, RolloverNamesSkipFilesOnTheRolloverMedium)
{
    TempDir media;
    for (const char* file : {"Clip1TK2+1.mov", "Clip1TK2+2.mov"})
        std::ofstream(media.file(file)) << "taken";
    // The search starts one above the name's own index: without an index it tries +1 and +2, finds
    // both taken and ends at +3; from +3 the first try, +4, is free.
    std::string name = "Clip1TK2.mov", next;
    ASSERT_EQ(finder.getFreeRolloverClipName(name, next, media.path()), 0);
    EXPECT_EQ(next, "Clip1TK2+3.mov");
    name = "Clip1TK2+3.mov";
    ASSERT_EQ(finder.getFreeRolloverClipName(name, next, media.path()), 0);
    EXPECT_EQ(next, "Clip1TK2+4.mov");
}

TEST_F(FinderTest, CameraClipName)
{
    // Numbers are padded with zeros to a minimum width, 1 to 001 and 314 to 0314. The name is both
    // returned and stored in the parameter that the camera rows of kNaming set.
    EXPECT_EQ(finder.SetREDMetaData('A', 1, 'C', 2, 314, 'X', 'Y'), "A001_C002_0314XY");
    EXPECT_EQ(config.texts[eParamID_CameraClipName], "A001_C002_0314XY");
    // Five digits are kept in full, and the name then has exactly 18 characters. The next call
    // makes 19, so its final Y is lost.
    EXPECT_EQ(finder.SetREDMetaData('A', 12345, 'C', 2, 314, 'X', 'Y'), "A12345_C002_0314XY");
    // Longer than the camera name holds: cut to 18 characters.
    EXPECT_EQ(finder.SetREDMetaData('A', 123456, 'C', 2, 314, 'X', 'Y'), "A123456_C002_0314X");
}

TEST_F(FinderTest, FindClipsOrderAndPlayability)
{
    const ClipList clips = {clipNamed("T1", 1), clipNamed("T2", 2, false), clipNamed("T3", 3)};
    ASSERT_TRUE(finder.cache.WriteClipCacheToSharedMemory(clips));
    // The first flag asks for newest first and the last one leaves out unplayable clips, so T2 is
    // missing. The call below turns both round.
    EXPECT_EQ(names(finder.findClips(false, false, false)), (std::vector<std::string> {"T3", "T1"}));
    EXPECT_EQ(names(finder.findClips(true, false, true)), (std::vector<std::string> {"T1", "T2", "T3"}));
    EXPECT_TRUE(unplayable(*std::next(finder.findClips(true, false, true).begin())));
}

namespace {

struct PlaylistModeCase
{
    const char* name;
    std::string current;
    unsigned playMedia;
    std::string text; // of the playlist "P"
    std::vector<std::string> expected; // ascending, unplayable ones included
};

// Holds a repeated clip, a name with no clip on the media and an entry that is no string. The
// repeat is kept and the other two are skipped, which leaves C, A, C.
const std::string kPlaylistP = "{\"name\":\"P\",\"cliplist\":[\"C.mov\",\"A.mov\",\"Gone.mov\",\"C.mov\",7]}";

// A missing, unknown or ignored playlist falls back to all clips by time. A playlist that is found
// but broken over two lines, or without a cliplist, gives an empty list and no fallback.
const PlaylistModeCase kModes[] = {
    {"NoCurrentPlaylist", "", 2, kPlaylistP, {"A.mov", "B.mov", "C.mov"}},
    {"NotPlaylistMode", "P", 1, kPlaylistP, {"A.mov", "B.mov", "C.mov"}},
    {"UnknownPlaylist", "Q", 2, kPlaylistP, {"A.mov", "B.mov", "C.mov"}},
    {"PlaylistOrderDuplicatesMissing", "P", 2, kPlaylistP, {"C.mov", "A.mov", "C.mov"}},
    {"SpansTwoLines", "P", 2, "{\"name\":\"P\",\n\"cliplist\":[\"A.mov\"]}", {}},
    {"NoCliplist", "P", 2, "{\"name\":\"P\"}", {}},
    {"AllClips", "All Clips", 2, kPlaylistP, {"A.mov", "B.mov", "C.mov"}},
};

void PrintTo(const PlaylistModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlaylistMode : public FinderTest, public testing::WithParamInterface<PlaylistModeCase>
{
};

} // namespace

TEST_P(PlaylistMode, FindClips)
{
    const PlaylistModeCase& c = GetParam();
    putOnMedia({"A.mov", "B.mov", "C.mov"});
    PlaylistMap playlists;
    PlaylistCacheEntry& entry = playlists["P"];
    // Zeroing comes first because strncpy writes no terminator when the text fills its limit; the
    // last byte of entry.text, which the copy leaves alone, is then still 0.
    std::memset(&entry, 0, sizeof entry);
    std::strcpy(entry.path, "/media/P.playlist");
    std::strncpy(entry.text, c.text.c_str(), sizeof entry.text - 1);
    ASSERT_TRUE(finder.cache.WritePlaylistCacheToSharedMemory(playlists));
    config.texts[eParamID_CurrentPlaylist] = c.current;
    config.numbers[eParamID_PlayMedia] = c.playMedia;
    EXPECT_EQ(names(finder.findClips(true, true, true)), c.expected);
    std::vector<std::string> reversed(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(names(finder.findClips(false, true, true)), reversed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaylistMode, testing::ValuesIn(kModes),
    [](const testing::TestParamInfo<PlaylistModeCase>& info) { return std::string(info.param.name); });

TEST_F(FinderTest, NextClipAfterDelete)
{
    const std::list<Clip> clips = clipsNamed({"A", "B", "C", "D"});
    struct Row
    {
        std::string current;
        std::set<std::string> deleted;
        std::string expected;
    };
    // The search goes forward from the current clip to the first one not deleted and wraps round
    // at the end: B with B, C and D gone gives A. A current clip outside the list stays if it was
    // not deleted; if it was, the search starts at the front, so E with E and A gone gives B.
    const Row rows[] = {
        {"B", {"B", "C"}, "D"},
        {"B", {"B", "C", "D"}, "A"},
        {"B", {"A", "B", "C", "D"}, "N/A"},
        {"E", {"B"}, "E"},
        {"E", {"E", "A"}, "B"},
        {"D", {"D"}, "A"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(finder.NextClipNameAfterDelete(clips, row.current, row.deleted), row.expected)
            << row.current;
    EXPECT_EQ(finder.NextClipNameAfterDelete({}, "A", {"A"}), "N/A");
}

TEST_F(FinderTest, PlaylistFiles)
{
    // The tag puts Zel into the directory's name, without which the renames below would be
    // refused.
    TempDir media("ZelMedia");
    std::string name = "Best.playlist";
    std::string text = "{\"name\":\"Best\",\"cliplist\":[]}\n";

    // Without a media directory nothing is touched.
    EXPECT_FALSE(finder.writePlaylist(name, text));
    EXPECT_FALSE(finder.deletePlaylist(name));
    EXPECT_FALSE(finder.renamePlaylist(name, "Other"));
    EXPECT_TRUE(config.numberWrites.empty());

    config.texts[eParamID_MediaDirectory] = media.path();
    ASSERT_TRUE(finder.writePlaylist(name, text));
    std::ifstream in(media.file(name));
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), text);
    EXPECT_EQ(config.numbers[eParamID_StorageInUse], 2u);

    // Names that would lead out of the media directory are refused.
    for (std::string bad : std::vector<std::string> {
             "../Evil.playlist", "", ".hidden.playlist", "a/b.playlist", std::string("x\0y", 3)}) {
        config.numberWrites.clear();
        EXPECT_FALSE(finder.writePlaylist(bad, text)) << bad;
        EXPECT_FALSE(finder.deletePlaylist(bad)) << bad;
        EXPECT_FALSE(finder.renamePlaylist(name, bad)) << bad;
        EXPECT_FALSE(finder.renamePlaylist(bad, name)) << bad;
        EXPECT_TRUE(config.numberWrites.empty());
    }
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(media.path()).parent_path() / "Evil.playlist"));

    // The extension is added where missing; the new name need not exist yet.
    ASSERT_TRUE(finder.renamePlaylist("Best", "Better"));
    EXPECT_TRUE(std::filesystem::exists(media.file("Better.playlist")));
    EXPECT_FALSE(std::filesystem::exists(media.file("Best.playlist")));
    config.numberWrites.clear();
    // Unlike a refused name, a missing source file still leads to both storage writes, so the
    // closing 2 must follow the 1 even though the rename fails.
    EXPECT_FALSE(finder.renamePlaylist("Missing", "Other"));
    EXPECT_EQ(config.numberWrites,
        (std::vector<std::pair<eParam_t, unsigned>> {
            {eParamID_StorageInUse, 1}, {eParamID_StorageInUse, 2}}));

    EXPECT_TRUE(finder.deletePlaylist("Better.playlist"));
    EXPECT_FALSE(finder.deletePlaylist("Better.playlist"));
    EXPECT_EQ(config.numbers[eParamID_StorageInUse], 2u);

    // Outside a "Zel" directory renames are refused.
    TempDir other("media");
    config.texts[eParamID_MediaDirectory] = other.path();
    std::string plain = "P.playlist";
    ASSERT_TRUE(finder.writePlaylist(plain, text));
    EXPECT_FALSE(finder.renamePlaylist("P", "Q"));
}

TEST_F(FinderTest, ScanMediaFailureAndFlushes)
{
    config.numbers[eParamID_EncodeType] = 0;
    // The scan fails, yet both writes are still made, so a failure does not leave the 1 standing.
    EXPECT_EQ(finder.scanMedia("/nonexistent/media/dir"), -1);
    EXPECT_EQ(config.numberWrites,
        (std::vector<std::pair<eParam_t, unsigned>> {
            {eParamID_StorageInUse, 1}, {eParamID_StorageInUse, 2}}));

    putOnMedia({"A.mov"});
    // The two flushes leave different states: after flushList the clip cache can no longer be
    // read, while after flushPlaylists the playlist cache still reads and is empty.
    finder.flushList();
    ClipList read;
    EXPECT_FALSE(finder.cache.ReadClipCacheFromSharedMemory(read));
    finder.flushPlaylists();
    PlaylistMap playlists;
    EXPECT_TRUE(finder.cache.ReadPlaylistCacheFromSharedMemory(playlists));
    EXPECT_TRUE(playlists.empty());
    EXPECT_TRUE(finder.cleanup());
}

TEST(FileUtils, ShellAndFileExists)
{
    char line[255] = "stale";
    // Only the first line is read: later output may meet a closed pipe, so the command writes one.
    EXPECT_EQ(FileUtils::shell("echo hello", line), 0);
    EXPECT_STREQ(line, "hello\n");
    // The result is the wait status as the system gives it, with the exit code in the second byte:
    // 3 << 8 = 768. The command prints nothing, so the buffer must be emptied of the earlier
    // hello.
    EXPECT_EQ(FileUtils::shell("exit 3", line), 3 << 8);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(FileUtils::shell("true", nullptr), 0);
    EXPECT_TRUE(zel::utils::file::File::file_exists("/"));
    EXPECT_FALSE(zel::utils::file::File::file_exists("/nonexistent/file"));
    EXPECT_STREQ(NULL_CLIP.name, "");
    EXPECT_FALSE(NULL_CLIP.playable);
}
