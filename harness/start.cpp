// SPDX-License-Identifier: MIT
// Starts a run: the command line and environment, each output's descriptors,
// the fork, the started process's report of its setup, and the tracer's hold.
// - Everything that can fail for want of a resource (a program, a wrapper on
//   PATH, a descriptor, a temporary file) is done before the fork; a failure
//   then throws std::system_error and leaves no descriptor or process behind.
// - Once fork() has returned, the Started value owns the process: whatever
//   fails later, its destructor kills and reaps the run.
// - start() returns once the program is running, or has failed to start,
//   which Started::setup_error then tells.
#include "internal.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace harness {
namespace {

std::vector<std::string> merged_environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    auto overridden = [&](const std::string& entry) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(overrides.begin(), overrides.end(),
                           [&](const std::string& o) { return o.compare(0, name.size(), name) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e))
            result.emplace_back(*e);
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result(strings.size() + 1, nullptr);
    // cppcheck-suppress constParameterReference ; a const string's data() would not give the char* wanted
    std::transform(strings.begin(), strings.end(), result.begin(), [](std::string& s) { return s.data(); });
    return result;
}

struct CommandLine {
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

CommandLine command_line(const Invocation& invocation)
{
    const std::string program = invocation.program.empty() ? binary() : invocation.program;
    CommandLine command{program, {"fork-demo"}, {}};
    if (!invocation.wrapper.empty()) {
        command.executable = find_on_path(invocation.wrapper[0]);
        if (command.executable.empty()) {
            errno = ENOENT;
            detail::fail(invocation.wrapper[0] + " is not on PATH");
        }
        command.arguments = invocation.wrapper;
        command.arguments.push_back(program);
    }
    command.arguments.insert(command.arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    auto overrides = invocation.environment;
    const auto sets_asan = [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; };
    if (invocation.trace_writes && std::none_of(overrides.begin(), overrides.end(), sets_asan))
        overrides.push_back(without_leak_checking());
    command.environment = merged_environment(overrides);
    return command;
}

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

Pipe close_on_exec_pipe()
{
    int fds[2];
    detail::checked(pipe2(fds, O_CLOEXEC), "pipe2");
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

// The exec has stopped the started process with SIGTRAP.  From here on it
// stops at every system call, and every process it makes is traced too;
// should the caller die, the kernel kills them all.
void hold_under_ptrace(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, __WALL) < 0)
        if (errno != EINTR)
            detail::fail("waitpid for the traced exec");
    if (!WIFSTOPPED(status)) {
        errno = ECHILD;
        detail::fail("the traced run ended before it started: " + describe_status(status));
    }
    // An exec by a traced process (a wrapper's) stops as an event, not
    // with a SIGTRAP that would be taken for a signal to the program.
    const unsigned options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                             PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    detail::checked(static_cast<int>(ptrace(PTRACE_SETOPTIONS, pid, nullptr, detail::as_pointer(options))),
                    "ptrace(PTRACE_SETOPTIONS)");
    detail::checked(static_cast<int>(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr)), "ptrace(PTRACE_SYSCALL)");
}

}  // namespace

Started::Started(Started&& other) noexcept { *this = std::move(other); }

Started& Started::operator=(Started&& other) noexcept
{
    if (this != &other) {
        end();
        pid = std::exchange(other.pid, -1);
        invocation = std::move(other.invocation);
        out_fd = std::exchange(other.out_fd, -1);
        err_fd = std::exchange(other.err_fd, -1);
        setup_error = std::move(other.setup_error);
        setup_errno = other.setup_errno;
        deadline = other.deadline;
    }
    return *this;
}

Started::~Started() { end(); }

void Started::end() noexcept
{
    if (pid > 0)
        detail::kill_and_reap(pid);
    pid = -1;
    Descriptor(std::exchange(out_fd, -1)).reset();
    Descriptor(std::exchange(err_fd, -1)).reset();
}

Started start(const Invocation& invocation)
{
    detail::child_events();
    CommandLine command = command_line(invocation);
    const auto argv = pointers(command.arguments);
    const auto envp = pointers(command.environment);

    detail::OutputEnds output = detail::open_output(invocation.output);
    Pipe err = close_on_exec_pipe();
    Pipe report = close_on_exec_pipe();
    // Opened here, while it can still be reached: the preparation may give
    // up the right to enter the folder it sits in.
    Descriptor executable(open(command.executable.c_str(), O_PATH | O_CLOEXEC));
    if (!executable.is_open())
        detail::fail(command.executable);

    Started started;
    started.invocation = invocation;
    const detail::ChildSetup setup{output.program_end.get(),
                                   err.write_end.get(),
                                   report.write_end.get(),
                                   executable.get(),
                                   getpid(),
                                   invocation.output == Output::file,
                                   argv.data(),
                                   envp.data()};
    const pid_t pid = fork();
    if (pid == 0)
        detail::become_program(invocation, setup);
    if (pid < 0)
        detail::fail("fork");
    // Set on both sides, so the group exists whichever runs first; from here
    // on `started` owns it.  (A group leader could not start a session, so
    // a session's group is left to the child alone; it exists once the
    // report below has come.)
    if (!invocation.session_leader)
        setpgid(pid, pid);
    started.pid = pid;
    started.deadline = std::chrono::steady_clock::now() + invocation.deadline;
    started.out_fd = output.harness_end.release();
    started.err_fd = err.read_end.release();
    // The started process's ends, closed here so that each stream ends
    // when the run's last process closes it.
    output.program_end.reset();
    err.write_end.reset();
    report.write_end.reset();
    executable.reset();

    started.setup_error = detail::read_setup_report(report.read_end.get(), started.setup_errno);
    if (invocation.trace_writes && started.setup_error.empty())
        hold_under_ptrace(pid);
    return started;
}

}  // namespace harness
