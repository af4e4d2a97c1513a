// CapLookTavinScreenSaver: moves the logo or the unit's system name slowly across the LCD: one pixel down
// every 50 ms, the next column at the bottom, back to the left edge at the right. The mode
// (eParamID_ScreenSaver: 0 logo, else the name) is read at every step.
#pragma once

#include "caplookdefaulttavin.h"

#include <cstdint>
#include <string>

class CapLookTavinScreenSaver : public CapLookDefaultTavin
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinScreenSaver() override;

    RTTiming screenSaverScrollTimer {this, "screenSaverScrollTimer"};

    void DoInitParam(CParamDisplayMessage) override;
    void DoInitDisplay() override;
    void ResetDisplay();

    int x() const { return _lastXPosition; }
    int y() const { return _lastYPosition; }
    const std::string& systemName() const { return _systemName; }

protected:
    void initialTransition() override;

private:
    void scrollT();
    // Reads the mode, draws one step and starts the next.
    void step();
    // Moves the item one pixel on; `width` is its width in pixels.
    void advance(int width);

    uint32_t _lastColorBackground = 0;
    uint32_t _lastColorForeground = 0;
    bool _coloursTaken = false;
    int _lastXPosition = 0;
    int _lastYPosition = 0;
    std::string _systemName = "SysName Uninitialized";
};
