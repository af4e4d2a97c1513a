// The board's widgets. Every operation returns a status (1 or more success). Crosspoint setters record the
// source each widget input is fed from; configuration setters keep what they were given, readable through
// grv4sim::Board::setting().
#pragma once

#include "grv4access.h"
#include "grv4configurations.h"
#include "grv4device.h"
#include "grv4videoconfiguration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GRV4MirexNovaControlWidget : public GRV4Widget
{
public:
    GRV4MirexNovaControlWidget(GRV4Device* device, unsigned index);
};

// The boot widget (type 76): the unit's product id and the front panel's LCD backlight.
class GRV4MirexNovaBootWidget : public GRV4Widget
{
public:
    GRV4MirexNovaBootWidget(GRV4Device* device, unsigned index);
    // The product id of the scenario ("productId", default grv4sim::kDefaultProductId).
    int GetProductID(uint32_t& id);
    // Backlight intensity 0 to 15; the last value is kept in the board's state.
    int SetLCDIntensity(unsigned short intensity);
};
using GRV4MirexBootWidget = GRV4MirexNovaBootWidget;

class GRV4RegisterIO : public GRV4Widget
{
public:
    GRV4RegisterIO(GRV4Device* device, unsigned index);
    // One 32-bit word of the FPGA register window (offset from 0xD0000000).
    int ReadRegister(unsigned offset, uint32_t& value);
    int WriteRegister(unsigned offset, uint32_t value);
    // The register windows the board declares (grv4access.h), from the scenario's "registers": by default
    // the FPGA window page and the whole board memory. GetRegister is null past the last.
    unsigned GetNumberOfRegisters();
    const GRV4Register* GetRegister(unsigned index);

private:
    std::vector<GRV4Register> _registers;
    bool _registersRead = false;
};

// Host <-> board DMA. Transfer: direction, host buffer, board address, byte count.
class GRV4DmaIO : public GRV4Widget
{
public:
    GRV4DmaIO(GRV4Device* device, unsigned index);
    int Transfer(GRV4DmaDirection direction, void* hostBuffer, unsigned boardAddress, unsigned byteCount);
    int WriteToBoard(const void* hostBuffer, unsigned boardAddress, unsigned byteCount);
    int ReadFromBoard(void* hostBuffer, unsigned boardAddress, unsigned byteCount);
};

namespace grv4sim {
class SwitchWatch;
}

// Board interrupts. Index 0 is the output frame interrupt widget, index 1 the sequencer's.
class GRV4InterruptIO : public GRV4Widget
{
public:
    GRV4InterruptIO(GRV4Device* device, unsigned index);
    ~GRV4InterruptIO() override;
    // Waits for the next interrupt of `source`: 1 when it came, -3 after `milliseconds`. The push-button
    // source (3) fires when the panel's switch half-word (offset 4 of the FPGA window file) differs from
    // what this widget's last push-button wait saw, whichever process wrote it.
    int WaitForInterrupt(GRV4InterruptSource source, int milliseconds);
    int WaitForInterrupt(int source, int milliseconds)
    {
        return WaitForInterrupt(static_cast<GRV4InterruptSource>(source), milliseconds);
    }
    // Waits for any interrupt of `mask`: 2 with `fired` set when one came, -3 after `milliseconds`.
    int WaitForInterrupts(uint64_t mask, int milliseconds, uint64_t& fired);
    int SourceToMask(GRV4InterruptSource source, uint64_t& mask);

private:
    std::unique_ptr<grv4sim::SwitchWatch> _switches;
};

class GRV4AncExtractorV2Widget : public GRV4Widget
{
public:
    GRV4AncExtractorV2Widget(GRV4Device* device, unsigned index);
    int EnableExtraction();
    int DisableExtraction();
    int SetExtractionMode(int mode);  // 0 analog lines (raw camera), 1 digital packets
    int SetConfiguration(GRV4AncBufferConfiguration* config);
    int SetSourceConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport = nullptr);
    int SetHancCEnable(bool enable);
    int SetVancCEnable(bool enable);
    int GetPacketIgnoreDIDs(uint8_t* dids);  // 20 one-byte DIDs
    int SetPacketIgnoreDIDs(const uint8_t* dids);
    int SetAnalogStartLineField1(int line);
    int SetAnalogYCaptureField1(uint32_t mask);
    int SetAnalogCCaptureField1(uint32_t mask);
    // RP 188 timecode of SDI input 1: presence and its DBB1 payload type.
    int GetTimecodeStatus(bool& present, uint8_t& payloadType);
    int GetTimecode(uint32_t& word1, uint32_t& word2);
};

