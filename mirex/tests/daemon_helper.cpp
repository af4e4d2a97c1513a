// A daemon for the tests: detaches, waits for a termination signal, removes its pid file.
#include "mirex/daemonutils.h"

int main()
{
    Daemonizer::daemonize("helper", nullptr, nullptr, true);
    Daemonizer::sleepUntilKilled();
    Daemonizer::setDone();
    return 0;
}
