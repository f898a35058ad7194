// SPDX-License-Identifier: MIT
// Writes the number of bytes it is given to standard output ("out", as 'o'),
// standard error ("err", as 'e') or each of them ("both"), then pauses the
// seconds it is given and exits 0: a run that is not stopped where it should
// be ends by itself, and shows it by its status.  With "ignore-sigxfsz" after
// the pause it ignores SIGXFSZ, so that a write past the limit on the size of
// a file fails instead of ending it, and it exits 1.
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_all(int fd, char byte, std::size_t count)
{
    const std::string chunk(std::size_t{64} * 1024, byte);
    while (count > 0) {
        const ssize_t n = write(fd, chunk.data(), count < chunk.size() ? count : chunk.size());
        if (n <= 0)
            return false;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string streams = argv[1];
    const auto bytes = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    const auto pause = static_cast<unsigned>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0);
    if (argc > 4 && std::strcmp(argv[4], "ignore-sigxfsz") == 0)
        std::signal(SIGXFSZ, SIG_IGN);
    if ((streams == "out" || streams == "both") && !write_all(1, 'o', bytes))
        return 1;
    if ((streams == "err" || streams == "both") && !write_all(2, 'e', bytes))
        return 1;
    sleep(pause);
    return 0;
}
