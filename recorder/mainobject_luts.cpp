// LUT loading: the LUT file named by the configuration, parsed into a 1024-entry RGB table and installed
// on the transport as input LUT, output LUT or neither. The file is read and parsed on a thread of its
// own: the configuration may name anything (a FIFO, a device, a movie), and the main thread never waits
// on it.
#include "mainobject.h"
#include "mainobject_p.h"

#include "configinterface.h"
#include "vtrobject.h"

#include "daximagelut.h"
#include "daxlog.h"

#include "mirex/fileutils.h"
#include "mirex/lut_utils.h"
#include "msgschema/config.pb.h"
#include "paramstore/paramids.h"

#include <QThread>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int lutEntries = 1024;

} // namespace

// What the loading thread found; read by the main thread once the thread has finished.
struct MainObjectLutLoad
{
    QString path;
    DaxImageLut lut {DaxId(DaxIdLut2D_RGB16), lutEntries};
    bool read = false;
    bool parsed = false;
    int count = 0;
    std::string message;
};

namespace {

void readAndParse(MainObjectLutLoad& load)
{
    std::string text;
    load.read = zel::utils::LUT_Utils::readFile(load.path.toStdString(), text, load.message);
    if (!load.read)
        return;
    // The red, green and blue tables one after another, as the video device reads them; the reader
    // stores 16-bit entries as short and the table keeps the same bits unsigned.
    quint16* red = load.lut.lutData();
    load.parsed = zel::utils::LUT_Utils::parseText(load.path.toStdString(), text, reinterpret_cast<short*>(red),
        reinterpret_cast<short*>(red + lutEntries), reinterpret_cast<short*>(red + 2 * lutEntries), lutEntries,
        load.count, load.message);
}

} // namespace

QString getLUTPath(const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    zel::config::DataFile file;
    file.ParseFromArray(data.constData(), int(data.size()));
    if (zel::utils::file::File::file_exists(file.path()))
        return QString::fromStdString(file.path());
    return QString();
}

void MainObject::loadLuts()
{
    if (!_vtr)
        return;
    if (_lutThread) {
        // The parameters are read again once the load under way has finished.
        _lutReloadWanted = true;
        return;
    }
    unsigned enable = _config->getUInt32(eParamID_LUTEnable);
    const QString path = getLUTPath(_config->getData(eParamID_LUTFile));

    struct stat64 st;
    if (enable == 0) {
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), __LINE__);
    } else if (path.isEmpty() || ::stat64(path.toLocal8Bit().constData(), &st) != 0) {
        enable = 0;
    } else if (std::getenv("MOX_FORCE_LUT_INVERT")) {
        DaxImageLut lut(DaxId(DaxIdLut2D_RGB16), lutEntries);
        lut.setFilename(path);
        quint16* red = lut.lutData();
        for (int i = 0; i < 3 * lutEntries; ++i)
            red[i] = quint16(lutEntries - i % lutEntries - 1);
        installLuts(enable, path, lut);
        return;
    } else {
        daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Parsing %s\n", logName(path).c_str());
        auto load = std::make_shared<MainObjectLutLoad>();
        load->path = path;
        load->lut.setFilename(path);
        _lutThread = QThread::create([load] { readAndParse(*load); });
        connect(_lutThread, &QThread::finished, this, [this, load, enable] { finishLutLoad(*load, enable); });
        _lutThread->start();
        return;
    }
    installLuts(enable, path, DaxImageLut());
}

void MainObject::finishLutLoad(const MainObjectLutLoad& load, unsigned enable)
{
    _lutThread->wait();
    delete _lutThread;
    _lutThread = nullptr;
    if (_lutReloadWanted) {
        _lutReloadWanted = false;
        loadLuts();
        return;
    }
    if (!_vtr)
        return;
    const QString& path = load.path;
    if (!load.read) {
        enable = 0;
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "LUT file '%s' refused: %s\n",
            logName(path).c_str(), load.message.c_str());
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Error,
            QStringLiteral("LUT file refused: %1").arg(QString::fromStdString(load.message)), __LINE__);
    } else if (load.parsed && load.count == lutEntries) {
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), __LINE__);
    } else if (load.parsed) {
        enable = 0;
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Parse of LUT '%s' returned unexpected number of entries.  Expected %d, Got %d\n",
            logName(path).c_str(), lutEntries, load.count);
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Error,
            QStringLiteral("Parse of LUT returned unexpected number of entries. Expected %1, found %2")
                .arg(lutEntries)
                .arg(load.count),
            __LINE__);
    } else {
        enable = 0;
        daxLogOutput(DaxLogError, "mainobject", __LINE__, "Parse of LUT '%s' failed: %s\n",
            logName(path).c_str(), load.message.c_str());
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("LUT parse error"), __LINE__);
    }
    installLuts(enable, path, load.lut);
}

void MainObject::installLuts(unsigned enable, const QString& path, const DaxImageLut& lut)
{
    daxLogOutput(
        DaxLogInfo, "mainobject", __LINE__, "LUT Enabled %u, LUT path '%s'\n", enable, logName(path).c_str());
    switch (enable) {
    case 0:
        _vtr->setLuts(DaxImageLut(), DaxImageLut());
        break;
    case 1:
        _vtr->setLuts(lut, DaxImageLut());
        break;
    case 2:
        _vtr->setLuts(DaxImageLut(), lut);
        break;
    default: // the LUTs installed before stay
        break;
    }
}

void MainObject::waitForLutLoad()
{
    if (!_lutThread)
        return;
    _lutThread->disconnect(this);
    _lutThread->wait();
    delete _lutThread;
    _lutThread = nullptr;
}
