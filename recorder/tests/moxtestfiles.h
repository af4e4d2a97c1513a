// Small file helpers of the daemon's process tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace recordertest {

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Creates the directories on the way; true when every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace recordertest
