// Test helper: prints the text of a shared-memory string as another process sees it.
#include "mirex/shmstring.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ShmString string(argv[1]);
    char buffer[128];
    if (string.get(buffer, sizeof(buffer)) < 0)
        return 1;
    std::printf("%s", buffer);
    return 0;
}
