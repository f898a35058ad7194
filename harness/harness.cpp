// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace harness {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

int checked(int result, const char* what)
{
    if (result < 0)
        fail(what);
    return result;
}

void close_if_open(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Once per test process:
// - fork-demo's parent never waits for its child, so the orphan must come to
//   us instead of to init; otherwise its exit status could not be checked, and
//   it could outlive the suite.
// - SIGCHLD is blocked and read from a descriptor, so that one poll() waits
//   for output, for processes that end or stop under ptrace, and for the
//   deadline all at once.
// - Descriptors 0 to 2 must be open here: if one were not (CI may start us
//   without standard input), a pipe could land on it and be overwritten when
//   the started process sets up its own 0, 1 and 2.
int child_events()
{
    static const int fd = [] {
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
        return checked(signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd");
    }();
    return fd;
}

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

// A regular file that vanishes with its last descriptor.
int anonymous_file()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fork-demo-out.XXXXXX";
    const int fd = checked(mkostemp(path.data(), O_CLOEXEC), "mkostemp");
    unlink(path.c_str());
    return fd;
}

// Kills a run's whole process group and reaps every process of it that is
// ours to reap, tracees included.
void kill_and_reap(pid_t group)
{
    kill(-group, SIGKILL);
    int status = 0;
    while (waitpid(-group, &status, __WALL) > 0 || errno == EINTR) {
    }
}

// What the started process does between fork() and exec.  Any failure is sent
// back through `report` as errno followed by a message, and the process ends.
struct Descriptors {
    int stdout_fd;  // becomes 1, unless the output is to be closed
    int stderr_fd;  // becomes 2
    int report;     // where a failure before exec is told
    int binary;     // fork-demo itself
    pid_t harness;  // the process that started it
};

[[noreturn]] void become_fork_demo(const Invocation& invocation, const Descriptors& fds, char* const* argv,
                                   char* const* envp)
{
    const char* step = nullptr;
    auto attempt = [&](bool ok, const char* what) {
        if (!ok && step == nullptr)
            step = what;
        return ok;
    };

    // Its own process group, so that every process of this run, and only
    // those, can be reaped with waitpid(-pgid) and killed with kill(-pgid).
    // A new session is a new group too.
    if (invocation.session_leader)
        attempt(setsid() == getpid(), "setsid");
    else
        attempt(setpgid(0, 0) == 0, "setpgid");

    // Signals as a shell would hand them over, whatever ours are.
    sigset_t none;
    sigemptyset(&none);
    attempt(sigprocmask(SIG_SETMASK, &none, nullptr) == 0, "sigprocmask");
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    attempt(sigaction(SIGPIPE, &default_action, nullptr) == 0, "sigaction(SIGPIPE)");

    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    attempt(null_fd >= 0 && dup2(null_fd, 0) == 0, "stdin from /dev/null");
    if (invocation.output == Output::closed)
        close(1);
    else
        attempt(dup2(fds.stdout_fd, 1) == 1, "dup2 stdout");
    attempt(dup2(fds.stderr_fd, 2) == 2, "dup2 stderr");
    if (invocation.session_leader)
        attempt(ioctl(1, TIOCSCTTY, 0) == 0, "ioctl(TIOCSCTTY)");

    if (step == nullptr && invocation.prepare)
        step = invocation.prepare();
    // Set after the preparation, which may change our credentials and so clear
    // it: should the test process die, the run dies with it.
    if (step == nullptr)
        attempt(prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 && getppid() == fds.harness, "prctl(PR_SET_PDEATHSIG)");
    // Stops with SIGTRAP once the exec has succeeded, for start() to take over.
    if (step == nullptr && invocation.trace_writes)
        attempt(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0, "ptrace(PTRACE_TRACEME)");
    if (step == nullptr) {
        fexecve(fds.binary, argv, envp);
        step = "fexecve";
    }

    const int error = errno;
    char message[256];
    const int length = std::snprintf(message, sizeof message, "%s: %s", step, std::strerror(error));
    if (write(fds.report, &error, sizeof error) == sizeof error && length > 0)
        (void)!write(fds.report, message, static_cast<size_t>(length));
    _exit(127);
}

// ptrace() and process_vm_readv() take numbers, and addresses in another
// process, where their interface has pointers.
void* as_pointer(std::uint64_t value)
{
    return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr): not our address space
}

