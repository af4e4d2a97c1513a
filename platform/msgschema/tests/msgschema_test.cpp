// Round trips of the message schema and the wire facts peers rely on.
#include <gtest/gtest.h>

#include "msgschema/alarms.pb.h"
#include "msgschema/config.pb.h"
#include "msgschema/grv4tandemrecord.pb.h"

namespace tr = zel::grv4tandemrecord;

TEST(MsgSchema, DataFileRoundTrip)
{
    zel::config::DataFile f;
    f.set_path("/usr/local/share/luts/a.lut");
    // With only the path set, the encoding begins with that field's tag, (1 << 3) | 2 = 0x0a, so
    // the first byte pins the field number as well as the wire type.
    std::string bytes = f.SerializeAsString();
    zel::config::DataFile g;
    ASSERT_TRUE(g.ParseFromString(bytes));
    EXPECT_EQ(g.path(), "/usr/local/share/luts/a.lut");
    // Field 1, length-delimited.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x0a);
}

TEST(MsgSchema, EmptyAlarmIsClear)
{
    zel::alarms::Alarm a;
    // Zero bytes are a valid encoding of a message with no required fields, so parsing succeeds
    // and the getters return defaults.
    ASSERT_TRUE(a.ParseFromString(""));
    EXPECT_EQ(a.state(), zel::alarms::Alarm::CLEAR);
    EXPECT_EQ(a.errors_size(), 0);
    EXPECT_NE(zel::alarms::Alarm::WARNING, zel::alarms::Alarm::ERROR);
    // Enums travel as their numbers, so renumbering INFO would change what peers read even though
    // both sides still compile.
    EXPECT_EQ(static_cast<int>(zel::alarms::Alarm::INFO), 2);
}

TEST(MsgSchema, AlarmRoundTrip)
{
    zel::alarms::Alarm a;
    a.set_state(zel::alarms::Alarm::SET);
    a.set_severity(zel::alarms::Alarm_Severity_ERROR);
    a.add_errors()->set_text("Clip exists");
    zel::alarms::Alarm b;
    ASSERT_TRUE(b.ParseFromString(a.SerializeAsString()));
    EXPECT_EQ(b.state(), zel::alarms::Alarm::SET);
    EXPECT_EQ(b.severity(), zel::alarms::Alarm::ERROR);
    // Fatal on a mismatch, because errors(0) below needs an element to exist.
    ASSERT_EQ(b.errors_size(), 1);
    EXPECT_TRUE(b.errors(0).has_text());
    EXPECT_EQ(b.errors(0).text(), "Clip exists");
}

TEST(MsgSchema, GarbageDoesNotParseAsAlarm)
{
    zel::alarms::Alarm a;
    // Each 0xff has the varint continuation bit set, so the first tag is still unfinished when the
    // input ends.
    EXPECT_FALSE(a.ParseFromString(std::string("\xff\xff\xff\xff", 4)));
}

TEST(MsgSchema, TandemRecordExtensions)
{
    tr::BaseMessage m;
    // Creates the extension inside m and marks it present; m keeps ownership of the returned
    // pointer.
    tr::NewFrameMessage* f = m.MutableExtension(tr::new_frame);
    f->set_sequence_number(7);
    f->set_clip_name("A001");
    f->set_frame_number(1234);
    f->set_audio_tail_dma_length(99);
    std::string bytes = m.SerializeAsString();

    tr::BaseMessage r;
    ASSERT_TRUE(r.ParseFromString(bytes));
    EXPECT_FALSE(r.HasExtension(tr::start_clip));
    EXPECT_FALSE(r.HasExtension(tr::end_clip));
    // Must hold before the getter, which returns a default instance for an absent extension.
    ASSERT_TRUE(r.HasExtension(tr::new_frame));
    const tr::NewFrameMessage& g = r.GetExtension(tr::new_frame);
    EXPECT_EQ(g.sequence_number(), 7u);
    EXPECT_EQ(g.clip_name(), "A001");
    EXPECT_EQ(g.frame_number(), 1234u);
    EXPECT_EQ(g.audio_tail_dma_length(), 99u);
    // The envelope's only field is extension 103, length-delimited: tag (103 << 3) | 2 as a varint.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xba);
    // The tag is 826: its low seven bits, 0x3a, plus the continuation bit give 0xba, and 826 >> 7
    // leaves 0x06.
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x06);
}

TEST(MsgSchema, SystemInfoRequestAndResponse)
{
    tr::BaseMessage req;
    req.MutableExtension(tr::system_info_request)->set_sequence_number(41);
    tr::BaseMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(req.SerializeAsString()));
    ASSERT_TRUE(parsed.HasExtension(tr::system_info_request));
    EXPECT_EQ(parsed.GetExtension(tr::system_info_request).sequence_number(), 41u);

    tr::BaseMessage resp;
    tr::SystemInfoResponseMessage* r = resp.MutableExtension(tr::system_info_response);
    r->set_sequence_number(41);
    r->set_system_name("Recorder");
    // Setting an empty string still records presence, which has to survive the round trip.
    r->set_ip_address("");
    // Parsing clears the message first, so reusing it leaves nothing of the request behind.
    ASSERT_TRUE(parsed.ParseFromString(resp.SerializeAsString()));
    EXPECT_EQ(parsed.GetExtension(tr::system_info_response).system_name(), "Recorder");
    EXPECT_TRUE(parsed.GetExtension(tr::system_info_response).has_ip_address());
}
