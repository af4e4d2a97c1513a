/*
 * Parses a design's info file line by line into eight text fields and checks that they are filled.
 * Loading and checking are separate steps: loadFromSysFile() accepts a known key with an empty
 * value, and isValid() then rejects the result.
 */
#include "firmwareinfo.h"

#include "daxlogstream.h"

#include <QFile>
#include <QTextStream>

bool FirmwareInfo::isValid() const
{
    return !codec.isEmpty() && !design.isEmpty() && !partName.isEmpty() && !date.isEmpty() && !time.isEmpty() &&
           !version.isEmpty() && !size.isEmpty() && !md5.isEmpty();
}

bool FirmwareInfo::loadFromSysFile(const QString& path, FirmwareInfo& info)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        DaxLogStream("firmware", __LINE__, DaxLogError, DaxLog::defaultLog()) << QString("%1: Failed to open").arg(path);
        return false;
    }

    QTextStream in(&file);
    int count = 0;
    // readLine() gives a null string just at the end of the file. A blank line is empty but not
    // null, so it goes on to the key test and fails there.
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        // The first colon splits the line, so a value may hold colons itself: "Time: 12:30:05"
        // gives the key "Time" and the value "12:30:05".
        const qsizetype colon = line.indexOf(':');
        const QString key = line.left(colon < 0 ? line.size() : colon).trimmed();
        const QString value = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        QString* field = nullptr;
        if (key == "Codec")
            field = &info.codec;
        else if (key == "Design")
            field = &info.design;
        else if (key == "Part Name")
            field = &info.partName;
        else if (key == "Date")
            field = &info.date;
        else if (key == "Time")
            field = &info.time;
        else if (key == "Version")
            field = &info.version;
        else if (key == "Size")
            field = &info.size;
        else if (key == "MD5")
            field = &info.md5;
        if (!field) {
            DaxLogStream("firmware", __LINE__, DaxLogError, DaxLog::defaultLog())
                << QString("%1: Unsupported entry: %2").arg(path, line);
            return false;
        }
        *field = value;
        ++count;
    }

    // A file with seven known lines and nothing else gets here with a count of 7 and is refused.
    if (count != 8) {
        DaxLogStream("firmware", __LINE__, DaxLogError, DaxLog::defaultLog())
            << QString("%1: Didn't have enough entries (%2)").arg(path).arg(count);
        return false;
    }
    return true;
}
