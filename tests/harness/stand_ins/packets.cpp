// SPDX-License-Identifier: MIT
// One write(2) to standard output for each size it is given, as fast as it
// can: the n-th of them all of the letter 'a' + n % 26, so that two writes
// merged or one split shows in what arrives.
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string data(std::strtoul(argv[i], nullptr, 10), static_cast<char>('a' + (i - 1) % 26));
        if (write(1, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            return 1;
    }
    return 0;
}
