// Shared set-up for tests of the board object on the simulated board: a fresh board and sysroot, a log file
// to read back, set-up builders and alarm capture.
#pragma once

#include "tavindevice.h"

#include "grv4sim.h"

#include "daxaudiodesc.h"
#include "daxlog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tavintest {

inline DaxImageDesc imageDesc(int dataType, int width, int height, int num, int den,
                              DaxImageDesc::ScanMode scan)
{
    DaxImageDesc desc;
    desc.setDataType(DaxId(dataType));
    desc.setSize(width, height);
    desc.setAspectRatio(16, 9);
    desc.setFrameRate(num, den);
    desc.setScanMode(scan);
    return desc;
}

struct SetupSpec
{
    DaxVideoDeviceSetup::Mode mode = DaxVideoDeviceSetup::Capture;
    int dataType = DaxIdProRes422HQ;
    int input = DaxIdSDI1;
    int output = DaxIdSDI1;
    int width = 1920;
    int height = 1080;
    int num = 30000;
    int den = 1001;
    DaxImageDesc::ScanMode scan = DaxImageDesc::Interlaced;
};

inline DaxVideoDeviceSetup makeSetup(const SetupSpec& s)
{
    DaxVideoDeviceSetup setup;
    setup.setMode(s.mode);
    setup.setImageDesc(imageDesc(s.dataType, s.width, s.height, s.num, s.den, s.scan));
    DaxAudioDesc audio;
    audio.setDataType(DaxId(DaxIdPCM_S32LE));
    audio.setChans(16);
    audio.setSampleRate(DaxRational(48000, 1));
    audio.setFrameRate(DaxVideoRate(s.num, s.den));
    setup.setAudioDesc(audio);
    setup.setVideoInputSource(DaxId(s.input));
    setup.setVideoOutputType(DaxId(s.output));
    setup.setInputRefSource(DaxId(DaxIdAuto));
    setup.setAudioInputSource(DaxId(DaxIdInputVideo));
    setup.setAudioInputLevel(DaxId(DaxIdAudioLevel24dBu));
    setup.setAudioSignalGenMode(DaxId(DaxIdSilence));
    setup.setTimecodeInputSource(DaxId(DaxIdRP188));
    return setup;
}

class BoardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DaxId::registerBuiltins();
        qputenv("ZEL_SYSROOT", dir.path().toUtf8());
        grv4sim::board().reset();
        logPath = dir.filePath(QStringLiteral("tavin.log"));
        daxLogOpenFile(logPath);
        // The log's thread makes the file later: wait for it, or a short test's directory could be
        // removed while the file is being made, and would stay behind with it.
        for (int attempt = 0; attempt < 5000 && !QFile::exists(logPath); ++attempt)
            QThread::msleep(1);
        daxLogSetLevel(DaxLogInfo);
        QObject::connect(&device, &TavinDevice::alarmTriggered,
                         [this](const DaxAlarm& alarm) { alarms.push_back(alarm); });
    }

    void TearDown() override { device.close(); }

    // The texts of the log lines written so far (without time, thread and location), once `last` was
    // written; the writer runs on its own thread.
    QStringList logTexts(const QString& last)
    {
        QStringList texts;
        for (int attempt = 0; attempt < 500; ++attempt) {
            texts.clear();
            QFile file(logPath);
            if (file.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
                for (const QString& line : lines) {
                    const int at = line.indexOf(QStringLiteral("]: "));
                    if (at >= 0)
                        texts << line.mid(at + 3);
                }
            }
            if (texts.contains(last))
                return texts;
            QThread::msleep(10);
        }
        return texts;
    }

    bool logged(const QString& text) { return logTexts(text).contains(text); }

    QTemporaryDir dir;
    QString logPath;
    TavinDevice device;
    std::vector<DaxAlarm> alarms;
};

// A locked SDI signal of a board video format.
inline grv4sim::SdiInputSignal signal(int format, GRV4TransportMap map = GRV4_TransportMap_SingleLink, bool rgb = false)
{
    grv4sim::SdiInputSignal s;
    s.present = s.valid = true;
    s.format = GRV4VideoFormat(format);
    s.map = map;
    s.rgb = rgb;
    return s;
}

inline GRV4VideoFormat formatOf(const GRV4VideoConfiguration& config)
{
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    config.GetVideoFormat(format);
    return format;
}

// Board tests that open the device and look at crosspoints and alarms.
class RouteTest : public BoardTest
{
protected:
    // Opens the board for a capture set-up, then starts each test from no alarms.
    void openCapture(SetupSpec spec = {})
    {
        ASSERT_TRUE(device.open(0, makeSetup(spec), DaxVideoState()));
        alarms.clear();
    }

    bool hasAlarm(int id, DaxAlarm::AlarmLevel level, const QString& text) const
    {
        return std::any_of(alarms.begin(), alarms.end(), [&](const DaxAlarm& a) {
            return a.id().value() == id && a.level() == level && a.msg() == text;
        });
    }

    GRV4VideoSource xp(const std::string& widget, const char* input) const
    {
        return grv4sim::board().crosspoint(widget, input);
    }

    std::string setting(const std::string& widget, const char* name) const
    {
        return grv4sim::board().setting(widget, name);
    }
};

} // namespace tavintest
