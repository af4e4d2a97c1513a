// Which user interface of the host is active and whether its look blinks: process-wide values that any
// CLookAndFeel object reads and writes. The host uses them from one thread at a time.
#pragma once

class CLookAndFeel
{
public:
    // The first construction in the process sets the active index to -40 (it is -50 before).
    CLookAndFeel();

    int Init();

    // Readable before any object exists.
    static int getActiveUiIndex() { return _activeIndex; }
    static void setActiveUiIndex(int index) { _activeIndex = index; }
    static bool getFeelBlink() { return _feelBlink; }
    static void setFeelBlink(bool blink) { _feelBlink = blink; }

private:
    static int _activeIndex;
    static bool _feelBlink;
    static int _refCount; // objects constructed so far; never counts down
};
