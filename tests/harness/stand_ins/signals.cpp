// SPDX-License-Identifier: MIT
// Says which signals it started with blocked and which ignored: the lines
// SigBlk and SigIgn of /proc/self/status, as the kernel writes them.
#include <fstream>
#include <iostream>
#include <string>

int main()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            std::cout << line << '\n';
    return std::cout.flush() ? 0 : 1;
}
