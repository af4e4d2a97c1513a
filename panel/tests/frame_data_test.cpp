// Panel message data: constructors, equality, the type descriptors' encodings and subtypes, and the host's
// time_t width.
#include "alarmvector.h"
#include "calarmdisplaymessage.h"
#include "caudioleds.h"
#include "cbutton.h"
#include "ccliplist.h"
#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "cparamdisplaymessageoctets.h"
#include "cparamdisplaymessagestring.h"
#include "csetparaminteger.h"
#include "csetparamstring.h"
#include "recorderconfigmapperhelper.h"
#include "rtforwardadapter.h"

#include "paramstore/paramstore.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The descriptor is chosen by the static type T, so a derived message passed as its base would be
// written with the base's fields only. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; after a failure the caller still gets whatever was written.
template <class T> std::string encode(const T& value)
{
    std::string out;
    EXPECT_TRUE(RTTypeOf<T>::get().encode(&value, out)) << RTTypeOf<T>::get().name();
    return out;
}

struct EncodingRow
{
    const char* name;
    // A callable and not a finished string: the suite's values are built before a test body runs,
    // while the parameter names in the text need the descriptors that the body creates first.
    std::function<std::string()> encoded;
    // The whole text must match, separators included. The display message rows show _value as
    // signed 32 bits: 0xC0A80001 is 3232235521, and minus 4294967296 that gives -1062731775. A
    // vector encoded by itself has its elements joined by a comma and a space without outer
    // braces, so an empty one gives empty text.
    const char* expected;
};

// Found by googletest through the namespace of its argument. Without it a failing row would be
// shown as the raw bytes of the struct.
void PrintTo(const EncodingRow& row, std::ostream* os)
{
    *os << row.name;
}

class Encoding : public testing::TestWithParam<EncodingRow>
{
};

TEST_P(Encoding, FieldByFieldInOrderUnderTheirNames)
{
    CreateDescriptors();
    EXPECT_EQ(GetParam().encoded(), GetParam().expected);
}

