// Ancillary packets: parsing, building and the extractor's buffer layout.
#include "grv4ancillary.h"

#include <algorithm>

namespace {

// makePacket and the ATC constructor share this DID and SDID pair, so a timecode packet built here
// parses back as the same class. Changing one side alone would break the round trip.
constexpr uint8_t kAtcDid = 0x60;
constexpr uint8_t kAtcSdid = 0x60;
// Both frame status classes use this DID; the SDID, 0x4D or 0x51, tells them apart.
constexpr uint8_t kStatusDid = 0x52;

// Picks the class from the identifier pair before any payload is read, so the virtual ParsePayload
// call that follows reaches the right decoder. An unlisted pair becomes a plain packet that keeps
// its DID and SDID.
std::unique_ptr<GRV4AncillaryData> makePacket(uint8_t did, uint8_t sdid)
{
    if (did == kAtcDid && sdid == kAtcSdid)
        return std::make_unique<GRV4AncillaryData_Timecode_ATC>();
    if (did == kStatusDid && sdid == 0x4D)
        return std::make_unique<GRV4AncillaryData_FrameStatusInfo524D>();
    if (did == kStatusDid && sdid == 0x51)
        return std::make_unique<GRV4AncillaryData_FrameStatusInfo5251>();
    return std::make_unique<GRV4AncillaryData>(did, sdid);
}

} // namespace

// ---- GRV4AncillaryData

GRV4AncillaryData::GRV4AncillaryData() = default;

GRV4AncillaryData::GRV4AncillaryData(uint8_t did, uint8_t sdid) : _did(did), _sdid(sdid) {}

GRV4AncillaryData::~GRV4AncillaryData() = default;

// The line must fit the two bytes Serialize writes for it, and 0 is kept out because the parser
// takes a zero line as the end of the buffer. A refused location leaves the old one in place.
int GRV4AncillaryData::SetLocation(const GRV4AncillaryLocation& location)
{
    if (location.line < 1 || location.line > 0xFFFF)
        return GRV4_Status_BadArgument;
    _location = location;
    return GRV4_Status_Success;
}

// The size limit comes from the buffer layout, where the data count is one byte. Null with size 0
// is accepted and empties the payload.
int GRV4AncillaryData::SetPayload(const uint8_t* data, unsigned size)
{
    if ((!data && size) || size > 255)
        return GRV4_Status_BadArgument;
    _payload.assign(data, data + size);
    return GRV4_Status_Success;
}

// AddAncillaryData copies packets through this call, so a subclass has to override it; otherwise
// the copy would be cut down to this base class and lose its own fields.
std::unique_ptr<GRV4AncillaryData> GRV4AncillaryData::Clone() const
{
    return std::make_unique<GRV4AncillaryData>(*this);
}

// ---- ATC

GRV4AncillaryData_Timecode_ATC::GRV4AncillaryData_Timecode_ATC() : GRV4AncillaryData(kAtcDid, kAtcSdid) {}

// Stores the byte only. Its bits reach the packet when GeneratePayload spreads them over payload
// bytes 0 to 7.
int GRV4AncillaryData_Timecode_ATC::SetDBB1(uint8_t dbb1)
{
    _dbb1 = dbb1;
    return GRV4_Status_Success;
}

// As with DBB1, but the bits go to payload bytes 8 to 15.
int GRV4AncillaryData_Timecode_ATC::SetDBB2(uint8_t dbb2)
{
    _dbb2 = dbb2;
    return GRV4_Status_Success;
}

// Hands back the raw DBB1 byte without mapping it to a list of known types.
int GRV4AncillaryData_Timecode_ATC::GetDBB1PayloadType(uint8_t& type) const
{
    type = _dbb1;
    return GRV4_Status_Success;
}

int GRV4AncillaryData_Timecode_ATC::GetDBB1PayloadType(int& type) const
{
    type = _dbb1;
    return GRV4_Status_Success;
}

