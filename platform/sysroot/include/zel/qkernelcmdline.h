// The kernel command-line reader for Qt programs: a QString form of zel::readKernelCmdLine.
#pragma once

#include "zel/kernelcmdline.h"

#include <QString>

inline bool readKernelCmdLine(const QString& name, QString* value)
{
    std::string text;
    if (!zel::readKernelCmdLine(name.toStdString(), value ? &text : nullptr))
        return false;
    if (value)
        *value = QString::fromStdString(text);
    return true;
}
