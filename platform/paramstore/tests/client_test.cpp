// What callers use of the client library without a service: descriptors, URIs, models and groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "paramstore/paramstore.h"

namespace {

// Looks one parameter up by id and by name and expects the same pointer from both, so callers may
// compare descriptors by address. The repeated CreateDescriptors call must leave that object
// valid.
TEST(Descriptors, NamesTypesAndTexts)
{
    CreateDescriptors();
    CreateDescriptors(); // a second call changes nothing
    ParamDescriptor* d = GetDescriptor(eParamID_TransportState);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetID(), eParamID_TransportState);
    EXPECT_EQ(d->GetName(), "TransportState");
    EXPECT_EQ(d->GetDisplayName(), "Transport State");
    EXPECT_EQ(d->GetType(), eCParam_Transport);
    EXPECT_EQ(d->GetEnumText(2), "Record");
    EXPECT_EQ(d->GetEnumValue(20).GetText(), "Shutdown");
    // A value outside the enum list still gives a usable entry whose text is the number in
    // decimal, so a display has something to show for a value it doesn't know.
    EXPECT_EQ(d->GetEnumValue(77).GetText(), "77"); // not in the list
    EXPECT_EQ(GetDescriptor("TransportState"), d);
    // The cast makes an id that has no descriptor. Lookups by id and by name both answer null for
    // an unknown key, so callers have to check before dereferencing.
    EXPECT_EQ(GetDescriptor(static_cast<eParam_t>(0x12345678)), nullptr);
    EXPECT_EQ(GetDescriptor("NoSuchParameter"), nullptr);
}

// The concrete class is checked with dynamic_cast, which gives null for a null pointer too. The
// positive checks therefore also fail when the descriptor is missing.
TEST(Descriptors, ClassFollowsTheKindOfValue)
{
    EXPECT_NE(dynamic_cast<EnumDescriptor*>(GetDescriptor(eParamID_EncodeType)), nullptr);
    EXPECT_NE(dynamic_cast<StringDescriptor*>(GetDescriptor(eParamID_ClipName)), nullptr);
    EXPECT_NE(dynamic_cast<DataDescriptor*>(GetDescriptor(eParamID_AlarmLUT)), nullptr);
    EXPECT_NE(dynamic_cast<DataDescriptor*>(GetDescriptor(eParamID_LUTFile)), nullptr);
    // Null alone would also fit a missing descriptor; the next check dereferences the same lookup
    // and so depends on it being there.
    EXPECT_EQ(dynamic_cast<DataDescriptor*>(GetDescriptor(eParamID_ClipName)), nullptr);
    EXPECT_EQ(GetDescriptor(eParamID_ClipName)->GetType(), eCParam_String);
    EXPECT_TRUE(GetDescriptor(eParamID_LUTFile)->HasAttribute("data_file"));
    EXPECT_TRUE(GetDescriptor(eParamID_RecordIntervalTime)->HasAttribute("show_when_disabled"));
    EXPECT_TRUE(GetDescriptor(eParamID_GangMaster)->HasAttribute("paneld_readonly"));
    EXPECT_TRUE(GetDescriptor(eParamID_AlarmLUT)->HasAttribute("alarm"));
}

// Bounds and defaults travel as uint32_t even for signed parameters, so a signed one has to be
// cast back before its limits are read.
TEST(Descriptors, RangesDefaultsAndSecondTexts)
{
    ParamDescriptor* scene = GetDescriptor(eParamID_SceneNumber);
    EXPECT_EQ(scene->GetMin(), 0u); // 0: no scene number
    EXPECT_EQ(scene->GetMax(), 999u);
    EXPECT_EQ(scene->GetDefault(), 1u);
    ParamDescriptor* timing = GetDescriptor(static_cast<eParam_t>(0x06030500));
    EXPECT_EQ(static_cast<int32_t>(timing->GetMin()), -64);
    // -1 travels as 0xFFFFFFFF and the minimum -64 as 0xFFFFFFC0. Only a signed comparison puts -1
    // between -64 and a maximum below 100; compared unsigned, it would lie far above that maximum.
    EXPECT_TRUE(timing->IsInRange(static_cast<uint32_t>(-1)));
    EXPECT_FALSE(timing->IsInRange(100));
    EXPECT_EQ(GetDescriptor(eParamID_SystemName)->GetDefaultString(), "Recorder");
    EXPECT_EQ(GetDescriptor(eParamID_VideoInput)->GetEnumValue(8).GetAltText(), "YCC");
    EXPECT_EQ(GetDescriptor(eParamID_EncodeType)->GetEnumValue(1).GetAltText(), "HQ");
    EXPECT_EQ(GetDescriptor(eParamID_InputFormat)->GetEnumText(20), "1080p25");
    EXPECT_EQ(GetDescriptor(eParamID_InputFormat)->GetEnumText(59), "4096x2160PsF29.97");
    EXPECT_EQ(GetDescriptor(eParamID_MediaFormat)->GetEnumText(27), "1080p25");
    EXPECT_EQ(GetDescriptor(eParamID_RecordFormat)->GetEnumText(4), "1080i59.94");
    // The map is keyed by the numeric value, not by position. at() throws on a missing key, where
    // operator[] would insert an empty entry.
    auto map = GetDescriptor(eParamID_SelectedSlot)->GetEnumValueMap();
    EXPECT_EQ(map.at(1).GetText(), "S1");
}