// Time nibbles sit in the even nibbles of the two words (type-2 order): n 0-3 in word 1, 4-7 in word 2.
namespace {

// The step is 8 bits because a user nibble sits between two time nibbles. For n = 5 the second
// word is shifted by 8, giving its bits 8 to 11.
uint32_t timeNibble(uint32_t w1, uint32_t w2, int n)
{
    return ((n < 4 ? w1 : w2) >> (8 * (n % 4))) & 0xF;
}

// Clears the four target bits before setting them, and masks the value so that an oversized one
// cannot spill into the user nibble above.
void setTimeNibble(uint32_t& w1, uint32_t& w2, int n, uint32_t value)
{
    uint32_t& word = n < 4 ? w1 : w2;
    const int shift = 8 * (n % 4);
    word = (word & ~(0xFu << shift)) | ((value & 0xF) << shift);
}

// The extra 4 selects the odd nibbles: n = 2 reads bits 20 to 23 of the first word.
uint32_t userNibble(uint32_t w1, uint32_t w2, int n)
{
    return ((n < 4 ? w1 : w2) >> (8 * (n % 4) + 4)) & 0xF;
}

void setUserNibble(uint32_t& w1, uint32_t& w2, int n, uint32_t value)
{
    uint32_t& word = n < 4 ? w1 : w2;
    const int shift = 8 * (n % 4) + 4;
    word = (word & ~(0xFu << shift)) | ((value & 0xF) << shift);
}

} // namespace

// Checks each digit alone, not the time they form, so 29 hours passes. Nothing is written unless
// every digit passes. With both words at zero, 12:34:56:07 gives 0x05060007 in word 1 and
// 0x01020304 in word 2.
int GRV4AncillaryData_Timecode_ATC::SetTimeDigits(uint8_t hoursTens, uint8_t hoursUnits, uint8_t minutesTens,
                                                  uint8_t minutesUnits, uint8_t secondsTens, uint8_t secondsUnits,
                                                  uint8_t framesTens, uint8_t framesUnits)
{
    if (hoursTens > 2 || minutesTens > 5 || secondsTens > 5 || framesTens > 3 || hoursUnits > 9 ||
        minutesUnits > 9 || secondsUnits > 9 || framesUnits > 9)
        return GRV4_Status_BadArgument;
    // Keep the flag bits that share the tens nibbles.
    setTimeNibble(_word1, _word2, 0, framesUnits);
    // Frame tens need two bits, so the upper two are carried over. Bit 2 of this nibble is the
    // drop-frame flag, which setting a new time must not clear.
    setTimeNibble(_word1, _word2, 1, (timeNibble(_word1, _word2, 1) & 0xC) | framesTens);
    setTimeNibble(_word1, _word2, 2, secondsUnits);
    // Seconds tens go up to 5 and take three bits, which leaves one flag bit to keep.
    setTimeNibble(_word1, _word2, 3, (timeNibble(_word1, _word2, 3) & 0x8) | secondsTens);
    setTimeNibble(_word1, _word2, 4, minutesUnits);
    setTimeNibble(_word1, _word2, 5, (timeNibble(_word1, _word2, 5) & 0x8) | minutesTens);
    setTimeNibble(_word1, _word2, 6, hoursUnits);
    // Hours tens stop at 2, so two bits are enough and the upper two are kept.
    setTimeNibble(_word1, _word2, 7, (timeNibble(_word1, _word2, 7) & 0xC) | hoursTens);
    return GRV4_Status_Success;
}

