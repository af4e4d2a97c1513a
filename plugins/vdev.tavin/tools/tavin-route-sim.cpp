// Route tracer: opens the board object on the simulated board for a set-up given on the command line and
// prints, for every connector, the path back to its source, then the alarms and the state log.
//
//   tavin-route-sim [mode=capture|playback] [type=ProRes422HQ] [input=SDI1] [output=SDI1]
//                   [size=1920x1080] [rate=30000/1001] [scan=i|p|psf] [links=1] [sdi=<format number>]
//                   [inconvert=<id name>] [outconvert=<id name>] [superout=<id name>]
//   `links` SDI inputs carry the signal `sdi` (a board video format number; none by default).
#include "tavindevice.h"

#include "grv4sim.h"

#include "daxaudiodesc.h"
#include "daxlog.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <cstdio>

namespace {

DaxId idByName(const QString& name)
{
    for (int value = 1; value < 4000; ++value)
        if (DaxId(value).name() == name)
            return DaxId(value);
    return DaxId();
}

void printTrace(const char* connector, const std::string& widget, const std::string& input)
{
    std::printf("%s:", connector);
    for (const std::string& hop : grv4sim::board().traceBack(widget, input))
        std::printf(" %s;", hop.c_str());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DaxId::registerBuiltins();
    QMap<QString, QString> opt {{"mode", "capture"}, {"type", "ProRes422HQ"}, {"input", "SDI1"}, {"output", "SDI1"},
                                {"size", "1920x1080"}, {"rate", "30000/1001"}, {"scan", "i"}, {"links", "1"},
                                {"sdi", "0"}};
    for (const QString& arg : app.arguments().mid(1)) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            std::fprintf(stderr, "usage: tavin-route-sim key=value ...\n");
            return 2;
        }
        opt[arg.left(eq)] = arg.mid(eq + 1);
    }

    const int sdiFormat = opt["sdi"].toInt();
    for (int i = 0; i < opt["links"].toInt() && i < 4 && sdiFormat > 0; ++i) {
        grv4sim::SdiInputSignal signal;
        signal.present = signal.valid = true;
        signal.format = GRV4VideoFormat(sdiFormat);
        signal.rgb = opt["input"].endsWith(QLatin1String("RGB"));
        grv4sim::board().setSdiInput(i, signal);
    }

    DaxImageDesc desc;
    desc.setDataType(idByName(opt["type"]));
    const QStringList size = opt["size"].split(QLatin1Char('x'));
    desc.setSize(size.value(0).toInt(), size.value(1).toInt());
    desc.setAspectRatio(16, 9);
    const QStringList rate = opt["rate"].split(QLatin1Char('/'));
    desc.setFrameRate(rate.value(0).toInt(), rate.size() > 1 ? rate.value(1).toInt() : 1);
    desc.setScanMode(opt["scan"] == QLatin1String("p")     ? DaxImageDesc::Progressive
                     : opt["scan"] == QLatin1String("psf") ? DaxImageDesc::ProgressiveSegmented
                                                           : DaxImageDesc::Interlaced);
    DaxVideoDeviceSetup setup;
    setup.setMode(opt["mode"] == QLatin1String("playback") ? DaxVideoDeviceSetup::Playback
                                                           : DaxVideoDeviceSetup::Capture);
    setup.setImageDesc(desc);
    DaxAudioDesc audio;
    audio.setDataType(DaxId(DaxIdPCM_S32LE));
    audio.setChans(16);
    audio.setSampleRate(DaxRational(48000, 1));
    audio.setFrameRate(desc.frameRate());
    setup.setAudioDesc(audio);
    setup.setVideoInputSource(idByName(opt["input"]));
    setup.setVideoOutputType(idByName(opt["output"]));
    setup.setInputRefSource(DaxId(DaxIdAuto));
    setup.setAudioInputSource(DaxId(DaxIdInputVideo));
    setup.setAudioInputLevel(DaxId(DaxIdAudioLevel24dBu));
    setup.setVideoSignalGenMode(DaxId(DaxIdColorBars75));
    setup.setTimecodeInputSource(DaxId(DaxIdRP188));
    if (opt.contains("inconvert"))
        setup.setVideoInConvert(idByName(opt["inconvert"]));
    if (opt.contains("outconvert"))
        setup.setVideoOutConvert(idByName(opt["outconvert"]));
    if (opt.contains("superout"))
        setup.setSuperOut(idByName(opt["superout"]));

    daxLogOpenDisplay();
    TavinDevice device;
    QStringList alarms;
    QObject::connect(&device, &TavinDevice::alarmTriggered, [&alarms](const DaxAlarm& alarm) {
        if (alarm.level() != DaxAlarm::Clear)
            alarms << QStringLiteral("%1 level %2: %3").arg(alarm.id().name()).arg(int(alarm.level())).arg(alarm.msg());
    });
    const bool opened = device.open(0, setup, DaxVideoState());
    std::printf("open: %s\n", opened ? "ok" : "failed");
    const char* names[] = {"SDI out 1", "SDI out 2", "SDI out 3", "SDI out 4", "SDI out 5 (monitor)"};
    for (int i = 0; i < 5; ++i)
        printTrace(names[i], "sdiout[" + std::to_string(i) + "]", "LinkA");
    printTrace("HDMI out", "hdmiout", "A");
    printTrace("Panel", "panel", "Source");
    printTrace("ProRes encoder A", "proresEncoder", "A");
    printTrace("Frame-buffer capture 1", "fbcapture[0]", "Source");
    std::printf("alarms: %s\n", alarms.isEmpty() ? "none" : qPrintable(alarms.join(QStringLiteral("; "))));
    std::fflush(stdout);
    device.close();
    return opened ? 0 : 1;
}
