// SPDX-License-Identifier: MIT
// A stand-in for fork-demo that the harness's own tests run, to write to
// standard output in ways that fork-demo never does:
//   flood BYTES      writes BYTES bytes in writes of 64 KiB; status 1 if one fails
//   writes SIZE...   one write(2) of each SIZE, the k-th of the letter 'a' + k % 26
//   gathered SIZE... one writev(2) of a piece of each SIZE, lettered as writes's
//   race COUNT       forks; both processes write COUNT lines "pid N: k", a write
//                    each, as fast as they can; the parent waits for the child
//   stdio LINES      prints LINES lines of 100 bytes through stdio, and on
//                    standard error the st_blksize of its standard output
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whole, as stdio writes: a short write, which a file's size limit gives
// the write that reaches it, goes on with the rest.  A write of no bytes is
// made too, as a packet of its own.
bool write_all(const char* data, std::size_t size)
{
    ssize_t n = write(1, data, size);
    while (n > 0 && static_cast<std::size_t>(n) < size) {
        data += n;
        size -= static_cast<std::size_t>(n);
        n = write(1, data, size);
    }
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

int flood(unsigned long long bytes)
{
    const std::vector<char> chunk(std::size_t{64} * 1024, 'x');
    for (unsigned long long written = 0; written < bytes; written += chunk.size())
        if (!write_all(chunk.data(), chunk.size()))
            return 1;
    return 0;
}

int writes(char** sizes, int count)
{
    for (int k = 0; k < count; ++k) {
        const std::string data(std::strtoul(sizes[k], nullptr, 10), static_cast<char>('a' + k % 26));
        if (!write_all(data.data(), data.size()))
            return 1;
    }
    return 0;
}

int race(unsigned long count)
{
    const pid_t child = fork();
    if (child < 0)
        return 3;
    const std::string head = "pid " + std::to_string(getpid()) + ": ";
    for (unsigned long k = 0; k < count; ++k) {
        const std::string line = head + std::to_string(k) + "\n";
        if (!write_all(line.data(), line.size()))
            return 1;
    }
    if (child == 0)
        return 0;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

int through_stdio(unsigned long lines)
{
    struct stat out = {};
    if (fstat(1, &out) != 0)
        return 3;
    std::fprintf(stderr, "%ld\n", static_cast<long>(out.st_blksize));
    const std::string line(99, 'l');
    for (unsigned long k = 0; k < lines; ++k)
        std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int gathered(char** sizes, int count)
{
    std::vector<std::size_t> lengths(static_cast<std::size_t>(count));
    std::transform(sizes, sizes + count, lengths.begin(),
                   [](const char* size) { return std::strtoul(size, nullptr, 10); });
    std::string all;
    for (std::size_t k = 0; k < lengths.size(); ++k)
        all.append(lengths[k], static_cast<char>('a' + k % 26));
    std::vector<iovec> pieces(lengths.size());
    char* at = all.data();
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        pieces[k] = {at, lengths[k]};
        at += lengths[k];
    }
    return writev(1, pieces.data(), count) == static_cast<ssize_t>(all.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const unsigned long long number = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    if (mode == "flood")
        return flood(number);
    if (mode == "writes")
        return writes(argv + 2, argc - 2);
    if (mode == "gathered")
        return gathered(argv + 2, argc - 2);
    if (mode == "race")
        return race(static_cast<unsigned long>(number));
    if (mode == "stdio")
        return through_stdio(static_cast<unsigned long>(number));
    std::fprintf(stderr, "usage: %s flood BYTES | writes SIZE... | gathered SIZE... | race COUNT | stdio LINES\n",
                 argv[0]);
    return 2;
}
