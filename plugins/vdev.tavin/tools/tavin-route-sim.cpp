// Route tracer: opens the board object on the simulated board for a set-up given on the command line and
// prints, for every connector, the path back to its source, then the alarms and the state log.
//
//   tavin-route-sim [mode=capture|playback] [type=ProRes422HQ] [input=SDI1] [output=SDI1]
//                   [size=1920x1080] [rate=30000/1001] [scan=i|p|psf] [links=1] [sdi=<format number>]
//                   [inconvert=<id name>] [outconvert=<id name>] [superout=<id name>] [hdmi=<id name>]
//                   [forcepsf=1] [map=<transport map>]
//   `links` SDI inputs carry the signal `sdi` (a board video format number; none by default) on the
//   transport map `map` (1 single link by default). A frame-buffer player is followed through board memory
//   to the captures that write its area, a debayer to its player. The last line tells what the board would
//   capture at the encoder and the first frame-buffer capture.
#include "tavindevice.h"

#include "grv4sim.h"

#include "daxaudiodesc.h"
#include "daxlog.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

namespace {

DaxId idByName(const QString& name)
{
    for (int value = 1; value < 4000; ++value)
        if (DaxId(value).name() == name)
            return DaxId(value);
    return DaxId();
}

std::string indexOf(const std::string& hop, const std::string& widget)
{
    const auto at = hop.find(" " + widget + "[");
    return at == std::string::npos ? std::string() : hop.substr(at + widget.size() + 2, 1);
}

// The path back from a widget input; frame-buffer players and debayers are followed through memory.
std::vector<std::string> trace(const std::string& widget, const std::string& input, int depth = 0);

std::vector<std::string> throughMemory(const std::string& player, int depth)
{
    const std::string base = grv4sim::board().setting("fbplay[" + player + "]", "SetFrameBufferBaseAddress");
    std::vector<std::string> captures;
    for (int i = 0; i < 4 && !base.empty(); ++i) {
        const std::string capture = "fbcapture[" + std::to_string(i) + "]";
        if (grv4sim::board().setting(capture, "SetFrameBufferBaseAddress") == base)
            captures.push_back(capture);
    }
    if (captures.empty())
        return {"fbplay[" + player + "] <- (nothing writes its area)"};
    std::string hop = "fbplay[" + player + "] <- memory 0x" + QString::number(std::stoul(base), 16)
        .toUpper().rightJustified(8, QLatin1Char('0')).toStdString() + " <- ";
    for (std::size_t i = 0; i < captures.size(); ++i)
        hop += (i ? ", " : "") + captures[i];
    std::vector<std::string> hops {hop};
    for (const std::string& h : trace(captures[0], "Source", depth + 1))
        hops.push_back(h);
    return hops;
}

std::vector<std::string> trace(const std::string& widget, const std::string& input, int depth)
{
    std::vector<std::string> hops = grv4sim::board().traceBack(widget, input);
    if (hops.empty() || depth > 3)
        return hops;
    std::string player = indexOf(hops.back(), "fbplay");
    if (const std::string debayer = indexOf(hops.back(), "debayer"); !debayer.empty()) {
        hops.push_back("debayer[" + debayer + "] <- fbplay[" + debayer + "]");
        player = debayer;
    }
    if (!player.empty())
        for (const std::string& hop : throughMemory(player, depth))
            hops.push_back(hop);
    return hops;
}

// One line, written at once: the log's writer thread prints to the same output and must not land
// inside it.
void printHops(const char* connector, const std::vector<std::string>& hops)
{
    std::string line = std::string(connector) + ":";
    for (const std::string& hop : hops)
        line += " " + hop + ";";
    line += "\n";
    std::fflush(stdout);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void printTrace(const char* connector, const std::string& widget, const std::string& input)
{
    printHops(connector, trace(widget, input));
}

// What the simulated board draws at a capture widget's input.
std::string shows(const std::string& widget, const std::string& input)
{
    const grv4sim::PictureContent p = grv4sim::board().pictureAt(widget, input);
    switch (p.kind) {
    case grv4sim::PictureKind::Input:
        return "input " + std::to_string(p.source);
    case grv4sim::PictureKind::TestSignal:
        return "test signal " + std::to_string(p.source);
    default:
        return p.source ? "black (input " + std::to_string(p.source) + " not locked)" : "black";
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DaxId::registerBuiltins();
    QMap<QString, QString> opt {{"mode", "capture"}, {"type", "ProRes422HQ"}, {"input", "SDI1"}, {"output", "SDI1"},
                                {"size", "1920x1080"}, {"rate", "30000/1001"}, {"scan", "i"}, {"links", "1"},
                                {"sdi", "0"}, {"map", "1"}};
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
        signal.rgb = opt["input"].endsWith(QLatin1String("RGB")) || opt["input"].endsWith(QLatin1String("Raw"));
        signal.map = GRV4TransportMap(opt["map"].toInt());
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
    if (opt.contains("hdmi"))
        setup.setHdmiOutputMode(idByName(opt["hdmi"]));
    setup.setForcePSFOutput(opt.value("forcepsf") == QLatin1String("1"));
    // No frames are captured here: a short ProRes ring keeps 4K set-ups quick.
    grv4sim::board().setProResRingSize(4);

    daxLogOpenDisplay();
    TavinDevice device;
    QStringList alarms;
    QObject::connect(&device, &TavinDevice::alarmTriggered, [&alarms](const DaxAlarm& alarm) {
        if (alarm.level() != DaxAlarm::Clear)
            alarms << QStringLiteral("%1 level %2: %3").arg(alarm.id().name()).arg(int(alarm.level())).arg(alarm.msg());
    });
    const bool opened = device.open(0, setup, DaxVideoState());
    static const char* const modes[] = {"none", "ProResCapture", "ProResPlay", "VideoCapture", "VideoPlay", "RawPass"};
    std::printf("open: %s  route: %s\n", opened ? "ok" : "failed",
                device.routeMode >= 0 && device.routeMode <= 5 ? modes[device.routeMode] : "?");
    const char* names[] = {"SDI out 1", "SDI out 2", "SDI out 3", "SDI out 4", "SDI out 5 (monitor)"};
    for (int i = 0; i < 5; ++i)
        printTrace(names[i], "sdiout[" + std::to_string(i) + "]", "LinkA");
    if (device.use4kHDMI) {
        std::vector<std::string> hops {"hdmiout <- fbplay[0], fbplay[1] (4K HDMI sequencer)"};
        for (const std::string& hop : throughMemory("0", 0))
            hops.push_back(hop);
        printHops("HDMI out (4K full raster)", hops);
    } else {
        printTrace("HDMI out", "hdmiout", "A");
    }
    printTrace("Panel", "panel", "Source");
    for (const char* in : {"A", "B", "C", "D"})
        printTrace(qPrintable(QStringLiteral("ProRes encoder %1").arg(QLatin1String(in))), "proresEncoder", in);
    printTrace("Frame-buffer capture 1", "fbcapture[0]", "Source");
    std::printf("Pictures: ProRes encoder A shows %s; frame-buffer capture 1 shows %s\n",
        shows("proresEncoder", "A").c_str(), shows("fbcapture[0]", "Source").c_str());
    std::printf("alarms: %s\n", alarms.isEmpty() ? "none" : qPrintable(alarms.join(QStringLiteral("; "))));
    std::fflush(stdout);
    device.close();
    return opened ? 0 : 1;
}