class GRV4AudioBufferWidget : public GRV4Widget
{
public:
    GRV4AudioBufferWidget(GRV4Device* device, unsigned index);
    int SetCaptureEnable(bool enable);
    int SetPlaybackEnable(bool enable);
    int SetOutputMute(bool mute);
    int SetAnalogInputGain(int gain);
    int SetConfiguration(GRV4RingBufferConfiguration* config);
    int SetAudioSource(int source);  // 5 embedded SDI, 1 analog, 0 none
    int SetHeadphoneSource(GRV4AudioHeadphoneSource source);
    int SetCaptureSDIClock(bool sdiClock);
    int SetSampleEndian(bool bigEndian);
    int SetCaptureWriteOffset(unsigned offset);
    int SetStreamReadOffset(GRV4AudioStream stream, unsigned offset);
    int SetCaptureTone(bool tone);  // captured sound becomes a 1 kHz tone
    int SetPassThroughEnable(bool enable);
    // The input level of each channel, 18 values (channels 1 to 16 first): the peak magnitude of the last
    // block in 16-bit full scale (32767 at 0 dBFS). Levels follow the scenario's input unless set
    // (grv4sim::Board::setAudioLevels). Not journalled: the panel reads them every 50 ms.
    int GetAudioInputLevels(uint32_t* levels);
    // The channel pair the panel's level meters show (1 channels 1-2 ... 8 channels 15-16).
    int GetMeterChannelPair(uint32_t* selector);
};

class GRV4HDMI4kOutV2Widget : public GRV4Widget
{
public:
    GRV4HDMI4kOutV2Widget(GRV4Device* device, unsigned index);
    int SetVendorName(const std::string& name);
    int SetProductName(const std::string& name);
    int SetSourceAudioMode(GRV4AudioFormat format);
    int SetAudioMute(bool mute);
    int SetDynamicMode(bool dynamic);
    int GetDynamicMode(bool& dynamic);
    int UpdateConfiguration();
    int SetVideoSourceA(GRV4VideoSource source);
    int SetCenterCut(bool enable);
    int SetSourceConfiguration(GRV4VideoConfiguration* config);
    int DisableOutput();
};

class GRV4LTCIOWidget : public GRV4Widget
{
public:
    GRV4LTCIOWidget(GRV4Device* device, unsigned index);
    int SetConfiguration(GRV4VideoConfiguration* config);
    // The LTC input's current timecode (type-2 words); fails when no LTC is on the input.
    int GetTimecode(uint32_t& word1, uint32_t& word2);
    int GetVideoRate(GRV4VideoRate& rate);
};

class GRV4SyncGeneratorWidget : public GRV4Widget
{
public:
    GRV4SyncGeneratorWidget(GRV4Device* device, unsigned index);
    int SetReferenceSource(int source);  // 1 reference input, 2 free run, 3-6 SDI inputs 1-4
    int GetReferenceSource(int& source);
    int SetConfiguration(GRV4VideoConfiguration* config);
    // Format seen on the reference input (0 when none), and the rate the board's outputs run at.
    int GetReferenceInputFormat(GRV4VideoFormat& format);
    int GetOutputFrameRate(GRV4VideoRate& rate);
    // Whether the generator is locked to the selected reference.
    int GetReferenceLocked(bool& locked);
};

class GRV4ProResDecoderWidget : public GRV4Widget
{
public:
    GRV4ProResDecoderWidget(GRV4Device* device, unsigned index);
    int SetConfiguration(GRV4ProResCodecConfiguration* config);
    // The decoder's output picture: the configured format, RGB 4:4:4 for 4444 quality.
    int GetOutputVideoConfiguration(GRV4VideoConfiguration* config);
};

class GRV4ProResEncoderWidget : public GRV4Widget
{
public:
    GRV4ProResEncoderWidget(GRV4Device* device, unsigned index);
    int SetEncodeEnable(bool enable);
    int GetEncodeEnable(bool& enable);
    int SetConfiguration(GRV4ProResCodecConfiguration* config);
    int SetInputVideoConfiguration(GRV4VideoConfiguration* config);
    int SetVideoSourceA(GRV4VideoSource source);
    int SetVideoSourceB(GRV4VideoSource source);
    int SetVideoSourceC(GRV4VideoSource source);
    int SetVideoSourceD(GRV4VideoSource source);
    // Largest frame the encoder can produce for its configuration, in bytes.
    int GetMaxFrameSize(unsigned& size);
};

class GRV4PanelDisplayWidget : public GRV4Widget
{
public:
    GRV4PanelDisplayWidget(GRV4Device* device, unsigned index);
    int SetInputBlackEnable(bool enable);
    int GetVideoFrameRate(GRV4VideoRate& rate);
    int SetVideoFrameRate(GRV4VideoRate rate);
    int SetFrameBufferAddress(unsigned address);
    int SetVideoConfiguration(GRV4VideoConfiguration* config);
    int SetVideoSource(GRV4VideoSource source);
    int SetScalerEnable(bool enable);
};

