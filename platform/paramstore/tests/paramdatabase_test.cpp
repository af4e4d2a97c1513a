// The parameter database: the compiled-in file covers every named parameter, and the loader refuses
// entries that would let the service hold a value its descriptor does not allow.
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

#include "paramdatabase.h"
#include "paramstore/paramids.h"

using paramstore::ParamDatabase;

namespace {

// Each line of the list holds a name and an id. The name must belong to a parameter with that id
// or, failing that, to a base entry where both name and id agree.
TEST(ParamDatabase, CoversEveryNamedParameter)
{
    const ParamDatabase& db = paramstore::builtInDatabase();
    std::ifstream in(ZEL_TEST_DATA_DIR "/named_params.txt");
    ASSERT_TRUE(in) << "named_params.txt missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, idText;
        fields >> name >> idText;
        uint32_t id = 0;
        // An unreadable id ends the test at once, while the name checks below are EXPECTs, so one
        // run reports every name that is missing.
        ASSERT_TRUE(paramstore::parseParamId(idText, id)) << line;
        const paramstore::ParamInfo* info = db.findByName(name);
        if (!info) {
            bool isBase = false;
            // Scans all bases and keeps any match; the name alone isn't enough, the id has to
            // agree too.
            for (const paramstore::ParamBase& b : db.bases())
                isBase = isBase || (b.name == name && b.id == id);
            EXPECT_TRUE(isBase) << name << " is not in the database";
        } else {
            EXPECT_EQ(info->id, id) << name;
        }
        ++checked;
    }
    // Without a lower bound, an empty or truncated list would pass with nothing checked.
    EXPECT_GT(checked, 100);
}

// Compares constants from the id header with the database the program carries, so that the two
// can't drift apart unnoticed.
TEST(ParamDatabase, GeneratedIdsMatchTheDatabase)
{
    const ParamDatabase& db = paramstore::builtInDatabase();
    EXPECT_EQ(db.findByName("TransportCommand")->id, static_cast<uint32_t>(eParamID_TransportCommand));
    EXPECT_EQ(db.findByName("AlarmRecordInhibited")->id, static_cast<uint32_t>(eParamID_AlarmRecordInhibited));
    // A numbered parameter's id is its base id plus the index shifted left by 8: index 20 adds
    // 0x1400.
    EXPECT_EQ(static_cast<uint32_t>(eParamID_PresetName) + (20u << 8), db.findByName("PresetName20")->id);
}

// Every parameter with the alarm attribute must be volatile and of kind Data.
TEST(ParamDatabase, AlarmParametersAreDataWithTheAlarmAttribute)
{
    const ParamDatabase& db = paramstore::builtInDatabase();
    int alarms = 0;
    for (const paramstore::ParamInfo& p : db.params())
        if (p.hasAttribute("alarm")) {
            ++alarms;
            EXPECT_EQ(p.kind, paramstore::ValueKind::Data) << p.name;
            EXPECT_TRUE(p.isVolatile) << p.name;
        }
    // An exact count, so adding or removing an alarm parameter means changing it here too. It also
    // keeps the loop from passing when nothing carries the attribute.
    EXPECT_EQ(alarms, 21);
    EXPECT_TRUE(db.find(eParamID_AlarmTurnOffCameraData)->hasAttribute("raise_on_record_pressed"));
}

// FormatMedia may be in any of the media groups here, so the search runs over all of them.
TEST(ParamDatabase, MenuGroupsNameKnownParameters)
{
    const ParamDatabase& db = paramstore::builtInDatabase();
    ASSERT_FALSE(db.configGroups().empty());
    ASSERT_FALSE(db.mediaGroups().empty());
    bool formatInMedia = false;
    for (const paramstore::ParamGroup& g : db.mediaGroups())
        for (uint32_t id : g.params)
            formatInMedia = formatInMedia || id == eParamID_FormatMedia;
    EXPECT_TRUE(formatInMedia);
}

// Probes both edges of a signed range: -64 is inside, -65 and 64 are outside. Compared unsigned,
// -64 would be 4294967232 and fall above the maximum.
TEST(ParamDatabase, SignedRangesCompareSigned)
{
    const paramstore::ParamInfo* p = paramstore::builtInDatabase().find(0x06030500);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isSigned());
    EXPECT_TRUE(p->inRange(static_cast<uint32_t>(-64)));
    EXPECT_FALSE(p->inRange(static_cast<uint32_t>(-65)));
    EXPECT_FALSE(p->inRange(64));
}

