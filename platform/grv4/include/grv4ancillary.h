// Ancillary data packets (SMPTE 291) as the extractor delivers them and the inserter takes them.
//
// Buffer layout, one packet after the other: line (2 bytes, big-endian), the ancillary data flag
// 0x00 0xFF 0xFF, DID, SDID, data count DC, DC user data words (8-bit), checksum (low 8 bits of the sum of
// DID, SDID, DC and the user data words). A line of 0 ends the list.
#pragma once

#include "grv4types.h"

#include <cstdint>
#include <memory>
#include <vector>

// Where a packet is carried: link, data stream (1 luma), space (1 VANC, 2 HANC), line.
struct GRV4AncillaryLocation
{
    GRV4AncillaryLocation(int linkValue = 0, int streamValue = 1, int spaceValue = 1, int lineValue = 9)
        : link(linkValue), stream(streamValue), space(spaceValue), line(lineValue)
    {
    }
    int link;
    int stream;
    int space;
    int line;
};

class GRV4AncillaryData
{
public:
    // Packet kinds GetAncillaryDataType reports. They live in this class because the packet classes
    // carry the same names: GRV4AncillaryData::GRV4AncillaryData_Timecode_ATC is the kind (2),
    // GRV4AncillaryData_Timecode_ATC the class.
    enum Kind : int {
        GRV4AncillaryData_Unknown = 0,
        GRV4AncillaryData_Generic = 1,
        GRV4AncillaryData_Timecode_ATC = 2,
        GRV4AncillaryData_FrameStatusInfo524D = 9,
        GRV4AncillaryData_FrameStatusInfo5251 = 10,
    };

    GRV4AncillaryData();
    GRV4AncillaryData(uint8_t did, uint8_t sdid);
    virtual ~GRV4AncillaryData();

    virtual int GetAncillaryDataType() const { return GRV4AncillaryData_Generic; }
    uint8_t GetDID() const { return _did; }
    uint8_t GetSDID() const { return _sdid; }
    int SetLocation(const GRV4AncillaryLocation& location);
    const GRV4AncillaryLocation& GetLocation() const { return _location; }
    const std::vector<uint8_t>& GetPayload() const { return _payload; }
    int SetPayload(const uint8_t* data, unsigned size);
    // Builds the user data words from the packet's fields (a generic packet keeps its payload).
    virtual int GeneratePayload() { return GRV4_Status_Success; }
    // Reads the packet's fields from its user data words.
    virtual int ParsePayload() { return GRV4_Status_Success; }
    virtual std::unique_ptr<GRV4AncillaryData> Clone() const;

protected:
    uint8_t _did = 0;
    uint8_t _sdid = 0;
    GRV4AncillaryLocation _location;
    std::vector<uint8_t> _payload;
};

// Ancillary timecode (SMPTE 12M-2, DID 0x60 SDID 0x60): 16 user data words; word n carries nibble n of
// the timecode's 64 bits (bits 4-7) in the order of the type-2 packing and one DBB bit (bit 3): words
// 0-7 DBB1 (payload type: 0 LTC, 1 VITC1, 2 VITC2), words 8-15 DBB2.
class GRV4AncillaryData_Timecode_ATC : public GRV4AncillaryData
{
public:
    GRV4AncillaryData_Timecode_ATC();
    int GetAncillaryDataType() const override { return Kind::GRV4AncillaryData_Timecode_ATC; }

