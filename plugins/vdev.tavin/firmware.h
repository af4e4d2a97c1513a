// FPGA designs: the loaded one, their descriptions, and swapping through one persistent shell child.
#pragma once

#include "firmwareinfo.h"

#include <QList>
#include <QString>

class Firmware
{
public:
    // Starts the persistent shell; a failure is logged and later swaps fail.
    static void init();
    // Asks the shell to exit and reaps it.
    static void cleanup();

    // Swaps the FPGA design to `name` through driver_manager. True only when the tool reported success.
    // A shell that died or hung is replaced by a new one.
    bool load(const QString& name);
    // Name of the loaded design ("current" link of the bitfile tree), or "" when there is no link.
    QString current() const;
    FirmwareInfo info(const QString& name) const;
    // Every design directory with a complete info file, in listing order.
    QList<FirmwareInfo> available() const;

    // Whether `name` is a design of the bitfile tree that may go into a shell line.
    static bool isDesignName(const QString& name);

    // How long a swap may take before the shell is given up (10000 ms).
    static void setCommandTimeout(int ms);
    // Process id of the shell, 0 when there is none.
    static int childPid();
};
