#include "panelunit.h"

#include "alarmhelper.h"
#include "panelswitches.h"
#include "recordertestsupport.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace panelharness {

namespace {

const QString kBin = QStringLiteral(ZEL_BUILD_DIR "/bin/");

constexpr unsigned kSdiYCbCr = 5; // VideoOutput
constexpr unsigned kRp188 = 1; // TimecodeSource
constexpr int kStopLamp = 6;

} // namespace

void PanelUnit::SetUp()
{
    ASSERT_TRUE(system.setUp()) << system.error().toStdString();
    // The switch register this process writes is the unit's.
    setenv("ZEL_SYSROOT", system.root().toLocal8Bit().constData(), 1);
    // The unit as scripts/demo.sh sets it up: one output link for the one input link (the default quad link
    // raises AlarmInvalidSelection, whose display on the panel takes the first transport key: a key during
    // an alarm display ends the display and is not carried out) and the input's running timecode (the
    // default internal source shows no timecode on the panel while stopped).
    ASSERT_TRUE(system.set(eParamID_VideoOutput, kSdiYCbCr));
    ASSERT_TRUE(system.set(eParamID_TimecodeSource, kRp188));
    ASSERT_TRUE(system.startMox()) << system.moxOutput().toStdString();
    // No system alarm may be raised when the panel comes up: the panel would show it, and the display takes
    // the first key.
    ASSERT_TRUE(recordertest::waitUntil([&] { return raisedAlarm().empty(); }, 20s)) << raisedAlarm();
    // Outside agents own the medium's parameters; the test plays them where no media daemon does.
    ASSERT_TRUE(system.set(eParamID_SelectedSlot, eMediaSlot_S1));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : system.unitEnvironment())
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("RAMTEX_SCREEN_PNG"), system.root() + QStringLiteral("/lcd.png"));
    _env = env;
}

void PanelUnit::TearDown()
{
    unsetenv("ZEL_SYSROOT");
    for (QProcess* process : {&panel, &mediad}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

void PanelUnit::startMediad(const QString& s2)
{
    mediad.setProcessEnvironment(_env);
    mediad.setStandardOutputFile(system.root() + QStringLiteral("/mediad.out"));
    mediad.setStandardErrorFile(system.root() + QStringLiteral("/mediad.log"));
    QStringList arguments {QStringLiteral("--media"), QStringLiteral("1=") + system.media()};
    if (!s2.isEmpty())
        arguments << QStringLiteral("--media") << QStringLiteral("2=") + s2;
    mediad.start(kBin + QStringLiteral("mediad"), arguments);
    ASSERT_TRUE(mediad.waitForStarted(5000));
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            return readFile(QStringLiteral("/mediad.out")).startsWith("mediad: answering media requests");
        },
        10s));
}

void PanelUnit::startPanel()
{
    panel.setProcessEnvironment(_env);
    panel.setProcessChannelMode(QProcess::MergedChannels);
    panel.setStandardOutputFile(system.root() + QStringLiteral("/panelapp.out"));
    panel.start(kBin + QStringLiteral("panelapp"), {});
    ASSERT_TRUE(panel.waitForStarted(5000));
    // The panel is up once its proxy has written its UI state and its transport has the first report.
    ASSERT_TRUE(recordertest::waitUntil([&] { return system.get(eParamID_PanelUIState) == 3; }, 20s))
        << failure();
    // The Stop lamp lights with the first report, when the transport unlocks the menus: keys before it are
    // not taken.
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            const int stop = lamp(kStopLamp);
            return stop != 0xF && stop != -1;
        },
        10s))
        << failure();
    // A system alarm raised at about the time the panel comes up is shown for 3 s, and a transport key
    // during that display only ends it.
    ASSERT_TRUE(recordertest::waitUntil([&] { return !alarmShown(); }, 10s)) << failure();
}

QByteArray PanelUnit::readFile(const QString& path) const
{
    QFile file(system.root() + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string PanelUnit::lcdText() const
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QFile file(system.root() + QStringLiteral("/lcd.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return "(no LCD text)";
        const std::string text = file.readAll().toStdString();
        if (!text.empty())
            return text;
        std::this_thread::sleep_for(2ms);
    }
    return {};
}

std::string PanelUnit::viewport(int index) const
{
    const std::string head = "vp " + std::to_string(index) + " ";
    const std::string text = lcdText();
    for (size_t at = 0; (at = text.find(head, at)) != std::string::npos; at += head.size()) {
        if (at != 0 && text[at - 1] != '\n')
            continue;
        const size_t open = text.find(" text \"", at);
        const size_t end = text.find('\n', at);
        if (open == std::string::npos || open > end)
            break;
        const size_t close = text.rfind('"', end);
        return text.substr(open + 7, close - open - 7);
    }
    return "(none)";
}

bool PanelUnit::alarmShown() const
{
    return lcdText().find("text \"WARNING\"") != std::string::npos;
}

std::string PanelUnit::raisedAlarm()
{
    Config* config = system.config();
    for (const eParam_t id : config->GetParamIDs()) {
        const ParamDescriptor* descriptor = config->GetParamDescriptor(id);
        if (!descriptor || !descriptor->HasAttribute("alarm"))
            continue;
        std::string bytes;
        if (config->GetData(id, bytes) && AlarmHelper(config, id, bytes).IsActive())
            return descriptor->GetName();
    }
    return {};
}

int PanelUnit::lamp(int index) const
{
    return panelswitches::lamp((system.root() + QStringLiteral("/var/run/i2c-0.state")).toStdString(), index);
}

std::string PanelUnit::clipName()
{
    std::string name;
    system.config()->GetString(eParamID_ClipName, name);
    return name;
}

std::string PanelUnit::panelOutput() const
{
    QFile file(system.root() + QStringLiteral("/panelapp.out"));
    return file.open(QIODevice::ReadOnly) ? file.read(4000).toStdString() : std::string("(no output)");
}

bool PanelUnit::letGo(int bit) const
{
    return panelswitches::write(1u << bit, 0)
        && (!panelswitches::lampFollowsKey(bit)
            || recordertest::waitUntil([&] { return lamp(bit) == 0xF; }, 30s));
}

std::string PanelUnit::failure() const
{
    return std::string("panelapp ") + (panel.state() == QProcess::Running ? "running" : "ended") + "\n"
        + panelOutput() + lcdText();
}

} // namespace panelharness
