// SPDX-License-Identifier: MIT
// A family that ends in an order of its choosing: the first code is the
// parent's exit status, and the parent forks one child for each code after it.
// Each child closes its streams at once and exits with its code; the parent
// says "<pid> <code>" for every process, closes its streams and exits.  With
// "children-first" the parent waits a moment before it exits, else each child
// does; the parent never reaps a child.  With the streams closed early, only
// the processes' ends tell the harness that the run is over.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const bool children_first = std::strcmp(argv[1], "children-first") == 0;
    std::string said = std::to_string(getpid()) + " " + argv[2] + "\n";
    for (int i = 3; i < argc; ++i) {
        const auto code = static_cast<int>(std::strtol(argv[i], nullptr, 10));
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            close(1);
            close(2);
            if (!children_first)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            _exit(code);
        }
        said += std::to_string(child) + " " + argv[i] + "\n";
    }
    (void)!write(1, said.data(), said.size());
    close(1);
    close(2);
    if (children_first)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return static_cast<int>(std::strtol(argv[2], nullptr, 10));
}
