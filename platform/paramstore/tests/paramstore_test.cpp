// The service's value store: checks on every write, factory reset and the values file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "paramstore.h"
#include "paramstore/paramids.h"

using namespace paramstore;

namespace {

// Signed parameters travel as the bit pattern of their two's complement: -64 is passed as
// 0xffffffc0, and a reader casts back to int32_t to see the sign.
ParamValue intValue(uint32_t v)
{
    ParamValue p;
    p.kind = ValueKind::Int;
    p.intValue = v;
    return p;
}

// The string keeps its own length, so callers can pass embedded NUL bytes by building it with an
// explicit size, as the TextWithNul row does with three bytes. Pass ValueKind::Data for a value
// that is to be written as bytes.
ParamValue textValue(std::string s, ValueKind k = ValueKind::String)
{
    ParamValue p;
    p.kind = k;
    p.bytes = std::move(s);
    return p;
}

// Owns one fresh directory and deletes it with its contents when it goes out of scope, also when
// an ASSERT leaves the test early. Keep it a local and don't copy it: the copy destroyed first
// would delete the directory under the other.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal. The pointer it returns is into this array, which is why the name
        // is copied into _path at once.
        char tmpl[] = "/tmp/paramstore-store-XXXXXX";
        _path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(_path); }
    // Builds a path and creates nothing, so a name such as "sub/values.json" leaves the folder for
    // the code under test to make.
    std::string file(const char* name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// One write and the answer it must get. The rows come in pairs around a limit where there is one:
// for 0x06030500, -64 is accepted and -65 refused; for TransportCommand, 15 is accepted and 16
// refused.
struct SetCase
{
    const char* name;
    uint32_t id;
    ParamValue value;
    // Also selects the second half of the check: with Ok the new value must be readable
    // afterwards, with another status the old one must still be there.
    Status expected;
};

// Test names carry the row name; print only that.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class StoreSet : public ::testing::TestWithParam<SetCase>
{
};

// Reads the parameter, tries the write, then reads again, so a write that is refused but still
// alters the store fails as surely as a wrong status does.
TEST_P(StoreSet, ChecksEveryWrite)
{
    // A new store for every row, so no row sees what another wrote.
    ParamStore store(builtInDatabase());
    const SetCase& c = GetParam();
    ParamValue before, after, stored;
    // The read goes by the kind of the value written, with Data read as String, because the store
    // gives text and data under either kind.
    ValueKind kind = c.value.kind == ValueKind::Int ? ValueKind::Int : ValueKind::String;
    // When this first read fails, as it does for an unknown id, there is nothing to compare and
    // the row checks the status alone.
    bool known = store.get(c.id, kind, before) == Status::Ok;
    EXPECT_EQ(store.set(c.id, c.value, stored), c.expected);
    if (known) {
        ASSERT_EQ(store.get(c.id, kind, after), Status::Ok);
        if (c.expected == Status::Ok) {
            // Bytes and number are compared, not the kind: the DataIntoText row writes a Data
            // value and reads it back as String.
            EXPECT_EQ(after.bytes, c.value.bytes);
            EXPECT_EQ(after.intValue, c.value.intValue);
        } else
            EXPECT_EQ(after, before) << "a refused write changed the value";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Store, StoreSet, ::testing::Values(
    SetCase{"EnumInRange",        eParamID_TransportCommand, intValue(15), Status::Ok},
    SetCase{"EnumAboveMax",       eParamID_TransportCommand, intValue(16), Status::OutOfRange},
    SetCase{"SignedNegativeOk",   static_cast<uint32_t>(0x06030500), intValue(static_cast<uint32_t>(-64)), Status::Ok},
    SetCase{"SignedBelowMin",     static_cast<uint32_t>(0x06030500), intValue(static_cast<uint32_t>(-65)), Status::OutOfRange},
    SetCase{"SignedHugeUnsigned", eParamID_SceneNumber, intValue(0x80000000u), Status::OutOfRange},
    SetCase{"FullRangeMask",      eParamID_SystemAlarmMask, intValue(0xffffffffu), Status::Ok},
    SetCase{"IntToText",          eParamID_ClipName, intValue(1), Status::WrongType},
    SetCase{"TextToInt",          eParamID_TransportCommand, textValue("3"), Status::WrongType},
    SetCase{"TextOk",             eParamID_SystemName, textValue("Unit 7"), Status::Ok},
    SetCase{"TextTooLong",        eParamID_SystemName, textValue(std::string(33, 'x')), Status::TooLong},
    SetCase{"TextWithNul",        eParamID_SystemName, textValue(std::string("a\0b", 3)), Status::Ok},
    SetCase{"TextIntoData",       eParamID_LUTFile, textValue("/luts/a.lut"), Status::Ok},
    SetCase{"DataIntoText",       eParamID_ClipName, textValue("A001", ValueKind::Data), Status::Ok},
    SetCase{"UnknownId",          0x12345678u, intValue(1), Status::UnknownId}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Store, GetAsksForTheRightKind)
{
    ParamStore store(builtInDatabase());
    ParamValue v;
    EXPECT_EQ(store.get(eParamID_SystemState, ValueKind::Int, v), Status::Ok);
    EXPECT_EQ(v.intValue, 4u);
    // A number is not turned into text on request; the mismatch is an error. Text and data do
    // stand in for each other, as the read of SystemName as Data shows.
    EXPECT_EQ(store.get(eParamID_SystemState, ValueKind::String, v), Status::WrongType);
    EXPECT_EQ(store.get(eParamID_SystemName, ValueKind::Data, v), Status::Ok);
    EXPECT_EQ(v.bytes, "Recorder");
    EXPECT_EQ(store.get(0, ValueKind::Int, v), Status::UnknownId);
}

// Writes two settings and one status. The reset must put back the two settings, report exactly
// those ids and leave the status at 2.
TEST(Store, FactoryResetRestoresKeptParametersOnly)
{
    ParamStore store(builtInDatabase());
    ParamValue stored, v;
    ASSERT_EQ(store.set(eParamID_SceneNumber, intValue(42), stored), Status::Ok);
    ASSERT_EQ(store.set(eParamID_SystemName, textValue("X"), stored), Status::Ok);
    ASSERT_EQ(store.set(eParamID_TransportState, intValue(2), stored), Status::Ok); // status, not a setting
    std::vector<uint32_t> changed = store.factoryReset();
    EXPECT_EQ(changed.size(), 2u);
    store.get(eParamID_SceneNumber, ValueKind::Int, v);
    EXPECT_EQ(v.intValue, 1u);
    store.get(eParamID_SystemName, ValueKind::String, v);
    EXPECT_EQ(v.bytes, "Recorder");
    store.get(eParamID_TransportState, ValueKind::Int, v);
    EXPECT_EQ(v.intValue, 2u);
    // The returned list holds what the reset changed, not what it looked at: with the settings
    // already at their defaults a second reset reports nothing.
    EXPECT_TRUE(store.factoryReset().empty());
}

// Store a writes its values out and store b, starting from the defaults, reads them in. A value in
// b that differs from its default can only have come through the file.
TEST(Store, ValuesFileRoundTrip)
{
    TempDir dir;
    // The folder "sub" does not exist yet, so save has to create it.
    std::string path = dir.file("sub/values.json");
    ParamStore a(builtInDatabase());
    ParamValue stored;
    a.set(eParamID_SceneNumber, intValue(42), stored);
    a.set(0x06030500, intValue(static_cast<uint32_t>(-7)), stored);
    // Five bytes, each awkward for a JSON file: a NUL that would end a C string, a quote that
    // needs escaping and 0xff, which is not valid UTF-8. The explicit length keeps the NUL from
    // cutting the string to "a".
    a.set(eParamID_SystemName, textValue(std::string("a\0\"b\xff", 5)), stored);
    // The length of five takes in the literal's terminating zero after the four bytes written out,
    // so the value ends in a NUL that must survive as well.
    a.set(eParamID_LUTFile, textValue(std::string("\x0a\x03/x", 5), ValueKind::Data), stored);
    a.set(eParamID_TransportState, intValue(2), stored); // volatile: not written
    std::string error;
    ASSERT_TRUE(a.save(path, error)) << error;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("sub")))
        EXPECT_EQ(e.path().filename(), "values.json") << "temporary file left behind";

    ParamStore b(builtInDatabase());
    std::vector<std::string> warnings;
    b.load(path, warnings);
    EXPECT_TRUE(warnings.empty());
    for (uint32_t id : {static_cast<uint32_t>(eParamID_SceneNumber), 0x06030500u, static_cast<uint32_t>(eParamID_TransportState)}) {
        ParamValue va, vb;
        a.get(id, ValueKind::Int, va);
        b.get(id, ValueKind::Int, vb);
        // Store a still holds 2 here, but b has the default 0, because a volatile parameter is
        // left out of the file.
        if (id == eParamID_TransportState)
            EXPECT_EQ(vb.intValue, 0u);
        else
            EXPECT_EQ(va, vb) << std::hex << id;
    }
    for (uint32_t id : {static_cast<uint32_t>(eParamID_SystemName), static_cast<uint32_t>(eParamID_LUTFile)}) {
        ParamValue va, vb;
        // Asking for String works for both ids, although LUTFile was written as Data.
        a.get(id, ValueKind::String, va);
        b.get(id, ValueKind::String, vb);
        EXPECT_EQ(va, vb) << std::hex << id;
    }
}

TEST(Store, BadEntriesInTheValuesFileKeepDefaults)
{
    TempDir dir;
    std::string path = dir.file("values.json");
    // Seven entries: SceneNumber 5000 is above its range, 0x12345678 is unknown, SystemName gets a
    // number and 0x0d04000a gets bad hex, which makes the four warnings. TakeNumber 7 and -9 for
    // 0x06030500 are loaded, and TransportCommand is passed over without a warning. The unnamed
    // stream is destroyed at the end of the statement, so the file is complete before load opens
    // it.
    std::ofstream(path) << R"({"values":{"0x1103000a":5000,"0x1108000a":7,"0x12345678":1,"0x32050000":12,)"
                           R"("0x7d01000a":3,"0x0d04000a":{"hex":"zz"},"0x06030500":-9}})";
    ParamStore store(builtInDatabase());
    std::vector<std::string> warnings;
    store.load(path, warnings);
    EXPECT_EQ(warnings.size(), 4u); // range, unknown id, wrong kind, bad hex
    ParamValue v;
    store.get(eParamID_SceneNumber, ValueKind::Int, v);
    // The refused 5000 leaves the default of 1 and is not clamped to the upper limit.
    EXPECT_EQ(v.intValue, 1u);
    store.get(eParamID_TakeNumber, ValueKind::Int, v);
    // One bad entry does not spoil the rest: this one follows the refused SceneNumber in the file
    // and is still taken.
    EXPECT_EQ(v.intValue, 7u);
    store.get(eParamID_TransportCommand, ValueKind::Int, v); // volatile entries are ignored
    EXPECT_EQ(v.intValue, 0u);
    store.get(0x06030500, ValueKind::Int, v);
    EXPECT_EQ(static_cast<int32_t>(v.intValue), -9);
}

// A file that is no JSON at all is handled differently from one with bad entries: it is renamed
// with ".bad" added, which keeps its contents and frees the name for the next save.
TEST(Store, UnparsableValuesFileIsSetAside)
{
    TempDir dir;
    std::string path = dir.file("values.json");
    std::ofstream(path) << "{ this is not json";
    ParamStore store(builtInDatabase());
    std::vector<std::string> warnings;
    store.load(path, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
}

// ---- the values file below the appliance root: nothing on its way is followed through a link

std::string readAll(const std::filesystem::path& path)
{
    // A file that can't be opened gives an empty string, so a missing file shows up as a failed
    // comparison with the text expected.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file under `dir`, links not followed, as paths relative to it.
std::vector<std::string> tree(const std::filesystem::path& dir)
{
    // Folders are listed as entries of their own, next to what they contain: a folder values.json
    // holding "inside" gives "values.json" and "values.json/inside".
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir));
    // Directory iteration has no defined order, so the names are sorted to make them comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// One place for a link on the way to the values file. A link in place of a folder must make the
// save fail, while one at the temporary name, at the file's own name or beside it must not.
struct LinkRow
{
    const char* name;
    const char* link; // below the root, a link to the folder "outside" (or to its file "victim" for a file)
    // When true the test also loads the file again and checks the value. When false it looks for
    // the error text and checks that the link is still there.
    bool saved;
    const char* error; // part of the error when not saved
};

void PrintTo(const LinkRow& row, std::ostream* os)
{
    *os << row.name;
}

class ValuesFileLinks : public ::testing::TestWithParam<LinkRow>
{
};

// Puts one link below the root, saves, and checks that the folder the link leads to is unchanged
// whatever the outcome.
TEST_P(ValuesFileLinks, AreNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    const LinkRow& row = GetParam();
    TempDir dir;
    const fs::path real = dir.file("real"), root = dir.file("root"), outside = dir.file("outside");
    fs::create_directories(real);
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "outside";
    fs::create_directory_symlink(real, root); // the root itself is the operator's and is followed
    std::string link = row.link;
    // The rows are fixed at start-up, so they carry "<pid>" as a placeholder. It becomes this
    // process's id, which is part of the temporary file's name.
    const size_t pid = link.find("<pid>");
    if (pid != std::string::npos)
        link.replace(pid, 5, std::to_string(::getpid()));
    const fs::path at = root / link;
    // Creates the folders above the link but not the rest of the path: for the row "var/lib" just
    // "var" exists, and whatever lies below the link is missing on the real side.
    fs::create_directories(at.parent_path());
    // The prefix covers both values.json and its temporary name, which are files and so get a link
    // to the file "victim". Other names stand for folders and get a link to the folder "outside".
    if (at.filename().string().starts_with("values.json"))
        fs::create_symlink(outside / "victim", at);
    else
        fs::create_directory_symlink(outside, at);

    ParamStore store(builtInDatabase());
    ParamValue stored;
    store.set(eParamID_SceneNumber, intValue(42), stored);
    const std::string path = (root / "var/lib/paramstore/values.json").string();
    std::string error;
    // The root given here marks where link checking starts: root is itself a link to "real", yet
    // the rows with a harmless link must still be saved.
    EXPECT_EQ(store.save(path, error, root.string()), row.saved) << error;
    EXPECT_EQ(tree(outside), std::vector<std::string> {"victim"});
    EXPECT_EQ(readAll(outside / "victim"), "outside");
    if (row.saved) {
        // symlink_status looks at the entry itself and not at its target, so a values.json that is
        // still a link would fail here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        std::vector<std::string> left = tree(real / "var/lib/paramstore"); // no temporary file
        // In the row Beside the link "other" has nothing to do with the save and stays where it
        // is, so its name is taken out before the folder is compared.
        if (fs::is_symlink(at))
            std::erase(left, at.filename().string());
        EXPECT_EQ(left, std::vector<std::string> {"values.json"});
        ParamStore again(builtInDatabase());
        std::vector<std::string> warnings;
        again.load(path, warnings);
        ParamValue v;
        again.get(eParamID_SceneNumber, ValueKind::Int, v);
        EXPECT_EQ(v.intValue, 42u);
    } else {
        // The message names the first component that is a link by its path below the root, for
        // instance "var/lib: a link".
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        // A refused save leaves the link itself alone and does not clear the way by removing it.
        EXPECT_TRUE(fs::is_symlink(at));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Store, ValuesFileLinks, ::testing::Values(
    LinkRow{"Var",       "var",                                         false, "var: a link"},
    LinkRow{"Lib",       "var/lib",                                     false, "var/lib: a link"},
    LinkRow{"Folder",    "var/lib/paramstore",                          false, "paramstore: a link"},
    LinkRow{"Temporary", "var/lib/paramstore/values.json.tmp.<pid>",    true,  ""},
    LinkRow{"File",      "var/lib/paramstore/values.json",              true,  ""},
    LinkRow{"Beside",    "var/lib/paramstore/other",                    true,  ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct LoadRow
{
    const char* name;
    // Runs once the ordinary folders are in place and turns the layout into the one the row needs.
    // It may replace folder altogether, as the row FolderLink does.
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& outside)> arrange;
    // A part of the one warning expected, so that a load refused for some other reason does not
    // pass.
    const char* warning;
};

void PrintTo(const LoadRow& row, std::ostream* os)
{
    *os << row.name;
}

class ValuesFileRead : public ::testing::TestWithParam<LoadRow>
{
};

// A values file that is not one to read (reached through a link, a link itself, no regular file) is
// neither read nor set aside: the defaults stay, a warning says why, and nothing outside changes.
TEST_P(ValuesFileRead, NeverThroughALinkNorFromWhatIsNoFile)
{
    namespace fs = std::filesystem;
    const LoadRow& row = GetParam();
    TempDir dir;
    const fs::path root = dir.file("root"), outside = dir.file("outside");
    const fs::path folder = root / "var/lib/paramstore";
    fs::create_directories(folder);
    fs::create_directories(outside / "lib/paramstore");
    // Both files outside hold broken JSON on purpose. If load followed a link and read one, it
    // would set the file aside as ".bad", and the comparison of the tree would show it. This one
    // lies where the path leads once "var" is a link to outside.
    std::ofstream(outside / "lib/paramstore/values.json") << "{ no json";
    std::ofstream(outside / "victim") << "{ no json";
    row.arrange(folder, outside);
    // Taken after arrange has run, so that only what load does can make a difference.
    const std::vector<std::string> before = tree(outside);

    ParamStore store(builtInDatabase());
    std::vector<std::string> warnings;
    store.load((folder / "values.json").string(), warnings, root.string());
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find(row.warning), std::string::npos) << warnings[0];
    EXPECT_EQ(tree(outside), before);
    EXPECT_EQ(readAll(outside / "victim"), "{ no json");
    ParamValue v;
    store.get(eParamID_SceneNumber, ValueKind::Int, v);
    EXPECT_EQ(v.intValue, 1u);
}

// FolderLink swaps a folder on the way for a link, FileLink makes values.json itself a link, and
// Fifo puts a named pipe there. Opening a pipe for reading normally blocks until a writer comes,
// so a load that simply opened the path would hang the test.
INSTANTIATE_TEST_SUITE_P(Store, ValuesFileRead,
    ::testing::Values(LoadRow {"FolderLink",
                          [](const std::filesystem::path& folder, const std::filesystem::path& outside) {
                              // From var/lib/paramstore two steps up is var, so the whole subtree
                              // goes and a link to outside takes its place.
                              std::filesystem::remove_all(folder.parent_path().parent_path());
                              std::filesystem::create_directory_symlink(
                                  outside, folder.parent_path().parent_path());
                          },
                          "var: a link"},
        LoadRow {"FileLink",
            [](const std::filesystem::path& folder, const std::filesystem::path& outside) {
                std::filesystem::create_symlink(outside / "victim", folder / "values.json");
            },
            "values.json: a link"},
        LoadRow {"Fifo",
            [](const std::filesystem::path& folder, const std::filesystem::path&) {
                ::mkfifo((folder / "values.json").c_str(), 0600);
            },
            "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder in the way of the temporary file or of the file itself: the write fails and says why, the
// file in place stays whole, no temporary file is left, and the next write once the way is clear works.
TEST(Store, ValuesFileBlockedByAFolderIsNotWrittenAndLaterIs)
{
    namespace fs = std::filesystem;
    // Each name blocks a different stage of the save: the first the creation of the temporary
    // file, the second its move to the final name. The second element is spelled as a std::string
    // because both elements of the list must have the same type.
    for (const std::string& blocked :
        {"values.json.tmp." + std::to_string(::getpid()), std::string("values.json")}) {
        TempDir dir;
        const fs::path folder = fs::path(dir.file("root")) / "var/lib/paramstore";
        const std::string path = (folder / "values.json").string();
        fs::create_directory(dir.file("root"));
        ParamStore store(builtInDatabase());
        ParamValue stored;
        store.set(eParamID_SceneNumber, intValue(7), stored);
        std::string error;
        // A first save with the way clear creates the folders below root and leaves a good file
        // with scene 7, which the blocked save must not damage.
        ASSERT_TRUE(store.save(path, error, dir.file("root"))) << error;
        const std::string before = readAll(path);
        // The file has to go first, as a folder can't be created under a name that is taken.
        if (blocked == "values.json")
            fs::remove(path);
        // "inside" keeps the blocking folder from being empty, so it can't be cleared away by a
        // plain removal, and its loss would show in the tree.
        fs::create_directories(folder / blocked / "inside");
        store.set(eParamID_SceneNumber, intValue(8), stored);
        EXPECT_FALSE(store.save(path, error, dir.file("root"))) << blocked;
        // The wording tells the stages apart: "cannot create" for the temporary file, "cannot
        // write" with the full path for the final one.
        EXPECT_NE(error.find(blocked == "values.json" ? "cannot write " + path : "cannot create "),
            std::string::npos)
            << error;
        EXPECT_EQ(tree(folder),
            (blocked == "values.json"
                    ? std::vector<std::string> {"values.json", "values.json/inside"}
                    : std::vector<std::string> {"values.json", blocked, blocked + "/inside"}));
        if (blocked != "values.json") {
            // Still the contents with scene 7: the failed save of 8 never got as far as the file
            // in place.
            EXPECT_EQ(readAll(path), before);
        }
        fs::remove_all(folder / blocked);
        // The same store saves again without a new set, so a failed save must not make it forget
        // that 8 is still unwritten.
        ASSERT_TRUE(store.save(path, error, dir.file("root"))) << error;
        EXPECT_EQ(tree(folder), std::vector<std::string> {"values.json"});
    }
}

// Links swapped in at every component while values are written: no write lands outside, and the file
// in place is always whole.
TEST(Store, ValuesFileLinksSwappedInWhileWritingAreNeverWrittenThrough)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path root = dir.file("root"), outside = dir.file("outside");
    fs::create_directories(root / "var/lib/paramstore");
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "outside";
    const std::string path = (root / "var/lib/paramstore/values.json").string();
    // Has to match the name save uses, or the links planted below would never be in its way.
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());

    std::atomic<bool> done {false};
    std::thread swapper([&] {
        const std::vector<fs::path> folders = {root / "var", root / "var/lib", root / "var/lib/paramstore"};
        // Both threads change the same names, so failures here are expected. The error code
        // overloads ignore them, where an exception leaving the thread would end the process.
        std::error_code ec;
        for (unsigned i = 0; !done; ++i) {
            // A folder moved aside and a link put in its place, then put back; a link at the temporary name,
            // then taken away; and a moment with neither, so that saves get through between the swaps however
            // the two threads share the processors.
            const fs::path& folder = folders[i % folders.size()];
            if (fs::rename(folder, folder.string() + ".aside", ec), !ec) {
                fs::create_directory_symlink(outside, folder, ec);
                std::this_thread::yield();
                // Removes the link and not the folder it points to; the real folder can then
                // return to its name.
                fs::remove(folder, ec);
                fs::rename(folder.string() + ".aside", folder, ec);
            }
            fs::create_symlink(outside / "victim", tmp, ec);
            std::this_thread::yield();
            // By now the name may belong to the regular temporary file of a save under way, so it
            // is removed only when it is seen to be a link.
            if (fs::is_symlink(tmp, ec))
                fs::remove(tmp, ec);
            std::this_thread::yield();
        }
    });
    // At least 200 tries and 20 saves that got through between the swaps: how many get through depends on
    // how the two threads are scheduled, so the race runs until they have (within a generous limit).
    ParamStore store(builtInDatabase());
    int saved = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both conditions must be met before the loop ends: with 200 tries done and 12 saves through,
    // it goes on until the twentieth save or the deadline.
    for (uint32_t i = 0; (i < 200 || saved < 20) && std::chrono::steady_clock::now() < deadline; ++i) {
        ParamValue stored;
        // Cycles through 0 to 99, so successive saves have different contents.
        store.set(eParamID_TakeNumber, intValue(i % 100), stored);
        std::string error;
        // A failed save is a normal result here, since a link may be in place at that moment. The
        // bool adds 1 for a save that went through.
        saved += store.save(path, error, root.string());
    }
    // The swapper has to be joined before the results are read and before the test returns, as
    // destroying a running std::thread ends the process. For that reason nothing between its start
    // and the join uses ASSERT.
    done = true;
    swapper.join();
    EXPECT_GE(saved, 20);
    EXPECT_EQ(tree(outside), std::vector<std::string> {"victim"});
    EXPECT_EQ(readAll(outside / "victim"), "outside");
    // With the swaps over, a link at the temporary name, the next save goes through.
    std::error_code ec;
    // Clears whatever the race left at the name, because the create_symlink that follows throws
    // when the name is taken.
    fs::remove(tmp, ec);
    fs::create_symlink(outside / "victim", tmp);
    std::string error;
    EXPECT_TRUE(store.save(path, error, root.string())) << error;
    EXPECT_EQ(readAll(outside / "victim"), "outside");
}

} // namespace
