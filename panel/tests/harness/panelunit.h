// PanelUnit: the fixture of the panel's end-to-end tests. A whole unit under one appliance root (MoxSystem:
// paramstored and mox on the simulated board) set up as scripts/demo.sh sets it up, with no alarm raised
// and slot S1 selected; the test starts the media daemon and panelapp in it. The LCD is read from its text
// file, the lamps from the I2C stand-in's state file and the alarms from the configuration service.
#pragma once

#include "moxsystem.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace panelharness {

class PanelUnit : public testing::Test
{
protected:
    // Bits of the switch register.
    static constexpr int kStatusKey = 0;
    static constexpr int kConfigKey = 1;
    static constexpr int kMediaKey = 2;
    static constexpr int kPlayKey = 4;
    static constexpr int kStopKey = 6;
    static constexpr int kRecordKey = 7;
    static constexpr int kNextKey = 8;
    static constexpr int kPrevKey = 9;
    static constexpr int kDeleteClipKey = 10;
    static constexpr int kIncKey = 11;
    static constexpr int kSlotKey = 13;
    // The transport page's viewports.
    static constexpr int kClipLine = 3;
    static constexpr int kMediaName = 4;
    static constexpr int kTimecode = 7;

    void SetUp() override;
    void TearDown() override;

    // Starts the unit's media daemon (the unit's medium in slot S1, and `s2` in S2 when given); returns
    // once it answers requests.
    void startMediad(const QString& s2 = {});
    // Starts panelapp; returns once it runs and shows the transport page with the first report.
    void startPanel();

    // A file under the unit's root, empty when unreadable.
    QByteArray readFile(const QString& path) const;
    // The LCD's text file, read again while it is being rewritten (empty).
    std::string lcdText() const;
    // The text of one viewport of the LCD's last flush ("(none)" when the LCD has not shown it).
    std::string viewport(int index) const;
    // The alarm screen is on the LCD.
    bool alarmShown() const;
    // The name of an alarm parameter the service holds raised (as the panel reads them), empty if none.
    std::string raisedAlarm();
    // The nibble of a button lamp in the I2C stand-in's state file (0xF off), -1 when unreadable.
    int lamp(int index) const;
    std::string clipName();
    // The first 4000 bytes panelapp wrote.
    std::string panelOutput() const;
    // Lets a key go; a key with its own lamp once the panel has read the release (the lamp out), so the
    // same key's next press is a change the panel sees.
    bool letGo(int bit) const;
    // What a failed step shows: whether panelapp runs, its output and the LCD.
    virtual std::string failure() const;

    MoxSystem system;
    QProcess panel;
    QProcess mediad;
    QProcessEnvironment _env;
};

} // namespace panelharness
