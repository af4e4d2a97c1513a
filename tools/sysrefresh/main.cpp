// sysrefresh: drive slots up and down, and the root-file-system update.
#include "sysrefresh.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return sysrefresh::sysrefreshMain(argc, argv);
}