    int SetDBB1(uint8_t dbb1);
    int SetDBB2(uint8_t dbb2);
    int GetDBB1PayloadType(uint8_t& type) const;
    int GetDBB1PayloadType(int& type) const;
    // Hours tens and units, minutes tens and units, seconds tens and units, frames tens and units.
    int SetTimeDigits(uint8_t hoursTens, uint8_t hoursUnits, uint8_t minutesTens, uint8_t minutesUnits,
                      uint8_t secondsTens, uint8_t secondsUnits, uint8_t framesTens, uint8_t framesUnits);
    int GetTimeDigits(uint8_t& hoursTens, uint8_t& hoursUnits, uint8_t& minutesTens, uint8_t& minutesUnits,
                      uint8_t& secondsTens, uint8_t& secondsUnits, uint8_t& framesTens,
                      uint8_t& framesUnits) const;
    // Drop-frame flag; `format` 0 is the 30-frame family (bit 10 of the timecode).
    int SetDropFrameFlag(bool dropFrame, int format);
    int GetDropFrameFlag(bool& dropFrame, int format) const;
    // Eight binary groups; the first argument is group 8 (bg[7]), the last group 1 (bg[0]).
    int SetBinaryGroups(uint8_t bg7, uint8_t bg6, uint8_t bg5, uint8_t bg4, uint8_t bg3, uint8_t bg2, uint8_t bg1,
                        uint8_t bg0);
    int GetBinaryGroups(uint8_t& bg7, uint8_t& bg6, uint8_t& bg5, uint8_t& bg4, uint8_t& bg3, uint8_t& bg2,
                        uint8_t& bg1, uint8_t& bg0) const;
    // The two type-2 packed words the packet carries.
    void SetWords(uint32_t word1, uint32_t word2) { _word1 = word1, _word2 = word2; }
    uint32_t GetWord1() const { return _word1; }
    uint32_t GetWord2() const { return _word2; }

    int GeneratePayload() override;
    int ParsePayload() override;
    std::unique_ptr<GRV4AncillaryData> Clone() const override;

private:
    uint32_t _word1 = 0;
    uint32_t _word2 = 0;
    uint8_t _dbb1 = 0;
    uint8_t _dbb2 = 0;
};

// Camera frame status, DID 0x52 SDID 0x4D: user data word 0 bit 0 = the camera records.
class GRV4AncillaryData_FrameStatusInfo524D : public GRV4AncillaryData
{
public:
    GRV4AncillaryData_FrameStatusInfo524D();
    int GetAncillaryDataType() const override { return Kind::GRV4AncillaryData_FrameStatusInfo524D; }
    bool IsRecording() const;
    std::unique_ptr<GRV4AncillaryData> Clone() const override;
};

// Camera frame status, DID 0x52 SDID 0x51: word 0 bit 0 = the camera records, bit 1 = the frame is valid
// (not a repeat).
class GRV4AncillaryData_FrameStatusInfo5251 : public GRV4AncillaryData
{
public:
    GRV4AncillaryData_FrameStatusInfo5251();
    int GetAncillaryDataType() const override { return Kind::GRV4AncillaryData_FrameStatusInfo5251; }
    bool IsRecording() const;
    bool IsValidFrame() const;
    std::unique_ptr<GRV4AncillaryData> Clone() const override;
};

class GRV4AncillaryList
{
public:
    GRV4AncillaryList();
    ~GRV4AncillaryList();

    // Keeps received bytes for ParseAllAncillaryData.
    int AddReceivedAncillaryData(const void* data, unsigned size);
    // Parses everything received into packets: 2 when all parsed, 0 or below on a malformed packet.
    int ParseAllAncillaryData();
    const std::vector<GRV4AncillaryData*>& GetAncillaryDataList() const { return _view; }
    // Adds a copy of a packet (its payload generated).
    int AddAncillaryData(const GRV4AncillaryData& packet);
    int SortByLocation();
    // Writes the packets of field 1 in the buffer layout above; `used` gets the bytes written.
    int GetTransmitDataField1(void* buffer, unsigned size, unsigned& used) const;
    void Clear();

    // Serialises packets in the buffer layout (used by the extractor).
    static std::vector<uint8_t> Serialize(const std::vector<const GRV4AncillaryData*>& packets);

private:
    std::vector<uint8_t> _received;
    std::vector<std::unique_ptr<GRV4AncillaryData>> _packets;
    std::vector<GRV4AncillaryData*> _view;
};
