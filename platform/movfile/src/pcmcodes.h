// PCM sample formats: the stream engine's codes on one side, QuickTime sound descriptions on the other.
#pragma once

#include <cstdint>
#include <optional>

namespace movfile {

// What the samples are, whatever code names them.
struct PcmKind
{
    bool isFloat = false;
    bool isSigned = false;
    bool littleEndian = false;
    int bytes = 0; // per channel sample
};

// How a format is written in a sound description.
struct PcmForm
{
    std::uint32_t engineCode; // the engine's sampleType
    PcmKind kind;
    std::uint32_t stsdCode; // data format of the sound description
    int version; // 0, 1 or 2 ('lpcm')
    bool enda; // 'wave' { 'frma', 'enda' 1 } after a version 1 description
};

// 'lpcm' format flags.
constexpr std::uint32_t kLpcmFloat = 0x1;
constexpr std::uint32_t kLpcmBigEndian = 0x2;
constexpr std::uint32_t kLpcmSigned = 0x4;
constexpr std::uint32_t kLpcmPacked = 0x8;

std::uint32_t lpcmFlags(const PcmKind& kind);

// The form for an engine code and byte order; none for a code the table does not hold.
std::optional<PcmForm> pcmFormForEngineCode(std::uint32_t code, bool littleEndian);

// The engine code for samples of this kind; none when the engine has no code for it.
std::optional<PcmForm> pcmFormForKind(const PcmKind& kind);

// What a sound description says about its samples: data format, bits per sample, the 'lpcm' flags (version
// 2 only) and the 'enda' flag. None for a format that is not PCM or a width that is not whole bytes.
std::optional<PcmKind> pcmKindOfDescription(
    std::uint32_t stsdCode, int version, int bits, std::uint32_t flags, bool enda);

} // namespace movfile
