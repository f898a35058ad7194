// SPDX-License-Identifier: MIT
// fork-demo: one process splits in two, and each says who it is.
//
// Both processes share nothing but standard output, so their lines interleave
// as the scheduler and the stream's buffering decide; within each process the
// order is fixed.  Each line asks getpid() afresh, so the child never shows an
// id it inherited.  Nothing is printed before fork(), so no unwritten output is
// copied into the child and printed twice.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main()
{
    int counter = 0;

    const pid_t result = fork();
    if (result < 0) {
        const int error = errno;
        std::printf("Error: fork returned %d, errno=%d\n", result, error);
        return -1;
    }

    std::printf("pid %d: fork returned %d\n", getpid(), result);

    if (result == 0) {
        std::printf("pid %d: child says hello\n", getpid());
        for (int i = 0; i < 50; i++)
            std::printf("pid %d: child  i = %d\n", getpid(), counter);
    } else {
        std::printf("pid %d: parent received child pid %d, starts counting...\n", getpid(), result);
        while (counter < 50) {
            const int value = counter++;
            std::printf("pid %d: parent i = %d\n", getpid(), value);
        }
    }

    // Each line's result is ignored on purpose: the stream's error flag
    // remembers any failed write, so one check here is enough.  It must come
    // before returning, since a failure found by exit() could no longer change
    // the status.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return 0;
    // Only printf() and getpid() have run since the write that failed, and
    // neither resets errno, so it still tells why.
    if (errno != 0)
        std::fprintf(stderr, "fork-demo: write error: %s\n", std::strerror(errno));
    else
        std::fprintf(stderr, "fork-demo: write error\n");
    return 1;
}
