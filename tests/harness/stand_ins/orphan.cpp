// SPDX-License-Identifier: MIT
// A parent that leaves its child behind: the parent exits as soon as the
// child has begun, and the child goes on with the run's streams held open
// (sleep), written to (write, its first line before the parent exits), or
// closed (quiet), as its one argument says.  The child gives up by itself
// after a minute, so that a harness that loses it leaves it behind for no
// longer.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

int main(int, char** argv)
{
    const char* mode = argv[1];
    int begun[2];
    if (pipe(begun) != 0)
        return 1;
    const pid_t child = fork();
    if (child != 0) {
        close(begun[1]);
        char none;
        // The end of the file, once the child has begun.
        return read(begun[0], &none, sizeof none) == 0 ? 0 : 1;
    }
    if (std::strcmp(mode, "quiet") == 0) {
        close(1);
        close(2);
    }
    const bool writes = std::strcmp(mode, "write") == 0;
    for (int tick = 0; tick < 60000; ++tick) {
        if (writes)
            (void)!write(1, "still here\n", 11);
        if (tick == 0)
            close(begun[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