// The masks strip the flag bits from the tens digits. Values are not range checked, so a parsed
// packet with 0xF in a units nibble yields 15.
int GRV4AncillaryData_Timecode_ATC::GetTimeDigits(uint8_t& hoursTens, uint8_t& hoursUnits, uint8_t& minutesTens,
                                                  uint8_t& minutesUnits, uint8_t& secondsTens,
                                                  uint8_t& secondsUnits, uint8_t& framesTens,
                                                  uint8_t& framesUnits) const
{
    framesUnits = timeNibble(_word1, _word2, 0);
    framesTens = timeNibble(_word1, _word2, 1) & 0x3;
    secondsUnits = timeNibble(_word1, _word2, 2);
    secondsTens = timeNibble(_word1, _word2, 3) & 0x7;
    minutesUnits = timeNibble(_word1, _word2, 4);
    minutesTens = timeNibble(_word1, _word2, 5) & 0x7;
    hoursUnits = timeNibble(_word1, _word2, 6);
    hoursTens = timeNibble(_word1, _word2, 7) & 0x3;
    return GRV4_Status_Success;
}

// Format 0 is the one layout supported. The flag is bit 2 of time nibble 1, which is bit 10 of
// word 1; the rest of the nibble, including the frame tens, is written back unchanged.
int GRV4AncillaryData_Timecode_ATC::SetDropFrameFlag(bool dropFrame, int format)
{
    if (format != 0)
        return GRV4_Status_BadArgument;
    const uint32_t nibble = timeNibble(_word1, _word2, 1);
    setTimeNibble(_word1, _word2, 1, dropFrame ? nibble | 0x4 : nibble & ~0x4u);
    return GRV4_Status_Success;
}

int GRV4AncillaryData_Timecode_ATC::GetDropFrameFlag(bool& dropFrame, int format) const
{
    if (format != 0)
        return GRV4_Status_BadArgument;
    dropFrame = timeNibble(_word1, _word2, 1) & 0x4;
    return GRV4_Status_Success;
}

int GRV4AncillaryData_Timecode_ATC::SetBinaryGroups(uint8_t bg7, uint8_t bg6, uint8_t bg5, uint8_t bg4, uint8_t bg3,
                                                    uint8_t bg2, uint8_t bg1, uint8_t bg0)
{
    // Parameters run from group 7 down to 0, so the array turns them round to make the index match
    // the user nibble number. setUserNibble cuts each group to four bits.
    const uint8_t groups[8] = {bg0, bg1, bg2, bg3, bg4, bg5, bg6, bg7};
    for (int n = 0; n < 8; ++n)
        setUserNibble(_word1, _word2, n, groups[n]);
    return GRV4_Status_Success;
}

int GRV4AncillaryData_Timecode_ATC::GetBinaryGroups(uint8_t& bg7, uint8_t& bg6, uint8_t& bg5, uint8_t& bg4,
                                                    uint8_t& bg3, uint8_t& bg2, uint8_t& bg1, uint8_t& bg0) const
{
    // Same reversal as in SetBinaryGroups, with pointers so the loop can write straight to the
    // caller's variables.
    uint8_t* groups[8] = {&bg0, &bg1, &bg2, &bg3, &bg4, &bg5, &bg6, &bg7};
    for (int n = 0; n < 8; ++n)
        *groups[n] = static_cast<uint8_t>(userNibble(_word1, _word2, n));
    return GRV4_Status_Success;
}

// Spreads the 64 timecode bits over 16 bytes, four per byte in the high nibble, lowest first. Even
// bytes therefore carry time nibbles and odd bytes user nibbles. Bit 3 holds one DBB bit, and the
// low three bits stay 0. A nibble of 7 with its DBB bit set gives 0x78.
int GRV4AncillaryData_Timecode_ATC::GeneratePayload()
{
    _payload.assign(16, 0);
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t bits = static_cast<uint64_t>(_word2) << 32 | _word1;
    for (int n = 0; n < 16; ++n) {
        const uint8_t nibble = static_cast<uint8_t>(bits >> (4 * n) & 0xF);
        const uint8_t dbb = n < 8 ? (_dbb1 >> n & 1) : (_dbb2 >> (n - 8) & 1);
        _payload[n] = static_cast<uint8_t>(nibble << 4 | dbb << 3);
    }
    return GRV4_Status_Success;
}