// Follows a traced run: every process of it stops at each system call, and
// each write to descriptor 1 is recorded on its way in and out.
class Tracer {
  public:
    Tracer(const Started& started, std::vector<Write>& writes) : started_(started), writes_(writes) {}

    // Handles one ptrace stop of `pid`, and resumes it unless it is held.
    void stopped(pid_t pid, int status)
    {
        Tracee& tracee = tracees_[pid];
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        if (signal == (SIGTRAP | 0x80)) {
            if (syscall_stop(pid, tracee))
                return;
            resume(pid, 0);
        } else if (event != 0) {
            // fork, vfork or clone: the new process is traced from its first
            // instruction and announces itself with a SIGSTOP of its own.
            unsigned long child = 0;
            if (event != PTRACE_EVENT_EXEC && ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child) == 0)
                tracees_.try_emplace(static_cast<pid_t>(child));
            resume(pid, 0);
        } else if (signal == SIGSTOP && !tracee.started) {
            // A new process of the run, before its first instruction.
            if (started_.invocation.hold_children_until_parent_ends && pid != started_.pid && !parent_ended_)
                tracee.waits_for_parent = true;
            else
                resume(pid, 0);
        } else {
            resume(pid, signal);  // a signal meant for the program: deliver it
        }
        tracee.started = true;
    }

    void ended(pid_t pid)
    {
        tracees_[pid].alive = false;
        release_if_all_held();
        if (pid != started_.pid || parent_ended_)
            return;
        parent_ended_ = true;
        for (auto& [held, t] : tracees_)
            if (t.waits_for_parent) {
                t.waits_for_parent = false;
                resume(held, 0);
            }
    }

    // Whether the terminal was hung up; from then on it is not to be read.
    bool hung_up() const { return hung_up_; }

    // Once the run has ended: the writes as the program made them.
    void finish()
    {
        std::sort(restarted_.rbegin(), restarted_.rend());
        for (const auto index : restarted_)
            writes_.erase(writes_.begin() + static_cast<std::ptrdiff_t>(index));
        restarted_.clear();
    }

  private:
    struct Tracee {
        bool started = false;
        bool alive = true;
        bool held = false;
        bool waits_for_parent = false;
        bool in_write = false;    // between the entry and the exit of a write to 1
        std::size_t writes = 0;   // writes to 1 it has begun
        std::size_t pending = 0;  // index in writes_ of the write under way
    };

    static void resume(pid_t pid, int signal)
    {
        ptrace(PTRACE_SYSCALL, pid, nullptr, as_pointer(static_cast<std::uintptr_t>(signal)));
    }

    // Returns true when the process is to be held where it stopped.
    bool syscall_stop(pid_t pid, Tracee& tracee)
    {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, as_pointer(sizeof info), &info) <= 0)
            return false;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_write && info.entry.args[0] == 1) {
            tracee.in_write = true;
            tracee.pending = writes_.size();
            writes_.push_back({pid, read_memory(pid, info.entry.args[1], info.entry.args[2]), 0});
            const auto after = started_.invocation.hang_up_after_writes;
            if (const auto made = tracee.writes++; after != 0 && !hung_up_ && made == after) {
                tracee.held = true;
                release_if_all_held();  // which may resume it at once
                return true;
            }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && tracee.in_write) {
            tracee.in_write = false;
            writes_[tracee.pending].result = static_cast<long>(info.exit.rval);
            if (restarts(info.exit.rval)) {
                // A signal came (under ptrace even an ignored one stops the
                // process) and the kernel will run the call again: what the
                // program sees is that second call.
                restarted_.push_back(tracee.pending);
                --tracee.writes;
            }
        }
        return false;
    }

    static bool restarts(std::int64_t result)
    {
        // The kernel's own codes for "restart this call", never seen by a program.
        constexpr std::int64_t restartsys = 512;
        constexpr std::int64_t restartnointr = 513;
        constexpr std::int64_t restartnohand = 514;
        constexpr std::int64_t restart_block = 516;
        return result == -restartsys || result == -restartnointr || result == -restartnohand ||
               result == -restart_block;
    }

    std::string read_memory(pid_t pid, std::uint64_t address, std::uint64_t size)
    {
        // No more than the room left under the cap, which a size_t holds on every machine.
        std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(size, capture_limit - captured_)), '\0');
        iovec local{data.data(), data.size()};
        iovec remote{as_pointer(address), data.size()};
        const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        captured_ += data.size();
        return data;
    }

    // Once every live process of the run is held before a write, the terminal
    // is hung up under all of them, and they go on.
    void release_if_all_held()
    {
        if (hung_up_ || started_.invocation.hang_up_after_writes == 0)
            return;
        bool any = false;
        for (const auto& [pid, t] : tracees_) {
            if (t.alive && !t.held)
                return;
            any = any || t.held;
        }
        if (!any)
            return;
        // Closing the master side hangs up the slave at once.
        close(started_.out_fd);
        hung_up_ = true;
        for (auto& [pid, t] : tracees_)
            if (t.held) {
                t.held = false;
                resume(pid, 0);
            }
    }

    const Started& started_;
    std::vector<Write>& writes_;
    std::map<pid_t, Tracee> tracees_;
    std::vector<std::size_t> restarted_;  // indices in writes_ of calls that the kernel ran again
    std::size_t captured_ = 0;            // bytes of all the writes' data, kept under capture_limit
    bool hung_up_ = false;
    bool parent_ended_ = false;
};

}  // namespace

