// Start-up of the recorder daemon up to its event loop: run mode, log file, detaching, the
// single-instance lock, signals, the framework; the controller is made by the caller's factory.
#pragma once

#include "zel/qkernelcmdline.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QMessageLogContext;

// Qt's diagnostics into the framework log, source "main".
void localQtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

void registerMetaTypes();

// The usage text, each line ended by a newline.
const char* moxUsage();

// Before the daemon does anything (lock, detach, memory, shared memory): "-h" or "--help" prints the usage
// on standard output (status 0); an option mox does not take, or "-c" without its clip, is named on
// standard error with the usage (status 2). Empty when mox is to start.
std::optional<int> moxCommandLineAnswer(int argc, char** argv);

// The controller is built with the debug flag once everything else is up and is destroyed when the
// event loop has ended; returns the process's exit code.
using MoxControllerFactory = std::function<std::unique_ptr<QObject>(bool debug)>;
int runMox(int argc, char** argv, const MoxControllerFactory& makeController);
