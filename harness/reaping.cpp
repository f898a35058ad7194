// SPDX-License-Identifier: MIT
// Every process of a run is this process's to reap, and is reaped.
// - This process is the subreaper of its runs: fork-demo's parent never waits
//   for its child, and the orphan must come here instead of to init, so that
//   its status is seen and it cannot outlive the caller.  The kernel does not
//   hand that setting on across fork(), so it is made again in every process
//   that starts a run, not once per program.
// - SIGCHLD is blocked in the calling thread and read from a descriptor, so
//   that one poll() waits for output, for processes that end or stop under
//   ptrace, and for the deadline all at once.
// - Descriptors 0 to 2 are open once the setup is done: if one were not (CI
//   may start the caller without standard input), a pipe could land on it and
//   be overwritten when the started process sets up its own 0, 1 and 2.
#include "internal.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <vector>

namespace harness {
namespace detail {

int child_events()
{
    static pid_t set_up_in = 0;
    static int events = -1;
    const pid_t self = getpid();
    if (set_up_in == self)
        return events;
    checked(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), "prctl(PR_SET_CHILD_SUBREAPER)");
    for (;;) {
        const int null_fd = checked(open("/dev/null", O_RDWR), "open /dev/null");
        if (null_fd > 2) {
            close(null_fd);
            break;
        }
    }
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    checked(sigprocmask(SIG_BLOCK, &chld, nullptr), "sigprocmask(SIGCHLD)");
    // A signalfd handed on by fork() reads the signals of whoever reads it.
    if (events < 0)
        events = checked(signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd");
    set_up_in = self;
    return events;
}

void kill_and_reap(pid_t group) noexcept
{
    kill(-group, SIGKILL);
    int status = 0;
    while (waitpid(-group, &status, __WALL) > 0 || errno == EINTR) {
    }
}

}  // namespace detail

int end_leftover_processes()
{
    int count = 0;
    // Each round kills the children we have; their orphans then come to us
    // and are found by the next.  Bounded, in case something forks without end.
    for (int round = 0; round < 100; ++round) {
        std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
        std::vector<pid_t> children;
        for (pid_t pid = 0; list >> pid;)
            children.push_back(pid);
        if (children.empty())
            break;
        for (const pid_t pid : children) {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
            }
        }
        count += static_cast<int>(children.size());
    }
    return count;
}

}  // namespace harness