const char* binary()
{
    // The build's own binary, unless a packaged copy is to be proved instead.
    static const char* const path = [] {
        const char* other = std::getenv("FORK_DEMO_UNDER_TEST");
        return other != nullptr && *other != '\0' ? other : FORK_DEMO_BINARY;
    }();
    return path;
}

std::string find_on_path(const std::string& command)
{
    if (command.find('/') != std::string::npos)
        return access(command.c_str(), X_OK) == 0 ? command : "";
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + command;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

const char* name(Output output)
{
    switch (output) {
    case Output::pipe:
        return "pipe";
    case Output::packet_pipe:
        return "packet_pipe";
    case Output::file:
        return "file";
    case Output::terminal:
        return "terminal";
    case Output::dev_full:
        return "dev_full";
    case Output::closed:
        return "closed";
    case Output::broken_pipe:
        return "broken_pipe";
    }
    return "unknown";
}

void PrintTo(Output output, std::ostream* out) { *out << name(output); }

std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

std::string without_leak_checking()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0";
}

std::string excerpt(const std::string& text)
{
    constexpr std::size_t half = 2048;
    if (text.size() <= 2 * half)
        return text;
    return text.substr(0, half) + "\n[... " + std::to_string(text.size() - 2 * half) + " bytes left out ...]\n" +
           text.substr(text.size() - half);
}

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
        kill_and_reap(pid);
    pid = -1;
    close_if_open(out_fd);
    close_if_open(err_fd);
}

