// One client connection of the TCP debug console.
#include "debugserverconn.h"

#include <QSocketNotifier>

#include <unistd.h>

DebugServerConn::DebugServerConn(int socket, QObject* parent)
    : id(socket)
    , fd(socket)
    , notifier(new QSocketNotifier(socket, QSocketNotifier::Read, parent))
{
}

DebugServerConn::~DebugServerConn()
{
    close();
}

void DebugServerConn::close()
{
    if (notifier) {
        // The notifier may be the one whose signal is being delivered right now.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}
