// CapLookTavinProgressBar: a text line over a block of three asterisks that bounces between the left edge
// and the end of the line, one character every 0.1 s, while a long operation runs.
#pragma once

#include "capdisplaybase.h"

#include <array>
#include <cstdint>
#include <string>

class CapLookTavinProgressBar : public CapDisplayBase
{
public:
    static const RTActorClass& rtClass();

    RTTiming ProgressTimer {this, "ProgressTimer"};

    static inline uint8_t MAX_NUM_PROGRESS_BLOCKS = 18;
    static constexpr const char* PROGRESS_BLOCK_CHAR = "*";

    int progress() const { return _progress; }
    int lastProgress() const { return _lastProgress; }
    const std::string& barLine() const { return _texts[2]; }
    const std::string& textLine() const { return _texts[1]; }

protected:
    void initialTransition() override;

private:
    void progressT();
    void draw();

    int _progress = 0;
    int _lastProgress = 0;
    int _direction = 1;
    RTTimespec _screenUpdateTime {0, 100000000};
    uint8_t _blockLength = 3;
    std::array<std::string, 3> _texts;
};
