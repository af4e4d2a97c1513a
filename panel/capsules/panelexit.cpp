// Ends the front-panel program from inside a transition.
#include "panelexit.h"

#include <cstdio>
#include <cstdlib>

void panelExit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