// Reverses GeneratePayload. A payload under 16 bytes is refused before any field changes; bytes
// past the sixteenth and the low three bits of each byte are ignored.
int GRV4AncillaryData_Timecode_ATC::ParsePayload()
{
    if (_payload.size() < 16)
        return GRV4_Status_BadArgument;
    uint64_t bits = 0;
    // The loop ORs bits in, so values left from an earlier parse must go first.
    _dbb1 = _dbb2 = 0;
    for (int n = 0; n < 16; ++n) {
        // Widened before shifting because the last nibble moves up by 60 bits.
        bits |= static_cast<uint64_t>(_payload[n] >> 4) << (4 * n);
        const uint8_t dbb = _payload[n] >> 3 & 1;
        if (n < 8)
            _dbb1 |= dbb << n;
        else
            _dbb2 |= dbb << (n - 8);
    }
    _word1 = static_cast<uint32_t>(bits);
    _word2 = static_cast<uint32_t>(bits >> 32);
    return GRV4_Status_Success;
}

std::unique_ptr<GRV4AncillaryData> GRV4AncillaryData_Timecode_ATC::Clone() const
{
    return std::make_unique<GRV4AncillaryData_Timecode_ATC>(*this);
}

// ---- frame status

GRV4AncillaryData_FrameStatusInfo524D::GRV4AncillaryData_FrameStatusInfo524D() : GRV4AncillaryData(kStatusDid, 0x4D) {}

// Bit 0 of the first byte is the flag; an empty payload counts as not recording.
bool GRV4AncillaryData_FrameStatusInfo524D::IsRecording() const
{
    return !_payload.empty() && (_payload[0] & 1);
}

std::unique_ptr<GRV4AncillaryData> GRV4AncillaryData_FrameStatusInfo524D::Clone() const
{
    return std::make_unique<GRV4AncillaryData_FrameStatusInfo524D>(*this);
}

GRV4AncillaryData_FrameStatusInfo5251::GRV4AncillaryData_FrameStatusInfo5251() : GRV4AncillaryData(kStatusDid, 0x51) {}

bool GRV4AncillaryData_FrameStatusInfo5251::IsRecording() const
{
    return !_payload.empty() && (_payload[0] & 1);
}

// Uses bit 1, independent of the recording bit: a first byte of 0x02 means valid but not
// recording.
bool GRV4AncillaryData_FrameStatusInfo5251::IsValidFrame() const
{
    return !_payload.empty() && (_payload[0] & 2);
}

std::unique_ptr<GRV4AncillaryData> GRV4AncillaryData_FrameStatusInfo5251::Clone() const
{
    return std::make_unique<GRV4AncillaryData_FrameStatusInfo5251>(*this);
}

// ---- GRV4AncillaryList

GRV4AncillaryList::GRV4AncillaryList() = default;
GRV4AncillaryList::~GRV4AncillaryList() = default;

// Appends a copy, so a buffer may arrive in several pieces. Nothing is checked until
// ParseAllAncillaryData runs.
int GRV4AncillaryList::AddReceivedAncillaryData(const void* data, unsigned size)
{
    if (!data && size)
        return GRV4_Status_BadArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    _received.insert(_received.end(), bytes, bytes + size);
    return GRV4_Status_Success;
}