class GRV4Scaler4k2kWidget : public GRV4Widget
{
public:
    GRV4Scaler4k2kWidget(GRV4Device* device, unsigned index);
    int SetBaseAddress(unsigned address);
    int SetConfiguration(GRV4VideoConfiguration* config);
    // The scaled picture: the 1920/2048 x 1080 twin of the quad input format.
    int GetVideoOutputConfiguration(GRV4VideoConfiguration* config);
    int SetVideoSourceA(GRV4VideoSource source);
    int SetVideoSourceB(GRV4VideoSource source);
    int SetVideoSourceC(GRV4VideoSource source);
    int SetVideoSourceD(GRV4VideoSource source);
};

class GRV4TimeCodeBurnWidget : public GRV4Widget
{
public:
    GRV4TimeCodeBurnWidget(GRV4Device* device, unsigned index);
    int SetBurnPosition(int position);
    int SetTransportMode(GRV4TCBurnTransportMode mode);
    int SetTransportMode(int mode);
    int SetBurnEnable(bool enable);
    int SetConfiguration(GRV4VideoConfiguration* config);
    int SetVideoSource(GRV4VideoSource source);
};

// The timecode generator: counts on its interrupt source, or follows the LTC input or the RP 188 of
// SDI input 1 when its source write is on. In capture the timecode read track takes its value with each
// frame; in playback the timecode write track loads it with each frame as the frame goes out. Its targets
// (SDI outputs 1 and 5, the burn-in) carry its value.
class GRV4TimeCodeGenWidget : public GRV4Widget
{
public:
    GRV4TimeCodeGenWidget(GRV4Device* device, unsigned index);
    int SetRunEnable(bool run);
    int SetConfiguration(GRV4VideoConfiguration* config);
    int SetInterruptSource(GRV4InterruptSource source);
    int GetSource(GRV4TimeCodeGenSource& source);
    int GetSource(int& source);
    int SetSource(GRV4TimeCodeGenSource source);
    int SetSourceAdvance(int frames);
    int SetSourceValidate(bool validate);
    int SetSourceWrite(bool write, bool writeUserBits);
    int SetTargetAdvance(GRV4TimeCodeGenTarget target, int frames);
    int SetTargetWrite(GRV4TimeCodeGenTarget target, bool write, bool writeUserBits);
    // Loads the generator with type-2 packed words.
    int SetTimeCode(unsigned word1, unsigned word2);
    int GetTimecode(uint32_t& word1, uint32_t& word2);
    int GetFrameRate(unsigned& fps);
    int GetFrameRate(int& fps);
};

class GRV4BayerFramerWidget : public GRV4Widget
{
public:
    GRV4BayerFramerWidget(GRV4Device* device, unsigned index);
    int SetSourceConfiguration(GRV4VideoConfiguration* config);
};

class GRV4CSCWidget : public GRV4Widget
{
public:
    GRV4CSCWidget(GRV4Device* device, unsigned index);
    int SetCSC_InputSelect(GRV4VideoSource source);
    int SetInputPixelFormat(GRV4CSCPixelFormat format);
    int SetOutputPixelFormat(GRV4CSCPixelFormat format);
    int SetCSC(const GRV4CSCMatrix& matrix);
    int SetCSC(const GRV4CSCMatrix* matrix);
    int SetChromaFilterSelect(GRV4CSCChromaFilterSelect select);
    int SetChromaFilterEdgeMode(GRV4CSCChromaFilterEdge mode);
};

class GRV4DualLinkInWidget : public GRV4Widget
{
public:
    GRV4DualLinkInWidget(GRV4Device* device, unsigned index);
    int SetConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport);
    int SetBypass(bool bypass);
    int SetVideoSourceLinkA(GRV4VideoSource source);
    int SetVideoSourceLinkB(GRV4VideoSource source);
};

class GRV4DualLinkOutWidget : public GRV4Widget
{
public:
    GRV4DualLinkOutWidget(GRV4Device* device, unsigned index);
    int SetConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport);
    int SetVideoSource(GRV4VideoSource source);
};

class GRV4SDIOutputV2Widget : public GRV4Widget
{
public:
    GRV4SDIOutputV2Widget(GRV4Device* device, unsigned index);
    int SquelchLinkA(bool squelch);
    int SquelchLinkB(bool squelch);
    int SetAudioSuppressLinkA(bool suppress);
    int SetAudioSuppressLinkB(bool suppress);
    int SetTimeCodeEnable(bool enable);
    int Set2kVideoCropMode(GRV4VideoCropMode mode);
    int SetVideoConfiguration(GRV4VideoConfiguration* config, GRV4SDITransport* transport);
    int SetVideoSourceLinkA(GRV4VideoSource source);
    int SetVideoSourceLinkB(GRV4VideoSource source);
};

