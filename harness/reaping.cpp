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
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace harness {
namespace detail {

namespace {

// The kernel hands a child's SIGCHLD to any thread that leaves it unblocked,
// where it is lost to the signalfd: a caller that made a thread before its
// first run would, now and then, see a run that ended wait for its deadline.
// Such a caller is refused at once instead.  The calling thread, which has
// just blocked it, passes; without /proc no thread is seen, and none refused.
void refuse_threads_open_to_sigchld()
{
    constexpr std::uint64_t sigchld = std::uint64_t{1} << (SIGCHLD - 1);
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::ifstream status(task.path() / "status");
        for (std::string label; status >> label;)
            if (label == "SigBlk:") {
                std::uint64_t blocked = 0;
                status >> std::hex >> blocked;
                if ((blocked & sigchld) == 0)
                    throw std::system_error(EDEADLK, std::generic_category(),
                                            "thread " + task.path().filename().string() +
                                                " leaves SIGCHLD unblocked, which would take the runs' ends from "
                                                "the harness: start other threads after the first run, or with "
                                                "SIGCHLD blocked");
            }
    }
}

}  // namespace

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
    refuse_threads_open_to_sigchld();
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