Started start(const Invocation& invocation)
{
    child_events();

    const std::string program = invocation.program.empty() ? binary() : invocation.program;
    std::string executable = program;
    std::vector<std::string> argument_strings{"fork-demo"};
    if (!invocation.wrapper.empty()) {
        executable = find_on_path(invocation.wrapper[0]);
        if (executable.empty()) {
            errno = ENOENT;
            fail(invocation.wrapper[0] + " is not on PATH");
        }
        argument_strings = invocation.wrapper;
        argument_strings.push_back(program);
    }
    argument_strings.insert(argument_strings.end(), invocation.arguments.begin(), invocation.arguments.end());
    auto overrides = invocation.environment;
    const auto sets_asan = [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; };
    if (invocation.trace_writes && std::none_of(overrides.begin(), overrides.end(), sets_asan))
        overrides.push_back(without_leak_checking());
    std::vector<std::string> environment = merged_environment(overrides);
    const auto argv = pointers(argument_strings);
    const auto envp = pointers(environment);

    Started started;
    started.invocation = invocation;
    int child_stdout = -1;  // what becomes the program's descriptor 1
    switch (invocation.output) {
    case Output::pipe:
    case Output::packet_pipe:
    case Output::broken_pipe: {
        int fds[2];
        // O_DIRECT: each read returns exactly one write, which shows how the
        // program's stream is buffered.
        checked(pipe2(fds, O_CLOEXEC | (invocation.output == Output::packet_pipe ? O_DIRECT : 0)), "pipe2");
        started.out_fd = fds[0];
        child_stdout = fds[1];
        if (invocation.output == Output::broken_pipe)
            close_if_open(started.out_fd);
        break;
    }
    case Output::file:
        started.out_fd = anonymous_file();
        child_stdout = checked(fcntl(started.out_fd, F_DUPFD_CLOEXEC, 0), "dup file");
        break;
    case Output::terminal: {
        int master = -1;
        int slave = -1;
        termios settings{};
        cfmakeraw(&settings);  // so the bytes read are the bytes written: no "\r" added to "\n"
        checked(openpty(&master, &slave, nullptr, &settings, nullptr), "openpty");
        checked(fcntl(master, F_SETFD, FD_CLOEXEC), "fcntl master");
        checked(fcntl(slave, F_SETFD, FD_CLOEXEC), "fcntl slave");
        started.out_fd = master;
        child_stdout = slave;
        break;
    }
    case Output::dev_full:
        child_stdout = checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full");
        break;
    case Output::closed:
        break;
    }

    int err_pipe[2];
    int report_pipe[2];
    checked(pipe2(err_pipe, O_CLOEXEC), "pipe2");
    checked(pipe2(report_pipe, O_CLOEXEC), "pipe2");
    // Opened here, while we can still reach it: the preparation may give up
    // the rights to enter the folder the binary sits in.
    const int binary_fd = checked(open(executable.c_str(), O_PATH | O_CLOEXEC), executable.c_str());

    const pid_t harness = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        become_fork_demo(invocation, {child_stdout, err_pipe[1], report_pipe[1], binary_fd, harness}, argv.data(),
                         envp.data());
    const int fork_error = errno;
    close(binary_fd);
    close_if_open(child_stdout);
    close(err_pipe[1]);
    close(report_pipe[1]);
    started.err_fd = err_pipe[0];
    if (pid < 0) {
        close(report_pipe[0]);
        errno = fork_error;
        fail("fork");
    }
    // Set on both sides, so the group exists whichever runs first; from here
    // on `started` owns it.  (A group leader could not start a session, so
    // a session's group is left to the child alone; it exists once the
    // report below has come.)
    if (!invocation.session_leader)
        setpgid(pid, pid);
    started.pid = pid;
    started.deadline = std::chrono::steady_clock::now() + invocation.deadline;

    // The report pipe closes on exec, so this returns once fork-demo is running
    // (or has failed to start).
    int error = 0;
    if (read(report_pipe[0], &error, sizeof error) == sizeof error) {
        char message[256];
        const ssize_t length = read(report_pipe[0], message, sizeof message);
        started.setup_errno = error;
        started.setup_error.assign(message, length > 0 ? static_cast<size_t>(length) : 0);
    }
    close(report_pipe[0]);

    if (invocation.trace_writes && started.setup_error.empty()) {
        // The exec has stopped it with SIGTRAP.  From here on it stops at every
        // system call, and every process it makes is traced too; should we
        // die, the kernel kills them all.
        int status = 0;
        while (waitpid(pid, &status, __WALL) < 0)
            if (errno != EINTR)
                fail("waitpid for the traced exec");
        if (!WIFSTOPPED(status)) {
            errno = ECHILD;
            fail("the traced run ended before it started: " + describe_status(status));
        }
        // An exec by a traced process (a wrapper's) stops as an event, not
        // with a SIGTRAP that would be taken for a signal to the program.
        const unsigned options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                                 PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
        checked(static_cast<int>(ptrace(PTRACE_SETOPTIONS, pid, nullptr, as_pointer(options))),
                "ptrace(PTRACE_SETOPTIONS)");
        checked(static_cast<int>(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr)), "ptrace(PTRACE_SYSCALL)");
    }
    return started;
}

