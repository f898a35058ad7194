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
//   interrupted      writes "once\n" to a full pipe in place of standard
//                    output; a signal interrupts the write, its handler makes
//                    room, and the kernel makes the write again (SA_RESTART);
//                    then writes "done\n" to standard output
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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

int room_from = -1;  // the full pipe's end to read, for the handler
void make_room(int /*signal*/)
{
    static char taken[65536];
    (void)!read(room_from, taken, sizeof taken);
}

int interrupted()
{
    int pipe_ends[2];
    const int out = dup(1);
    if (out < 0 || pipe(pipe_ends) != 0 || dup2(pipe_ends[1], 1) != 1)
        return 3;
    room_from = pipe_ends[0];
    const int flags = fcntl(pipe_ends[1], F_GETFL);
    (void)fcntl(pipe_ends[1], F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    while (write(pipe_ends[1], block.data(), block.size()) > 0) {
    }
    (void)fcntl(pipe_ends[1], F_SETFL, flags);
    struct sigaction action = {};
    action.sa_handler = make_room;
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGUSR1, &action, nullptr) != 0)
        return 3;
    // The signal goes only once the write waits in the kernel for room: sent
    // sooner, the handler would make room before the write, and it would not wait.
    const auto writer = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread signaller([writer] {
        const std::string call = "/proc/self/task/" + std::to_string(writer) + "/syscall";
        for (long number = -1; number != SYS_write; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            std::ifstream state(call);
            if (!(state >> number))
                number = -1;
        }
        (void)syscall(SYS_tgkill, getpid(), writer, SIGUSR1);
    });
    const bool once = write(1, "once\n", 5) == 5;
    signaller.join();
    return once && dup2(out, 1) == 1 && write_all("done\n", 5) ? 0 : 1;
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
    if (mode == "interrupted")
        return interrupted();
    std::fprintf(stderr,
                 "usage: %s flood BYTES | writes SIZE... | gathered SIZE... | race COUNT | stdio LINES | interrupted\n",
                 argv[0]);
    return 2;
}