// Walks the records in _received and adds a packet for each. A malformed record stops the walk
// with Failure; packets read before it stay in the list and the bytes stay buffered until Clear.
int GRV4AncillaryList::ParseAllAncillaryData()
{
    size_t pos = 0;
    const size_t size = _received.size();
    while (pos + 2 <= size) {
        const int line = _received[pos] << 8 | _received[pos + 1];
        // A zero line is the end marker Serialize writes. Whatever follows it is dropped when the
        // buffer is cleared.
        if (line == 0)
            break;
        // line, flag (3), DID, SDID, DC, data, checksum
        if (pos + 8 > size || _received[pos + 2] != 0x00 || _received[pos + 3] != 0xFF || _received[pos + 4] != 0xFF)
            return GRV4_Status_Failure;
        const uint8_t did = _received[pos + 5];
        const uint8_t sdid = _received[pos + 6];
        const uint8_t count = _received[pos + 7];
        // A record takes eight header bytes, the data and one checksum byte, so an ATC record with
        // 16 data bytes is 25 long.
        if (pos + 9 + count > size)
            return GRV4_Status_Failure;
        // The checksum is the low byte of DID + SDID + count + data. For an ATC packet with 16
        // zero bytes that is 0x60 + 0x60 + 0x10 = 0xD0.
        unsigned sum = did + sdid + count;
        for (unsigned i = 0; i < count; ++i)
            sum += _received[pos + 8 + i];
        if ((sum & 0xFF) != _received[pos + 8 + count])
            return GRV4_Status_Failure;
        auto packet = makePacket(did, sdid);
        packet->SetLocation(GRV4AncillaryLocation(0, 1, 1, line));
        // With a count of 0 this address is still inside the buffer, because the checksum byte
        // sits there.
        packet->SetPayload(&_received[pos + 8], count);
        if (packet->ParsePayload() < 1)
            return GRV4_Status_Failure;
        // The raw pointer is taken before the move empties packet. It stays good when _packets
        // grows, as only the owning pointers are moved, not the objects.
        _view.push_back(packet.get());
        _packets.push_back(std::move(packet));
        pos += 9 + count;
    }
    _received.clear();
    return GRV4_Status_Success2;
}

// Works on a copy, so the caller keeps its packet and later changes to it have no effect here. The
// payload is generated on the copy, and a failure there adds nothing.
int GRV4AncillaryList::AddAncillaryData(const GRV4AncillaryData& packet)
{
    auto copy = packet.Clone();
    if (int status = copy->GeneratePayload(); status < 1)
        return status;
    _view.push_back(copy.get());
    _packets.push_back(std::move(copy));
    return GRV4_Status_Success;
}

int GRV4AncillaryList::SortByLocation()
{
    // A stable sort keeps packets on the same line in the order they were added.
    std::stable_sort(_packets.begin(), _packets.end(), [](const auto& a, const auto& b) {
        return a->GetLocation().line < b->GetLocation().line;
    });
    // _view must list the packets in the same order as _packets, since the transmit buffer is
    // written from it.
    _view.clear();
    for (const auto& packet : _packets)
        _view.push_back(packet.get());
    return GRV4_Status_Success;
}

// Serializes first and compares sizes afterwards, so a buffer that is too small is left untouched
// and used is not set. An empty list still needs two bytes for the end marker.
int GRV4AncillaryList::GetTransmitDataField1(void* buffer, unsigned size, unsigned& used) const
{
    std::vector<const GRV4AncillaryData*> packets(_view.begin(), _view.end());
    const std::vector<uint8_t> bytes = Serialize(packets);
    if (!buffer || bytes.size() > size)
        return GRV4_Status_BadArgument;
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(buffer));
    used = static_cast<unsigned>(bytes.size());
    return GRV4_Status_Success;
}

// Destroys the packets, so pointers taken from _view must not be used afterwards.
void GRV4AncillaryList::Clear()
{
    _received.clear();
    _packets.clear();
    _view.clear();
}

std::vector<uint8_t> GRV4AncillaryList::Serialize(const std::vector<const GRV4AncillaryData*>& packets)
{
    std::vector<uint8_t> out;
    for (const GRV4AncillaryData* packet : packets) {
        const auto& payload = packet->GetPayload();
        const int line = packet->GetLocation().line;
        out.push_back(static_cast<uint8_t>(line >> 8));
        out.push_back(static_cast<uint8_t>(line));
        out.insert(out.end(), {0x00, 0xFF, 0xFF, packet->GetDID(), packet->GetSDID(),
                               static_cast<uint8_t>(payload.size())});
        unsigned sum = packet->GetDID() + packet->GetSDID() + static_cast<unsigned>(payload.size());
        for (uint8_t b : payload) {
            out.push_back(b);
            sum += b;
        }
        out.push_back(static_cast<uint8_t>(sum));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}
