// CapLookTavinStartupProgress: the first look of the panel. It announces in the progress file that the
// panel program has taken over the LCD, and clears the picture area when it is replaced.
#pragma once

#include "capdisplaybase.h"

class CapLookTavinStartupProgress : public CapDisplayBase
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinStartupProgress() override;

    static constexpr const char* kProgressFile = "/tmp/progress";
    static constexpr const char* kProgressText = "It's dead, Zub.\n";

    void ResetDisplay();
    // Writes the progress text into the file (created or truncated); a symbolic link in its place is not
    // followed. False when it cannot be written.
    static bool WriteProgressFile();

protected:
    void initialTransition() override;
};
