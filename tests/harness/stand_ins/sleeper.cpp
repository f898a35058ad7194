// SPDX-License-Identifier: MIT
// A run that takes its time: forks the number of children it is given, then
// every process of it sleeps the seconds it is given and says "late" on both
// streams.  It ends by itself, so that a harness that fails to end it shows
// as a "late" where none belongs, not as a test that hangs.
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const auto seconds = static_cast<unsigned>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60);
    const long children = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    for (long i = 0; i < children; ++i)
        if (fork() == 0)
            break;
    sleep(seconds);
    (void)!write(1, "late\n", 5);
    (void)!write(2, "late\n", 5);
    return 0;
}
