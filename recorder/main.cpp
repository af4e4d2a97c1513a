// The recorder daemon mox.
#include "mainobject.h"
#include "moxstartup.h"

int main(int argc, char** argv)
{
    return runMox(argc, argv, [](bool debug) { return std::make_unique<MainObject>(debug); });
}