// One row of the rejection table. The name becomes part of the test name, so it must be unique and
// made of letters and digits. Both pointers refer to string literals, so nothing has to be freed.
struct BadDatabase
{
    const char* name;
    const char* json;
};

// Test names carry the row name; print only that.
void PrintTo(const BadDatabase& c, std::ostream* os) { *os << c.name; }

// Adds nothing of its own; TEST_P needs a fixture class through which GetParam() hands over the
// row.
class RejectedDatabase : public ::testing::TestWithParam<BadDatabase>
{
};

// Each row gets a fresh database and an empty error string, so text found afterwards was written
// by this load. A refusal must return false and also give a reason; the wording isn't checked.
TEST_P(RejectedDatabase, Refused)
{
    ParamDatabase db;
    std::string error;
    EXPECT_FALSE(db.load(GetParam().json, error));
    EXPECT_FALSE(error.empty());
}

// A valid entry that rows join to others by literal concatenation, so that the refusal comes from
// the combination. In DuplicateId, for example, the second entry is valid by itself and named "B";
// only its id 0x01 collides.
#define P1 R"({"id":"0x01","name":"A","type":3,"kind":"int","min":0,"max":3,"default":0})"

// clang-format off
INSTANTIATE_TEST_SUITE_P(Db, RejectedDatabase, ::testing::Values(
    BadDatabase{"NotJson",          "{"},
    BadDatabase{"NoParams",         R"({"params":[]})"},
    BadDatabase{"DuplicateId",      R"({"params":[)" P1 "," R"({"id":"0x01","name":"B","type":3,"kind":"int","min":0,"max":3,"default":0}]})"},
    BadDatabase{"DuplicateName",    R"({"params":[)" P1 "," R"({"id":"0x02","name":"A","type":3,"kind":"int","min":0,"max":3,"default":0}]})"},
    BadDatabase{"DefaultOutside",   R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"int","min":0,"max":3,"default":4}]})"},
    BadDatabase{"MinAboveMax",      R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"int","min":5,"max":3,"default":4}]})"},
    BadDatabase{"NegativeUnsigned", R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"int","min":-1,"max":3,"default":0}]})"},
    BadDatabase{"ValueOutside",     R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"int","min":0,"max":3,"default":0,"values":[{"value":9,"text":"x"}]}]})"},
    BadDatabase{"BadKind",          R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"float","min":0,"max":3,"default":0}]})"},
    BadDatabase{"TypeZero",         R"({"params":[{"id":"0x01","name":"A","type":0,"kind":"int","min":0,"max":3,"default":0}]})"},
    BadDatabase{"LongDefault",      R"({"params":[{"id":"0x01","name":"A","type":12,"kind":"string","max_length":2,"default":"abc"}]})"},
    BadDatabase{"HugeText",         R"({"params":[{"id":"0x01","name":"A","type":12,"kind":"string","max_length":70000,"default":""}]})"},
    BadDatabase{"BadId",            R"({"params":[{"id":"0x1ffffffff","name":"A","type":3,"kind":"int","min":0,"max":3,"default":0}]})"},
    BadDatabase{"UnknownRelation",  R"({"params":[{"id":"0x01","name":"A","type":3,"kind":"int","min":0,"max":3,"default":0,"relations":{"disabled_by":[{"id":"0x09","value":1}]}}]})"},
    BadDatabase{"UnknownGroupId",   R"({"params":[)" P1 R"(],"groups":{"config":[{"id":1,"name":"G","params":["0x09"]}]}})"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ParamDatabase, ParseParamId)
{
    uint32_t id = 0;
    EXPECT_TRUE(paramstore::parseParamId("0x7d01000a", id));
    EXPECT_EQ(id, 0x7d01000au);
    // 4294967295 is 2^32 - 1, the largest id that fits; 0x100000000 in the list below is one more
    // and must fail, not wrap to 0.
    EXPECT_TRUE(paramstore::parseParamId("4294967295", id));
    // The whole string has to be the number. The strtoul family would skip the leading space,
    // accept a sign and stop quietly at "abc", so a parser built on it needs checks of its own.
    for (const char* bad : {"", "-1", "0x100000000", "12abc", " 1", "+5"})
        EXPECT_FALSE(paramstore::parseParamId(bad, id)) << bad;
}

} // namespace
