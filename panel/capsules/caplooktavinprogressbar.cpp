// The progress bar.
#include "caplooktavinprogressbar.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

#include <algorithm>
#include <cstdio>

using zel::ui::look::tavin::_rPanelDisplay;

// Animates a block of asterisks under a text line. initialTransition takes the text from the
// message, sets up the two windows and draws the first frame; every timeout then moves the block
// by one character, redraws both lines and arms the next timeout. Without a text in the message no
// timer is started, and the display is left untouched.
const RTActorClass& CapLookTavinProgressBar::rtClass()
{
    using C = CapLookTavinProgressBar;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapLookTavinProgressBar", &CapDisplayBase::rtClass)
        .transitions({
            {"S1", "ProgressTimer", "timeout", &C::progressT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

void CapLookTavinProgressBar::initialTransition()
{
    const RTMessage* msg = getMsg();
    const auto* text = msg && msg->isValid() ? msg->dataAs<std::string>() : nullptr;
    if (!text) {
        std::puts("FAILED :: getMsg()->isValid()");
        return;
    }
    MAX_NUM_PROGRESS_BLOCKS = uint8_t(zel::ui::look::tavin::GetNumDisplayCharsPerLine('*'));
    _rPanelDisplay.SetDrawingArea(5, 180, 311, 239);
    _rPanelDisplay.ViewportDefine(3, 0, 10, 306, 30, &ariel18, 640);
    _rPanelDisplay.ViewportDefine(4, 0, 31, 306, 51, &ariel18, 640);
    // A line too short for the block would never turn the block back.
    _lastProgress = std::max(int(MAX_NUM_PROGRESS_BLOCKS) - _blockLength, _blockLength + 1);
    _progress = 0;
    // Converted once here, since the text stays the same for every frame.
    _texts[1] = zel::ui::look::tavin::detail::ToCodePage437(text->c_str());
    _texts[2].clear();
    draw();
    ProgressTimer.informIn(_screenUpdateTime);
}

void CapLookTavinProgressBar::progressT()
{
    _progress += _direction;
    // Steps of one character hit both turning points exactly, so comparing for equality is enough.
    // With 18 characters per line, _lastProgress is 15 and the position runs between 3 and 15.
    if (_progress == _lastProgress)
        _direction = -1;
    else if (_progress == _blockLength)
        _direction = 1;
    draw();
    // informIn fires once, so each step has to arm the next.
    ProgressTimer.informIn(_screenUpdateTime);
}

void CapLookTavinProgressBar::draw()
{
    // Positions 0 to 3 give no blanks, so the block rests at the left edge for the first steps.
    // Position 15 gives 12 blanks and three asterisks, 15 characters in all.
    const int blanks = std::max(_progress - _blockLength, 0);
    _texts[2] = std::string(size_t(blanks), ' ');
    for (int k = 0; k < _blockLength; ++k)
        _texts[2] += PROGRESS_BLOCK_CHAR;
    // Clearing and writing both windows go out as one update, so the emptied lines do not flicker.
    _rPanelDisplay.DelayedUpdateON();
    _rPanelDisplay.CurrentWindowSelect(3);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.WriteStr(_texts[1].c_str());
    _rPanelDisplay.CurrentWindowSelect(4);
    _rPanelDisplay.ClearWindow();
    _rPanelDisplay.WriteStr(_texts[2].c_str());
    _rPanelDisplay.DelayedUpdateOffandFlush();
}