// Descriptors are shared, mutable state: a change made through one pointer shows up in lookups by
// name and from other threads. The test has to put back what it changes.
TEST(Descriptors, AttributeChangesAreSeenByEveryReader)
{
    ParamDescriptor* d = GetDescriptor(eParamID_WiFiPassword);
    ASSERT_TRUE(d->HasAttribute("hidestring"));
    EXPECT_FALSE(d->HasAttribute("readonly"));
    d->AddAttribute("readonly");
    d->RemoveAttribute("hidestring");
    EXPECT_TRUE(GetDescriptor("WiFiPassword")->HasAttribute("readonly"));
    bool seenByOtherThread = false;
    // The join on the temporary thread finishes before the flag is read, so the captured local
    // needs no lock.
    std::thread([&] { seenByOtherThread = GetDescriptor(eParamID_WiFiPassword)->HasAttribute("readonly"); }).join();
    EXPECT_TRUE(seenByOtherThread);
    EXPECT_FALSE(d->HasAttribute("hidestring"));
    // Restores the starting attributes. Otherwise later tests in this process would see the
    // altered descriptor, and a repeated run would stop at the first assertion, which needs
    // "hidestring".
    d->RemoveAttribute("readonly");
    d->AddAttribute("hidestring");
}

// A relation name maps to a list of parameter and value pairs, here IntervalRecordEnable with
// value 0. A relation that the parameter lacks gives an empty list, not an error.
TEST(Descriptors, Relations)
{
    auto rel = GetDescriptor(eParamID_RecordIntervalTime)->GetRelations("disabled_by");
    // Must be an ASSERT, because the next lines index rel[0].
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].id, eParamID_IntervalRecordEnable);
    EXPECT_EQ(rel[0].value, 0u);
    EXPECT_TRUE(GetDescriptor(eParamID_RecordIntervalTime)->GetRelations("enabled_by").empty());
    EXPECT_EQ(GetDescriptor(eParamID_CustomClipName)->GetRelations("enabled_by").at(0).id, eParamID_CustomClipNameEnable);
}

// Each id in the configuration groups must have a descriptor. For the media groups only the first
// is examined, and it has to contain FormatMedia. An unknown group number such as -5 gives an
// empty list.
TEST(Groups, MenusListKnownParameters)
{
    std::vector<int> config = GetConfigParamGroups();
    std::vector<int> media = GetMediaParamGroups();
    ASSERT_FALSE(config.empty());
    // Guards the media.front() call below, which is undefined on an empty vector.
    ASSERT_FALSE(media.empty());
    for (int g : config) {
        EXPECT_FALSE(GetParamGroupName(g).empty());
        for (eParam_t id : GetParamGroup(g, true))
            EXPECT_NE(GetDescriptor(id), nullptr) << std::hex << id;
    }
    std::vector<eParam_t> first = GetParamGroup(media.front(), true);
    EXPECT_NE(std::find(first.begin(), first.end(), eParamID_FormatMedia), first.end());
    EXPECT_TRUE(GetParamGroup(-5, true).empty());
}

