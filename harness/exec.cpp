// SPDX-License-Identifier: MIT
// What the started process does between fork() and exec, and how it tells the
// harness that a step failed.
// - Only async-signal-safe calls are made here (POSIX's list, and Linux's
//   prctl, ptrace and ioctl, which are plain system calls), so that a fork
//   from a caller with other threads is safe up to the caller's own
//   Invocation::prepare, which must keep to the same rule in such a caller.
//   Nothing is allocated, formatted or looked up: every string and pointer is
//   made ready before the fork.
// - The first step that fails is reported once through `report` as its errno
//   followed by the step's name, and the process ends with status 127; the
//   harness turns that into "step: reason" (read_setup_report).
// - The program is run from a descriptor opened before the fork, so that a
//   preparation may give up the right to reach it by its path.  A script's
//   interpreter opens the script by /dev/fd/N, which a close-on-exec
//   descriptor would close first: for a script that descriptor is kept open.
#include "internal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace harness::detail {
namespace {

// The first step that failed, or nullptr.
class Steps {
  public:
    bool attempt(bool ok, const char* what) noexcept
    {
        if (!ok && failed_ == nullptr) {
            failed_ = what;
            error_ = errno;
        }
        return ok;
    }
    bool ok() const noexcept { return failed_ == nullptr; }
    void failed(const char* what) noexcept { attempt(false, what); }

    [[noreturn]] void report_and_end(int report) const noexcept
    {
        const char* what = failed_ != nullptr ? failed_ : "exec";
        const std::size_t length = strnlen(what, 255);  // async-signal-safe, as POSIX has it since 2016
        if (write(report, &error_, sizeof error_) == sizeof error_)
            (void)!write(report, what, length);
        _exit(127);
    }

  private:
    const char* failed_ = nullptr;
    int error_ = 0;
};

void default_signal(Steps& steps, int signal, const char* what) noexcept
{
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    steps.attempt(sigaction(signal, &default_action, nullptr) == 0, what);
}

// A file run writes no more than capture_limit and one byte: the kernel ends
// a process that writes past it with SIGXFSZ while the run goes on.  The
// byte past the cap is what tells a run that wrote the cap exactly from one
// that wrote more, even where the writer ignores SIGXFSZ.
void cap_file_size(Steps& steps) noexcept
{
    rlimit limit{};
    if (!steps.attempt(getrlimit(RLIMIT_FSIZE, &limit) == 0, "getrlimit(RLIMIT_FSIZE)"))
        return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, capture_limit + 1);
    limit.rlim_max = std::min<rlim_t>(limit.rlim_max, capture_limit + 1);
    steps.attempt(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit(RLIMIT_FSIZE)");
    default_signal(steps, SIGXFSZ, "sigaction(SIGXFSZ)");
}

void standard_streams(const Invocation& invocation, const ChildSetup& setup, Steps& steps) noexcept
{
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    steps.attempt(null_fd >= 0 && dup2(null_fd, 0) == 0, "stdin from /dev/null");
    if (null_fd > 0)
        close(null_fd);
    if (invocation.output == Output::closed)
        close(1);
    else
        steps.attempt(dup2(setup.stdout_fd, 1) == 1, "dup2 stdout");
    steps.attempt(dup2(setup.stderr_fd, 2) == 2, "dup2 stderr");
    if (invocation.session_leader)
        steps.attempt(ioctl(1, TIOCSCTTY, 0) == 0, "ioctl(TIOCSCTTY)");
}

void execute(const ChildSetup& setup, Steps& steps) noexcept
{
    fexecve(setup.executable, setup.argv, setup.envp);
    // The kernel's answer for a script whose descriptor would close on exec.
    if (errno == ENOENT && fcntl(setup.executable, F_SETFD, 0) == 0)
        fexecve(setup.executable, setup.argv, setup.envp);
    steps.failed("fexecve");
}

}  // namespace

void become_program(const Invocation& invocation, const ChildSetup& setup) noexcept
{
    Steps steps;
    // Its own process group, so that every process of this run, and only
    // those, can be reaped with waitpid(-pgid) and killed with kill(-pgid).
    // A new session is a new group too.
    if (invocation.session_leader)
        steps.attempt(setsid() == getpid(), "setsid");
    else
        steps.attempt(setpgid(0, 0) == 0, "setpgid");

    // Signals as a shell would hand them over, whatever ours are.
    sigset_t none;
    sigemptyset(&none);
    steps.attempt(sigprocmask(SIG_SETMASK, &none, nullptr) == 0, "sigprocmask");
    default_signal(steps, SIGPIPE, "sigaction(SIGPIPE)");
    if (setup.cap_file_size)
        cap_file_size(steps);
    standard_streams(invocation, setup, steps);

    if (steps.ok() && invocation.prepare)
        if (const char* step = invocation.prepare())
            steps.failed(step);
    // Set after the preparation, which may change our credentials and so clear
    // it: should the test process die, the run dies with it.
    if (steps.ok())
        steps.attempt(prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 && getppid() == setup.harness,
                      "prctl(PR_SET_PDEATHSIG)");
    // Stops with SIGTRAP once the exec has succeeded, for start() to take over.
    if (steps.ok() && invocation.trace_writes)
        steps.attempt(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0, "ptrace(PTRACE_TRACEME)");
    if (steps.ok())
        execute(setup, steps);
    steps.report_and_end(setup.report);
}

std::string read_setup_report(int report, int& error)
{
    error = 0;
    int told = 0;
    // The report pipe closes on exec, so this returns once the program is
    // running, or has failed to start.
    if (read(report, &told, sizeof told) != sizeof told)
        return "";
    char step[256];
    const ssize_t length = read(report, step, sizeof step);
    error = told;
    return std::string(step, length > 0 ? static_cast<std::size_t>(length) : 0) + ": " + std::strerror(told);
}

}  // namespace harness::detail
