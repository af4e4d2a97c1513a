// Description of one FPGA design, read from its "info" file in the bitfile tree.
#pragma once

#include <QString>

class FirmwareInfo
{
public:
    QString codec;
    QString design;
    QString partName;
    QString date;
    QString time;
    QString version;
    QString size;
    QString md5;

    // All eight fields are filled.
    bool isValid() const;

    // Parses "Key: value" lines; exactly the eight keys, once each. On failure the fields read so far
    // stay in `info`.
    static bool loadFromSysFile(const QString& path, FirmwareInfo& info);
};
