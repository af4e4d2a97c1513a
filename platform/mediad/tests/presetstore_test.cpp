// PresetStore: which settings a preset holds, that a stored preset comes back whole after a restart, and
// that a preset file that is not what a store writes is refused whole.
#include "mediad/presetstore.h"

#include "paramstore/paramstore.h"

#include "tableconfig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using mediad::PresetStore;
using Result = PresetStore::Result;
using mediadtest::TableConfig;

namespace {

// A folder of the test's own, removed with everything in it.
struct TempFolder
{
    // The pattern is a writable array because mkdtemp fills in the X's in place. If it fails, the
    // path stays empty, and the destructor takes that as nothing to remove.
    TempFolder()
    {
        char pattern[] = "/tmp/presetstore-test-XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
    std::string path;
};

// GoogleTest builds a new fixture for each test, so the folder, the settings table and the log
// start empty every time.
class Presets : public testing::Test
{
protected:
    // Each call makes a new store over the same folder and table, so two calls in a row share only
    // the files and the settings, as after a restart. The log callback captures the fixture, so a
    // store must not outlive it.
    PresetStore presets()
    {
        return PresetStore(
            config, folder.path + "/presets", [this](const std::string& l) { logged.push_back(l); });
    }
    // The file name the store itself is expected to use: preset(3) is presets/preset3.json in the
    // test's folder.
    std::string preset(unsigned number) const
    {
        return folder.path + "/presets/preset" + std::to_string(number) + ".json";
    }
    void write(unsigned number, const std::string& text) const
    {
        fs::create_directories(folder.path + "/presets");
        // The unnamed stream is closed at the end of this statement, so the whole text is in the
        // file before a recall reads it.
        std::ofstream(preset(number)) << text;
    }
    // Joins the log so that one search covers every line, whichever line the expected text stands
    // in.
    std::string logText() const
    {
        std::string text;
        for (const std::string& line : logged)
            text += line + "\n";
        return text;
    }