Run collect(Started started)
{
    Run result;
    result.pid = started.pid;
    result.setup_error = started.setup_error;
    result.setup_errno = started.setup_errno;
    const Output output = started.invocation.output;
    Tracer tracer(started, result.traced);
    const bool tracing = started.invocation.trace_writes && started.setup_error.empty();

    // Both streams are drained together, so neither process can block on a
    // full one while we wait on the other.  A terminal's master reports EIO
    // once every slave descriptor is closed, which is its end of file; it
    // stays open until then, since closing it would hang up the terminal under
    // a child that is still writing.
    const bool read_stdout = output == Output::pipe || output == Output::packet_pipe || output == Output::terminal;
    pollfd fds[3] = {
        {read_stdout ? started.out_fd : -1, POLLIN, 0}, {started.err_fd, POLLIN, 0}, {child_events(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    std::set<pid_t> reaped;  // a traced child can be reported twice: to its tracer, then to us
    bool processes_left = true;
    bool killed = false;
    auto end_run = [&](const std::string& why) {
        if (result.fault.empty())
            result.fault = why;
        if (!killed)
            kill(-started.pid, SIGKILL);
        killed = true;
    };

    while (fds[0].fd >= 0 || fds[1].fd >= 0 || processes_left) {
        // Whatever has ended or stopped, before waiting for more: SIGCHLD may
        // have been consumed while another run was being collected.
        for (;;) {
            int status = 0;
            const pid_t pid = waitpid(-started.pid, &status, WNOHANG | __WALL);
            if (pid == 0)
                break;
            if (pid < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != ECHILD)
                    fail("waitpid");
                processes_left = false;
                break;
            }
            if (tracing && WIFSTOPPED(status)) {
                tracer.stopped(pid, status);
                continue;
            }
            if (tracing)
                tracer.ended(pid);
            if (reaped.insert(pid).second)
                result.processes.push_back({pid, status});
        }
        if (tracer.hung_up())  // the tracer closed the terminal's master
            fds[0].fd = started.out_fd = -1;
        if (fds[0].fd < 0 && fds[1].fd < 0 && !processes_left)
            break;

        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(started.deadline - std::chrono::steady_clock::now());
        const int ready = poll(fds, 3, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno != EINTR)
            fail("poll");
        if (ready == 0) {
            if (killed) {
                // Killed, and still something holds the streams open: a
                // process that left the group.  Stop waiting for it.
                fds[0].fd = fds[1].fd = -1;
                break;
            }
            end_run("did not finish within " + std::to_string(started.invocation.deadline.count()) + " ms");
            started.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            continue;
        }
        if (fds[2].revents != 0) {
            signalfd_siginfo info;
            while (read(fds[2].fd, &info, sizeof info) > 0) {
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            const auto arrived = std::chrono::steady_clock::now();
            if (n > 0) {
                if (result.out.size() + result.err.size() + static_cast<size_t>(n) > capture_limit) {
                    end_run("wrote more than " + std::to_string(capture_limit) + " bytes");
                    fds[0].fd = fds[1].fd = -1;
                    break;
                }
                sinks[i]->append(buffer, static_cast<size_t>(n));
                if (i == 0)
                    result.arrivals.push_back({result.out.size(), arrived});
                if (i == 0 && output == Output::packet_pipe)
                    result.writes.emplace_back(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno == EIO)
                fds[i].fd = -1;
            else if (errno != EINTR && errno != EAGAIN)
                fail("read");
        }
    }
    if (killed || processes_left)
        kill_and_reap(started.pid);
    // Every process of the run is reaped; nothing is left to kill.
    started.pid = -1;
    tracer.finish();

    if (output == Output::file) {
        char buffer[4096];
        off_t offset = 0;
        ssize_t n = 0;
        while (offset < static_cast<off_t>(capture_limit) &&
               (n = pread(started.out_fd, buffer, sizeof buffer, offset)) > 0) {
            result.out.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        if (n < 0)
            fail("pread");
        if (offset >= static_cast<off_t>(capture_limit) && result.fault.empty())
            result.fault = "wrote more than " + std::to_string(capture_limit) + " bytes";
    }
    return result;
}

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