// The port variables take effect on the next call, with no reset in between. They are cleared
// first so that the caller's environment can't alter the defaults, and again at the end for later
// tests.
TEST(Uris, DefaultsEnvironmentAndUnknownTransport)
{
    ::unsetenv("ZEL_PARAMSTORE_PORT");
    ::unsetenv("ZEL_PARAMSTORE_EVENTS_PORT");
    // Each URI carries both ports: its own after the host and the other one in the query. A client
    // given either URI can therefore work out both addresses.
    EXPECT_EQ(GetConfigURI("udp"), "udp://127.0.0.1:43110/config?events=63110");
    EXPECT_EQ(GetEventsURI("udp"), "udp://127.0.0.1:63110/events?config=43110");
    ::setenv("ZEL_PARAMSTORE_PORT", "5000", 1);
    ::setenv("ZEL_PARAMSTORE_EVENTS_PORT", "junk", 1);
    // The two variables are handled independently: 5000 is taken, while "junk" is not a number and
    // leaves the events port at its default of 63110.
    EXPECT_EQ(GetConfigURI("udp"), "udp://127.0.0.1:5000/config?events=63110");
    EXPECT_EQ(GetConfigURI("tcp"), "");
    EXPECT_EQ(GetMappingConfig("tcp", true, false), nullptr);
    // The refused forms are an empty string, another host, port 0, another path and query, another
    // scheme, and a port above 65535. Connect answers each with null.
    for (const char* bad : {"", "udp://10.0.0.1:1/config?events=2", "udp://127.0.0.1:0/config?events=2", "udp://127.0.0.1:1/other?x=2",
                            "http://127.0.0.1:1/config?events=2", "udp://127.0.0.1:99999/config?events=2"})
        EXPECT_EQ(ConfigFactoryImpl::GetInstance().Connect(bad), nullptr) << bad;
    ::unsetenv("ZEL_PARAMSTORE_PORT");
    ::unsetenv("ZEL_PARAMSTORE_EVENTS_PORT");
}

// Smallest concrete model for these tests: both transfer hooks report success without moving any
// data, so what the tests observe comes from the base classes.
class Model : public CParam_ZPX
{
public:
    Model(eParam_t id, eParamType_t type) : CParam_ZPX(id, type) {}
    bool ReadValueFromConfig() override { return true; }
    bool WriteValueToConfig() override { return true; }
};

TEST(Models, BaseAccessorsAndDescriptor)
{
    Model m(eParamID_ClipName, eCParam_String);
    // Going through a CParam reference checks the accessors as code that knows only the base type
    // would use them.
    CParam& base = m;
    EXPECT_EQ(base.GetParamEnum(), eParamID_ClipName);
    EXPECT_EQ(base.GetParamID(), eParamID_ClipName);
    EXPECT_EQ(base.GetParamType(), eCParam_String);
    EXPECT_FALSE(base.ShowWhenDisabled());
    EXPECT_EQ(base.GetParamValue(), 0u);
    EXPECT_FALSE(base.IsDirty());
    EXPECT_EQ(base.GetParamDescriptor(), GetDescriptor(eParamID_ClipName));
    EXPECT_EQ(base.GetParamDescriptor(eParamID_TakeNumber), GetDescriptor(eParamID_TakeNumber));
    // Starts non-empty so that the check can tell a cleared result from an untouched one.
    std::string text = "x";
    m.GetParamValue(text); // no client: nothing to read
    EXPECT_EQ(text, "");
    // The static client pointer is shared by the models. It has to be null here for the read above
    // to count as a read without a client.
    EXPECT_EQ(CParam_ZPX::_pConfigAccess, nullptr);
}

// A mapper built without a configuration returns an id unchanged. StringValue::Create hands out
// one object for equal arguments, so equality can be tested by pointer.
TEST(Models, MapperAndStringValues)
{
    CParamMapper mapper(nullptr);
    EXPECT_EQ(mapper.MapParamID(eParamID_InputFormat), eParamID_InputFormat);
    StringValue* a = StringValue::Create(eParamID_SystemName, eCParam_String, "Recorder");
    StringValue* b = StringValue::Create(eParamID_SystemName, eCParam_String, "Recorder");
    EXPECT_EQ(a, b);
    std::string text;
    a->Get(text);
    EXPECT_EQ(text, "Recorder");
    // The text is part of the key: the same id and type with another text must give a different
    // object.
    EXPECT_NE(StringValue::Create(eParamID_SystemName, eCParam_String, "Other"), a);
}

// Checks what a listener gets when it overrides only the two ParamChanged overloads: DataChanged
// returns false, and the overload taking a ConfigEvent does nothing.
TEST(Events, ListenerDefaults)
{
    struct Listener : ConfigEventListener
    {
        std::string text;
        void ParamChanged(eParam_t, unsigned int, timeval) override {}
        void ParamChanged(eParam_t, std::string value, timeval) override { text = value; }
    } l;
    std::string bytes = "abc";
    EXPECT_FALSE(l.DataChanged(eParamID_AlarmLUT, bytes, timeval{}));
    ConfigEvent e;
    // The qualified name is needed because the overloads declared in Listener hide the base
    // overload that takes a ConfigEvent. It also bypasses virtual dispatch, so the base version
    // itself runs.
    l.ConfigEventListener::ParamChanged(e); // the default does nothing
    EXPECT_EQ(e.GetParamID(), eParamID_Invalid);
}

} // namespace