    TempFolder folder;
    TableConfig config;
    std::vector<std::string> logged;
};

// Compares by parameter ID, since contents() hands out descriptors and not IDs.
bool holds(eParam_t id)
{
    const auto& contents = PresetStore::contents();
    return std::any_of(
        contents.begin(), contents.end(), [id](const ParamDescriptor* p) { return p->GetID() == id; });
}

// The rows are checked with EXPECT, so one wrong row does not hide the next, and the descriptor's
// name tells which setting failed.
TEST(PresetContents, AreTheMenuSettingsWithoutTheUnitsNetworkIdentityCommandsOrStatus)
{
    // clang-format off
    const std::vector<std::pair<eParam_t, bool>> rows = {
        {eParamID_VideoInput, true}, {eParamID_EncodeType, true}, {eParamID_AudioDelay, true},
        {eParamID_CustomClipName, true}, {eParamID_LUTFile, true}, {eParamID_TimecodeSource, true},
        {eParamID_GangEnable, true}, {eParamID_DisplayIntensity, true},
        // Not set from the menus, or not by the panel.
        {eParamID_TransportCommand, false}, {eParamID_MediaDirectory, false}, {eParamID_GangMaster, false},
        {eParamID_AlarmRecordInhibited, false}, {eParamID_PresetName1, false},
        // Actions and entries without a value, and the preset entries themselves.
        {eParamID_FactoryReset, false}, {eParamID_SystemDate, false}, {eParamID_PresetRecall, false},
        {eParamID_PresetStore, false}, {eParamID_SelectedSlot, false},
        // The unit's identity on the network.
        {eParamID_SystemName, false}, {eParamID_IPAddress, false}, {eParamID_WiFiPassword, false},
    };
    // clang-format on
    for (const auto& [id, held] : rows)
        EXPECT_EQ(holds(id), held) << GetDescriptor(id)->GetName();
}

TEST_F(Presets, AStoredPresetComesBackAfterARestartAndOnlyWhatDiffersIsWritten)
{
    config.numbers[eParamID_EncodeType] = 3;
    // A signed setting travels as its 32-bit two's complement: -40 is held as 4294967256 and has
    // to come back as the same bits.
    config.numbers[eParamID_AudioDelay] = uint32_t(-40);
    // The quotes have to be escaped in the JSON file and unescaped on the way back.
    config.texts[eParamID_CustomClipName] = "Scene \"4\"";
    // The explicit length of 3 keeps the zero byte, where a plain literal would end after the
    // first byte. The byte 0xff is not valid UTF-8, so this value cannot stand in JSON as ordinary
    // text.
    config.texts[eParamID_LUTFile] = std::string("\x01\0\xff", 3);
    ASSERT_EQ(presets().store(3), Result::Done) << logText();
    EXPECT_EQ(fs::status(preset(3)).permissions() & fs::perms::others_write, fs::perms::none);

    // All four stored settings now differ from the preset, so the recall has to write each of
    // them. The address is changed too, but no preset holds it, so it must keep this new value.
    config.numbers[eParamID_EncodeType] = 1;
    config.numbers[eParamID_AudioDelay] = 200;
    config.texts[eParamID_CustomClipName] = "Other";
    config.texts[eParamID_LUTFile] = "";
    config.numbers[eParamID_IPAddress] = 0x0A000001;
    // Assigning to the table's maps records nothing. With the list cleared, what it holds later
    // are the recall's writes alone.
    config.writes.clear();
    // Another store object: nothing is carried over but the files.
    EXPECT_EQ(presets().recall(3), Result::Done) << logText();
    EXPECT_EQ(config.numbers[eParamID_EncodeType], 3u);
    EXPECT_EQ(config.numbers[eParamID_AudioDelay], uint32_t(-40));
    EXPECT_EQ(config.texts[eParamID_CustomClipName], "Scene \"4\"");
    EXPECT_EQ(config.texts[eParamID_LUTFile], std::string("\x01\0\xff", 3));
    EXPECT_EQ(config.numbers[eParamID_IPAddress], 0x0A000001u) << "the network settings stay";
    // The order in which a recall writes is not checked, so both lists are sorted. Comparing whole
    // lists still catches a setting written twice and one written although it already had the
    // preset's value.
    std::sort(config.writes.begin(), config.writes.end());
    std::vector<eParam_t> changed
        = {eParamID_EncodeType, eParamID_AudioDelay, eParamID_CustomClipName, eParamID_LUTFile};
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(config.writes, changed);
    EXPECT_TRUE(logged.empty()) << logText();
}

TEST_F(Presets, NumbersOutsideThePresetsFailAndPresetZeroIsTheFactoryPreset)
{
    // Number 4 is a usable preset with nothing stored, which is Empty and not Failed. The presets
    // folder does not exist yet either.
    EXPECT_EQ(presets().recall(4), Result::Empty);
    // Zero can be recalled but not stored, while 21 is refused both ways.
    EXPECT_EQ(presets().store(0), Result::Failed);
    EXPECT_EQ(presets().store(21), Result::Failed);
    EXPECT_EQ(presets().recall(21), Result::Failed);
    EXPECT_TRUE(config.writes.empty());
    EXPECT_FALSE(fs::exists(preset(0)));

    config.numbers[eParamID_EncodeType] = 3;
    config.texts[eParamID_CustomClipName] = "Other";
    config.numbers[eParamID_IPAddress] = 0x0A000001;
    // Recalling preset 0 needs no file: the settings go back to their descriptors' defaults, here
    // from 3 to the default EncodeType and from "Other" to "Clip". The address is outside the
    // presets and stays.
    EXPECT_EQ(presets().recall(0), Result::Done);
    EXPECT_EQ(config.numbers[eParamID_EncodeType], GetDescriptor(eParamID_EncodeType)->GetDefault());
    EXPECT_EQ(config.texts[eParamID_CustomClipName], "Clip");
    EXPECT_EQ(config.numbers[eParamID_IPAddress], 0x0A000001u);
}

TEST_F(Presets, AStoreThatCannotReadEverySettingKeepsTheStoredPreset)
{
    config.numbers[eParamID_EncodeType] = 3;
    ASSERT_EQ(presets().store(5), Result::Done);
    config.numbers[eParamID_EncodeType] = 1;
    // From here on the table reports a failed read for this one setting, while all others can
    // still be read.
    config.unreadable.insert(eParamID_AudioDelay);
    EXPECT_EQ(presets().store(5), Result::Failed);
    EXPECT_NE(logText().find("AudioDelay unread"), std::string::npos) << logText();
    // Exactly one entry in the folder means that the first preset file is still there and that the
    // failed store left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path + "/presets"), fs::directory_iterator()), 1);
    // The recall must be able to read the settings again. It then brings back 3 from the first
    // store, not the 1 that was set when the second one failed.
    config.unreadable.clear();
    EXPECT_EQ(presets().recall(5), Result::Done);
    EXPECT_EQ(config.numbers[eParamID_EncodeType], 3u);
}

// A preset file of any other shape: the recall fails, nothing is written, the log says why.
struct BadFileRow
{
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Exactly one of `values` and `file` is set in a row; the test takes `file` only when this is
    // null.
    const char* values; // the text of "values" after a valid entry; nullptr: the whole file is `file`
    const char* file;
    // What the log must say straight after the file's path; further text may follow.
    const char* logged;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const BadFileRow& row, std::ostream* os)
{
    *os << row.name;
}

class BadPresetFile : public Presets, public testing::WithParamInterface<BadFileRow>
{
};

// The valid entry comes first, so a recall that applied entries as it read them would already have
// written ReelNumber when it met the bad one. The row Twice repeats that same key. In
// Beyond32Bits, 4294967299 is 2^32 + 3: cut to 32 bits it would be 3, which EncodeType does
// accept, so the range has to be checked before narrowing.
TEST_P(BadPresetFile, IsRefusedWholeAndNothingIsWritten)
{
    const BadFileRow& row = GetParam();
    const std::string valid = R"("0x1100000a": 7)"; // ReelNumber
    // For the row Fraction the file reads {"format": 1, "preset": 2, "values": {"0x1100000a": 7,
    // "0x0e01000a": 1.5}}.
    if (row.values)
        write(2, std::string(R"({"format": 1, "preset": 2, "values": {)") + valid + ", " + row.values + "}}");
    else
        write(2, row.file);
    EXPECT_EQ(presets().recall(2), Result::Failed);
    EXPECT_TRUE(config.writes.empty());
    EXPECT_NE(logText().find(std::string("Preset 2 not recalled: ") + preset(2) + ": " + row.logged),
        std::string::npos)
        << logText();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Recall, BadPresetFile, testing::Values(
    BadFileRow {"NotJson",           nullptr, R"({"format": 1, "values": {)", "not a preset file"},
    BadFileRow {"NotAnObject",       nullptr, "[1, 2]", "not a preset file"},
    BadFileRow {"OtherFormat",       nullptr, R"({"format": 2, "values": {}})", "not a preset file of format 1"},
    BadFileRow {"ValuesNotAnObject", nullptr, R"({"format": 1, "values": [3]})", "not a preset file of format 1"},
    BadFileRow {"UnknownParameter",  R"("0x7fffffff": 1)", nullptr, "\"0x7fffffff\" is no setting a preset holds"},
    BadFileRow {"ControlCharacters", R"("\u001b[2J\nx": 1)", nullptr, "\"?[2J?x\" is no setting a preset holds"},
    BadFileRow {"ThePresetEntry",    R"("0x5b010000": 1)", nullptr, "\"0x5b010000\" is no setting a preset holds"},
    BadFileRow {"ANetworkSetting",   R"("0x32020200": 1)", nullptr, "\"0x32020200\" is no setting a preset holds"},
    BadFileRow {"Twice",             R"("0x1100000a": 8)", nullptr, "ReelNumber given twice"},
    BadFileRow {"AboveTheRange",     R"("0x0e01000a": 10)", nullptr, "a value EncodeType cannot take"},
    BadFileRow {"BelowSignedRange",  R"("0x0a030000": -1001)", nullptr, "a value AudioDelay cannot take"},
    BadFileRow {"Negative",          R"("0x0e01000a": -1)", nullptr, "a value EncodeType cannot take"},
    BadFileRow {"Beyond32Bits",      R"("0x0e01000a": 4294967299)", nullptr, "a value EncodeType cannot take"},
    BadFileRow {"Fraction",          R"("0x0e01000a": 1.5)", nullptr, "a value EncodeType cannot take"},
    BadFileRow {"TextForNumber",     R"("0x0e01000a": "3")", nullptr, "a value EncodeType cannot take"},
    BadFileRow {"NumberForText",     R"("0x1302000a": 3)", nullptr, "a value CustomClipName cannot take"},
    BadFileRow {"TextTooLong",       R"("0x1302000a": "123456789012345678901")", nullptr, "a value CustomClipName cannot take"},
    BadFileRow {"BadHex",            R"("0x0d04000a": {"hex": "0g"})", nullptr, "a value LUTFile cannot take"}),
    [](const testing::TestParamInfo<BadFileRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Presets, ALinkAFolderOrAnOversizedFileIsNoPreset)
{
    config.numbers[eParamID_EncodeType] = 3;
    ASSERT_EQ(presets().store(1), Result::Done);
    config.numbers[eParamID_EncodeType] = 1;
    config.writes.clear();
    // The link leads to a good preset, so being a link is the only reason for refusing it.
    fs::create_symlink(preset(1), preset(2));
    fs::create_directory(preset(3));
    // Spaces after the object are valid JSON, so only the size, 300 KiB and more, can make this
    // recall fail.
    write(4, R"({"format": 1, "values": {}})" + std::string(300 * 1024, ' '));
    for (unsigned number : {2u, 3u, 4u})
        EXPECT_EQ(presets().recall(number), Result::Failed) << number;
    EXPECT_TRUE(config.writes.empty());
    const std::string text = logText();
    // This is the system's text for ELOOP, the error of an open that must not follow a link and
    // meets one.
    EXPECT_NE(text.find(preset(2) + ": Too many levels of symbolic links"), std::string::npos) << text;
    EXPECT_NE(text.find(preset(3) + ": not a regular file"), std::string::npos) << text;
    EXPECT_NE(text.find(preset(4) + ": larger than a preset can be"), std::string::npos) << text;
}

// What stands in the preset folder is never written through: a hard link at the temporary name a store
// of this process once took, and the temporary files of stores that were killed, which the next store
// removes.
TEST_F(Presets, AStoreWritesOnlyAFileOfItsOwnAndClearsWhatKilledStoresLeft)
{
    fs::create_directories(folder.path + "/presets");
    std::ofstream(folder.path + "/outside") << "keep";
    // A hard link shares its contents with the outside file. A store that opened this name and
    // truncated or wrote it would change "keep", which is read back below.
    fs::create_hard_link(folder.path + "/outside", preset(3) + ".tmp." + std::to_string(::getpid()));
    std::ofstream(preset(7) + ".tmp.12345") << "left";
    // A FIFO at a temporary name has to be removed by name alone, as opening one can block until
    // another process opens the other end.
    ASSERT_EQ(::mkfifo((preset(9) + ".tmp.999.0").c_str(), 0600), 0);
    // Not a temporary name, so the clearing must leave it alone.
    std::ofstream(folder.path + "/presets/notes.txt") << "notes";
    ASSERT_EQ(presets().store(3), Result::Done) << logText();
    std::ifstream outside(folder.path + "/outside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "keep");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path + "/presets"))
        names.insert(entry.path().filename());
    // Storing preset 3 also cleared the leftovers of presets 7 and 9, so the clearing covers the
    // whole folder and not just the number being stored.
    EXPECT_EQ(names, (std::set<std::string> {"notes.txt", "preset3.json"}));
    // symlink_status looks at the entry itself, so a link to a regular file would not pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(preset(3))));
    EXPECT_TRUE(logged.empty()) << logText();
}

// A preset folder that is a link could lead the presets anywhere: a store and a recall are refused.
TEST_F(Presets, APresetFolderThatIsALinkIsRefused)
{
    const std::string elsewhere = folder.path + "/elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, folder.path + "/presets");
    // A complete preset in the link's target: without the check on the folder, recall(2) would
    // succeed.
    std::ofstream(elsewhere + "/preset2.json")
        << R"({"format": 1, "preset": 2, "values": {"0x1100000a": 7}})";
    EXPECT_EQ(presets().store(1), Result::Failed);
    EXPECT_EQ(presets().recall(2), Result::Failed);
    EXPECT_TRUE(config.writes.empty());
    // Still just preset2.json, so the refused store put nothing into the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    const std::string text = logText();
    EXPECT_NE(text.find("Preset folder " + folder.path + "/presets: a link"), std::string::npos) << text;
    EXPECT_NE(text.find("Preset 2 not recalled: preset folder " + folder.path + "/presets: a link"),
        std::string::npos)
        << text;
}

// Under the appliance root every folder of the preset path is opened without following a link: one at any
// of them (which a process may swap in at any time) could lead the presets anywhere.
class LinkedPresetPath : public Presets, public testing::WithParamInterface<const char*>
{
protected:
    // Takes the root and the path below it separately, since only the folders below the root are
    // held to the rule on links.
    PresetStore appliance()
    {
        return PresetStore(config, folder.path + "/root", "var/lib/presets",
            [this](const std::string& l) { logged.push_back(l); });
    }
    size_t filesElsewhere() const
    {
        size_t n = 0;
        // Counts at any depth, because the preset folder lies at a different depth in the target
        // for each parameter.
        for (auto it = fs::recursive_directory_iterator(folder.path + "/elsewhere");
             it != fs::recursive_directory_iterator(); ++it)
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }
};

INSTANTIATE_TEST_SUITE_P(Component, LinkedPresetPath, testing::Values("var", "var/lib", "var/lib/presets"));

TEST_P(LinkedPresetPath, IsRefusedAndNothingIsWrittenOrRead)
{
    const std::string root = folder.path + "/root";
    const std::string linked = GetParam();
    // The link's target holds the whole path below it, with a preset a recall would take.
    const std::string target = folder.path + "/elsewhere";
    // What remains of the path after the link: for "var" it is "/lib/presets", so the preset lies
    // in elsewhere/lib/presets and root/var/lib/presets would reach it. For the full path it is
    // empty.
    const std::string rest = std::string("var/lib/presets").substr(linked.size());
    fs::create_directories(target + rest);
    std::ofstream(target + rest + "/preset2.json")
        << R"({"format": 1, "preset": 2, "values": {"0x1100000a": 7}})";
    // The folders above the link are real ones, so the link is the only thing on the path to
    // refuse.
    fs::create_directories(fs::path(root + "/" + linked).parent_path());
    fs::create_directory_symlink(target, root + "/" + linked);

    EXPECT_EQ(appliance().store(1), Result::Failed);
    EXPECT_EQ(appliance().recall(2), Result::Failed);
    EXPECT_TRUE(config.writes.empty());
    EXPECT_EQ(filesElsewhere(), 1u);
    // The log names the folder that is a link by its path below the root, except for the preset
    // folder itself, which the message has already named.
    const std::string why = linked == "var/lib/presets" ? "a link" : linked + ": a link";
    const std::string text = logText();
    EXPECT_NE(text.find("Preset folder " + root + "/var/lib/presets: " + why), std::string::npos) << text;
    EXPECT_NE(text.find("Preset 2 not recalled: preset folder " + root + "/var/lib/presets: " + why),
        std::string::npos)
        << text;
}

// The root itself is the operator's setting and is taken as it stands, a link too; what is missing below
// it is made, also after the preset folder was removed whole.
TEST_F(Presets, TheApplianceRootMayBeALinkAndMissingFoldersAreMade)
{
    fs::create_directory(folder.path + "/real");
    fs::create_directory_symlink(folder.path + "/real", folder.path + "/root");
    const char* before = std::getenv("ZEL_SYSROOT");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("ZEL_SYSROOT", (folder.path + "/root").c_str(), 1);
    const auto log = [this](const std::string& l) { logged.push_back(l); };
    config.numbers[eParamID_EncodeType] = 3;
    // EXPECT and not ASSERT up to the point where the variable is put back: an early return would
    // leave the changed root to later tests in this process.
    EXPECT_EQ(PresetStore::appliance(config, log).store(4), Result::Done) << logText();
    fs::remove_all(folder.path + "/real/var/lib/presets");
    // A missing preset folder counts as a preset never stored, not as a failure. The store after
    // it makes the folders again.
    EXPECT_EQ(PresetStore::appliance(config, log).recall(4), Result::Empty);
    EXPECT_EQ(PresetStore::appliance(config, log).store(5), Result::Done) << logText();
    // A variable that was not set is removed again, since set but empty is a different state.
    if (before)
        ::setenv("ZEL_SYSROOT", saved.c_str(), 1);
    else
        ::unsetenv("ZEL_SYSROOT");
    EXPECT_TRUE(fs::is_regular_file(folder.path + "/real/var/lib/presets/preset5.json"));
    EXPECT_TRUE(logged.empty()) << logText();
}

// A process swapping a link in for var/lib and back while stores run: no store ever writes through it.
TEST_F(Presets, ALinkSwappedInWhileStoresRunIsNeverWrittenThrough)
{
    const std::string root = folder.path + "/root";
    fs::create_directories(root + "/var/lib/presets");
    fs::create_directories(folder.path + "/elsewhere/presets");
    fs::create_directory_symlink(folder.path + "/elsewhere", folder.path + "/link");
    std::atomic<bool> stop {false};
    // RENAME_EXCHANGE swaps the two names in one atomic step, so var/lib exists at every moment,
    // either as the real folder or as the link. The loop ends after 20000 swaps or as soon as the
    // stores are done.
    std::thread swapper([&] {
        for (int i = 0; i < 20000 && !stop; ++i)
            ::renameat2(AT_FDCWD, (folder.path + "/link").c_str(), AT_FDCWD, (root + "/var/lib").c_str(),
                RENAME_EXCHANGE);
    });
    int done = 0;
    for (int i = 0; i < 200; ++i) {
        const Result r = PresetStore(config, root, "var/lib/presets", [](const std::string&) {}).store(1);
        // Done and Failed are both right here, depending on which of the two a store met. The
        // count is printed and not checked because it hangs on timing.
        EXPECT_NE(r, Result::Empty);
        done += r == Result::Done ? 1 : 0;
    }
    stop = true;
    // The thread uses this test's locals by reference, so it has to end before they go.
    swapper.join();
    std::printf("%d of 200 stores done while var/lib was swapped\n", done);
    // The swaps move the link and the real lib folder but never elsewhere itself, so this path is
    // valid whichever way the last swap left them. Any entry here, even a temporary file, was
    // written through the link.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder.path + "/elsewhere/presets"), fs::directory_iterator()),
        0);
}

} // namespace