// Lets a clip be written as one expression inside the rows. The time is a time_t all the way,
// because one row uses 4102444800, which is above 2147483647 and would not survive a signed 32-bit
// value.
CClip clip(const char* name, time_t when)
{
    CClip c;
    c._name = name;
    c._timestamp = when;
    return c;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, Encoding, testing::Values(
    EncodingRow{"SetParamIntegerFromACommand",
        [] { return encode(CSetParamInteger(eParamID_TransportCommand, eTransportCommand_Record)); },
        "{_param=TransportCommand, _value=3}"},
    EncodingRow{"SetParamString", [] { return encode(CSetParamString(eParamID_SystemName, "Studio A")); },
        "{_param=SystemName, _value=Studio A}"},
    EncodingRow{"GetParamStringDefault", [] { return encode(CGetParamString()); }, "{_param=0x00000000, _value=}"},
    EncodingRow{"ParamChangedNegative", [] { return encode(CParamChanged(eParamID_TransportState, -1)); },
        "{_param=TransportState, _value=-1}"},
    EncodingRow{"AlarmDisplayMessageBits", [] { return encode(CAlarmDisplayMessage(eParamID_SystemState, 0x80000001u)); },
        "{_param=SystemState, _value=-2147483647}"},
    EncodingRow{"AlarmStatus", [] { return encode(CAlarmStatus(eParamID_AlarmNoVideoInput, 1, "No video")); },
        "{_param=AlarmNoVideoInput, _value=1, _displayMessage=No video}"},
    EncodingRow{"AlarmVectorOfTwo", [] { return encode(AlarmVector{{eParamID_AlarmClipExists, 1, "a"}, {eParamID_AlarmLUT, 1}}); },
        "{_param=AlarmClipExists, _value=1, _displayMessage=a}, {_param=AlarmLUT, _value=1, _displayMessage=}"},
    EncodingRow{"EmptyAlarmVector", [] { return encode(AlarmVector{}); }, ""},
    EncodingRow{"EmptyClipList", [] { return encode(CClipList{}); }, ""},
    EncodingRow{"ClipPast2038", [] { return encode(clip("A001", time_t(4102444800))); }, "{_name=A001, _timestamp=4102444800}"},
    EncodingRow{"ClipList", [] { return encode(CClipList{clip("A", 1), clip("B", 2)}); },
        "{_name=A, _timestamp=1}, {_name=B, _timestamp=2}"},
    EncodingRow{"DisplayMessage", [] { return encode(CParamDisplayMessage(eParamID_ClipName, 7)); },
        "{_param=ClipName, _value=7, _blink=false}"},
    EncodingRow{"DisplayMessageOctetsBaseFieldsFirst",
        [] { return encode(CParamDisplayMessageOctets(eParamID_IPAddress, 0xC0A80001u, eActiveZone_2)); },
        "{_param=IPAddress, _value=-1062731775, _blink=false, _activeOctet=2}"},
    EncodingRow{"DisplayMessageString",
        [] { return encode(CParamDisplayMessageString(eParamID_SystemName, 0, "Rec", 2, true)); },
        "{_param=SystemName, _value=0, _blink=true, _stringValue=Rec, _activeCharacter=2}"},
    EncodingRow{"UnknownParamIsItsNumber", [] { return encode(static_cast<eParam_t>(0x12345678)); }, "0x12345678"},
    EncodingRow{"TransportStateUnsigned", [] { return encode(eTransportState_Record); }, "2"},
    EncodingRow{"ConfigStateEnumeration", [] { return encode(eConfigState_Media); }, "2"},
    EncodingRow{"UserMessageEnumeration", [] { return encode(eUserMessage_PressStop); }, "1"}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(MessageData, AlarmStatusEqualityComparesTheParameterOnly)
{
    // The values 1 and 5 and the texts differ, yet the two are equal. Comparing two alarms
    // therefore proves nothing about value or text, which need checks of their own, as on the
    // third line here.
    EXPECT_EQ(CAlarmStatus(eParamID_AlarmLUT, 1, "x"), CAlarmStatus(eParamID_AlarmLUT, 5, "y"));
    EXPECT_FALSE(CAlarmStatus(eParamID_AlarmLUT, 1) == CAlarmStatus(eParamID_AlarmClipExists, 1));
    // All 32 bits set must come back as 4294967295 and not as -1.
    EXPECT_EQ(CAlarmStatus(eParamID_AlarmLUT, 0xFFFFFFFFul).getValue(), 0xFFFFFFFFu);
}

TEST(MessageData, ConstructorsFillTheFieldsInOrder)
{
    // The fifth argument is left out, which must leave _blink false. The encoding row that passes
    // true shows that this last argument sets _blink, although the field is written before the
    // string.
    const CParamDisplayMessageString s(eParamID_SystemName, 4, "abc", 1);
    EXPECT_FALSE(s._blink);
    EXPECT_EQ(s._stringValue, "abc");
    EXPECT_EQ(s._activeCharacter, 1);
    EXPECT_FALSE(CParamDisplayMessage()._blink);
    EXPECT_EQ(CAlarmStatus()._displayMessage, "");
    EXPECT_EQ(CSetParamInteger(eParamID_TransportCommand, eTransportCommand_Stop)._value, 4);
}

TEST(MessageData, DisplayMessageSubtypesAreAcceptedWhereTheBaseIsNotTheReverse)
{
    // The relation runs from the derived type to its base, so a receiver declared for the base
    // message can be given either subtype.
    EXPECT_TRUE(RTType_CParamDisplayMessageString.isKindOf(RTType_CParamDisplayMessage));
    EXPECT_TRUE(RTType_CParamDisplayMessageOctets.isKindOf(RTType_CParamDisplayMessage));
    EXPECT_FALSE(RTType_CParamDisplayMessage.isKindOf(RTType_CParamDisplayMessageString));
    // Sharing a base does not make two subtypes interchangeable.
    EXPECT_FALSE(RTType_CParamDisplayMessageOctets.isKindOf(RTType_CParamDisplayMessageString));
}

TEST(MessageData, DescriptorsCopyAndDestroyThroughTheRuntime)
{
    // Raw bytes with the size and alignment of the vector but no object in them, so copy() has to
    // construct one and cannot assign to an existing one.
    alignas(AlarmVector) unsigned char place[sizeof(AlarmVector)];
    const AlarmVector source {{eParamID_AlarmLUT, 1, "LUT"}};
    RTType_AlarmVector.copy(place, &source);
    auto* copy = reinterpret_cast<AlarmVector*>(place);
    // Fatal on failure, because the next line reads element 0.
    ASSERT_EQ(copy->size(), 1u);
    EXPECT_EQ((*copy)[0]._displayMessage, "LUT");
    // A byte array runs no destructor for what was built in it, so the copy is ended by hand;
    // otherwise the memory its vector holds would leak. The pointer must not be used after this.
    RTType_AlarmVector.destroy(copy);
    EXPECT_FALSE(RTType_CParamDisplayMessage.decode(place, "{}")) << "payloads are never read back from text";
}

TEST(MessageData, PlainDescriptorSizesFollowTheHost)
{
    struct Row
    {
        // A reference, so that the descriptor itself is asked for its size and its name.
        const RTTypeDescriptor& type;
        std::size_t size;
    };
    // The integers and enumerations must be 4 bytes whatever the host is. Only the time and
    // pointer rows take their size from the compiler, which on 64-bit Linux gives 8 for both.
    for (const Row& row : {Row {RTType_int32_t, 4}, Row {RTType_uint32_t, 4}, Row {RTType_eParam_t, 4},
             Row {RTType_eTransportState_t, 4}, Row {RTType_eActiveZone_t, 4},
             Row {RTType_eUserMessageType, 4}, Row {RTType_eButtonIndex_t, 4}, Row {RTType_eConfigState_t, 4},
             Row {RTType_time_t, sizeof(time_t)}, Row {RTType_pointer, sizeof(void*)}})
        EXPECT_EQ(row.type.size(), row.size) << row.type.name();
    // Field 1 is _timestamp, as the clip rows show. It must point at the time_t descriptor, since
    // a 4-byte type would read only part of the field on a host with a wider time_t.
    EXPECT_EQ(RTType_CClip.fields()[1].type, &RTType_time_t);
}

TEST(MessageData, ModelAttributeTypesHaveDescriptors)
{
    RTForwardAdapter adapter;
    // The count is set by hand to match the two signals. The second map is left alone to show how
    // an untouched one is written: 0 and empty braces.
    adapter._map1.numSignals = 2;
    adapter._map1.signals = {0, 5};
    std::string out;
    EXPECT_TRUE(RTType_RTForwardAdapter.encode(&adapter, out));
    EXPECT_EQ(out, "{_map1={numSignals=2, signals={0, 5}}, _map2={numSignals=0, signals={}}}");
    RecorderConfigMapperHelper helper;
    // This form returns the text, where the one above fills a string and returns success. With no
    // fields to write, only the braces remain.
    EXPECT_EQ(RTType_RecorderConfigMapperHelper.encode(&helper), "{}");

    // The panel hardware classes held by the key-scan and lamp capsules.
    EXPECT_STREQ(RTType_CButton.name(), "CButton");
    EXPECT_EQ(RTType_CButton.size(), sizeof(CButton));
    alignas(CButton) unsigned char place[sizeof(CButton)];
    RTType_CButton.init(place); // an unbound button: no hardware
    // Compared with a default-constructed button instead of a number, so the check holds whatever
    // id an unbound button has.
    EXPECT_EQ(reinterpret_cast<CButton*>(place)->id(), CButton().id());
    EXPECT_EQ(RTType_CButton.encode(place), "{}");
    RTType_CButton.destroy(place);
    EXPECT_STREQ(RTType_CAudioLEDs.name(), "CAudioLEDs");
    EXPECT_EQ(RTType_CAudioLEDs.size(), sizeof(CAudioLEDs));
    EXPECT_EQ(RTType_CAudioLEDs.fieldCount(), 0u);
    EXPECT_STREQ(RTType_CTeskButtonsAdapter.name(), "CTeskButtonsAdapter");
    // Fatal on failure, because fields 0 and 1 are read below.
    ASSERT_EQ(RTType_CTeskButtonsAdapter.fieldCount(), 2u);
    EXPECT_STREQ(RTType_CTeskButtonsAdapter.fields()[0].name, "_statusButton");
    EXPECT_EQ(RTType_CTeskButtonsAdapter.fields()[0].type, &RTType_CButton);
    EXPECT_STREQ(RTType_CTeskButtonsAdapter.fields()[1].name, "_previous_closed_switches");
    EXPECT_STREQ(RTType_CTeskButtonsAdapter.fields()[1].type->name(), "RTushort");
}

} // namespace
