// grv4d: network access to the board's registers and DMA, with its discovery responder. Runs in the
// foreground and takes no arguments.
#include "grv4dserver.h"

int main()
{
    return grv4d::serverMain();
}