class GRV4SDIInputV2Widget : public GRV4Widget
{
public:
    GRV4SDIInputV2Widget(GRV4Device* device, unsigned index);
    int SetIgnoreVPID(bool ignore, bool preferRGB);
    int GetInputStatus(GRV4SDIInputStatus& status);
    int Set2kVideoCropMode(GRV4VideoCropMode mode);
    // The picture after the crop mode (a 2048-wide input cropped to its 1920-wide twin) and, when `input`
    // is given, the uncropped status.
    int GetCropStatus(GRV4SDIInputStatus* crop, GRV4SDIInputStatus* input = nullptr);
    int GetVideoFormat(GRV4VideoFormat& format);
    int GetVideoRate(GRV4VideoRate& rate);
    // 0 no signal, 1 present, 2 valid (GRV4SDIInputState).
    int GetInputState(uint32_t& state);
};

class GRV4DeBayerWidget : public GRV4Widget
{
public:
    GRV4DeBayerWidget(GRV4Device* device, unsigned index);
    int SetColorPhase(int phase);
    int SetConfiguration(GRV4FrameBufferConfiguration* config, bool crop);
    // One RGB 4:4:4 quadrant of the raw picture: 1920/2048 x 1080 progressive at the debayer rate.
    int GetOutputConfiguration(GRV4VideoConfiguration* config);
};

class GRV4FrameBufferCaptureWidget : public GRV4Widget
{
public:
    GRV4FrameBufferCaptureWidget(GRV4Device* device, unsigned index);
    int SetRegisterSync(GRV4RegisterSync sync);
    int SetVideoMode(GRV4FrameBufferVideoMode mode);
    int SetVideoSource(GRV4VideoSource source, bool enable = true);
    int SetFrameBufferConfiguration(GRV4FrameBufferConfiguration* config);
    int SetFrameBufferBaseAddress(unsigned address);
    int SetFrameBufferSize(unsigned size);
    int SetFrameBufferNumber(unsigned number);
    int WritePreset();
};

class GRV4FrameBufferPlayWidget : public GRV4Widget
{
public:
    GRV4FrameBufferPlayWidget(GRV4Device* device, unsigned index);
    int SetRegisterSync(GRV4RegisterSync sync);
    int SetVideoMode(GRV4FrameBufferVideoMode mode);
    int SetFrameBufferConfiguration(GRV4FrameBufferConfiguration* config);
    int SetFrameBufferBaseAddress(unsigned address);
    int SetFrameBufferSize(unsigned size);
    int SetFrameBufferNumber(unsigned number);
    int WritePreset();
    // The picture the player reads: its frame-buffer format, RGB for RGB pixel formats.
    int GetVideoConfiguration(GRV4VideoConfiguration* config);
    int GetOutputVideoConfiguration(GRV4VideoConfiguration* config);

private:
    GRV4FrameBufferConfiguration _config;
};

class GRV4LUT1DWidget : public GRV4Widget
{
public:
    GRV4LUT1DWidget(GRV4Device* device, unsigned index);
    int LoadLUT(int bank, int channel, GRV4VideoLut* lut);
    int SetOutputBank(int bank);
    int SetVideoSource(GRV4VideoSource source);
};

class GRV4TestSignalWidget : public GRV4Widget
{
public:
    GRV4TestSignalWidget(GRV4Device* device, unsigned index);
    int SetVideoConfiguration(GRV4VideoConfiguration* config);
    int WriteBlackMatte();
    int WriteColorBars(int variant, bool seventyFivePercent);
};

// Processor-to-processor link to the peer processor.
class GRV4P2PCommWidget : public GRV4Widget
{
public:
    GRV4P2PCommWidget(GRV4Device* device, unsigned index);
    // Sends one message on a channel: 1 when sent, -3 when the link stays busy for `timeoutMs`.
    int Send(int channel, int kind, const std::string& bytes, int timeoutMs);
    int Send(int channel, int kind, const void* data, unsigned size, int timeoutMs);
    // Takes one message of a channel: 2 when one was taken (`value` is its kind), 0 when none waits.
    int Receive(int channel, int& value, std::string& bytes);
    // Waits up to `timeoutMs` for a message on `channel` (on any channel when -1): 2 when one waits, -3 on
    // time-out.
    int WaitForMessage(int timeoutMs, int channel = -1);
    int GetSendInterruptSource(GRV4InterruptSource& source);
    int GetReceiveInterruptSource(GRV4InterruptSource& source);
    // Link information: the peer's two 32-bit words and its name; and a reset of the link.
    int GetLinkInfo(uint32_t& word1, uint32_t& word2, std::string& name);
    int ResetLink();
};
