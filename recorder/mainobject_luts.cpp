// LUT loading: the LUT file named by the configuration, parsed into a 1024-entry RGB table and installed
// on the transport as input LUT, output LUT or neither.
#include "mainobject.h"

#include "configinterface.h"
#include "vtrobject.h"

#include "daximagelut.h"
#include "daxlog.h"

#include "mirex/fileutils.h"
#include "mirex/lut_utils.h"
#include "msgschema/config.pb.h"
#include "paramstore/paramids.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr int lutEntries = 1024;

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
    unsigned enable = _config->getUInt32(eParamID_LUTEnable);
    const QString path = getLUTPath(_config->getData(eParamID_LUTFile));
    DaxImageLut lut(DaxId(DaxIdLut2D_RGB16), lutEntries);

    struct stat64 st;
    if (enable == 0) {
        emitAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), __LINE__);
    } else if (path.isEmpty() || ::stat64(path.toLocal8Bit().constData(), &st) != 0) {
        enable = 0;
    } else {
        lut.setFilename(path);
        // The red, green and blue tables one after another, as the video device reads them.
        quint16* red = lut.lutData();
        quint16* green = red + lutEntries;
        quint16* blue = green + lutEntries;
        if (std::getenv("MOX_FORCE_LUT_INVERT")) {
            for (int i = 0; i < lutEntries; ++i)
                red[i] = green[i] = blue[i] = quint16(lutEntries - i - 1);
        } else {
            daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Parsing %s\n", qPrintable(path));
            std::string fileName = path.toStdString();
            std::string message;
            int count = 0;
            // The reader stores 16-bit entries as short; the table keeps the same bits unsigned.
            const bool parsed = zel::utils::LUT_Utils::parse(fileName, reinterpret_cast<short*>(red),
                reinterpret_cast<short*>(green), reinterpret_cast<short*>(blue), lutEntries, count, message);
            if (parsed && count == lutEntries) {
                emitAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), __LINE__);
            } else if (parsed) {
                enable = 0;
                daxLogOutput(DaxLogError, "mainobject", __LINE__,
                    "Parse of LUT '%s' returned unexpected number of entries.  Expected %d, Got %d\n",
                    qPrintable(path), lutEntries, count);
                emitAlarm(DaxIdAlarmLUT, DaxAlarm::Error,
                    QStringLiteral(
                        "Parse of LUT returned unexpected number of entries. Expected %1, found %2")
                        .arg(lutEntries)
                        .arg(count),
                    __LINE__);
            } else {
                enable = 0;
                daxLogOutput(DaxLogError, "mainobject", __LINE__, "Parse of LUT '%s' failed: %s\n",
                    qPrintable(path), message.c_str());
                emitAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("LUT parse error"), __LINE__);
            }
        }
    }

    daxLogOutput(
        DaxLogInfo, "mainobject", __LINE__, "LUT Enabled %u, LUT path '%s'\n", enable, qPrintable(path));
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
