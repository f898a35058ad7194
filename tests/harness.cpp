#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

// fork-demo's parent never waits for its child, so the orphan must come to us
// instead of to init; otherwise its exit status could not be checked.
// Also makes sure that descriptors 0 to 2 are open here: if one were not (CI
// may start us without standard input), a pipe could land on it and be
// overwritten when the started process sets up its own 0, 1 and 2.
void prepare_once()
{
    static const bool done = [] {
        checked(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), "prctl(PR_SET_CHILD_SUBREAPER)");
        for (;;) {
            const int fd = checked(open("/dev/null", O_RDWR), "open /dev/null");
            if (fd > 2) {
                close(fd);
                break;
            }
        }
        return true;
    }();
    (void)done;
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

// What the started process does between fork() and exec.  Any failure is sent
// back through `report` as errno followed by a message, and the process ends.
struct Descriptors {
    int stdout_fd;  // becomes 1, unless the output is to be closed
    int stderr_fd;  // becomes 2
    int report;     // where a failure before exec is told
    int binary;     // fork-demo itself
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
    // those, can be reaped with waitpid(-pgid).
    attempt(setpgid(0, 0) == 0, "setpgid");

    // Signals as a shell would hand them over, whatever ours are.
    sigset_t none;
    sigemptyset(&none);
    attempt(sigprocmask(SIG_SETMASK, &none, nullptr) == 0, "sigprocmask");
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    attempt(sigaction(SIGPIPE, &default_action, nullptr) == 0, "sigaction(SIGPIPE)");

    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    attempt(null_fd >= 0 && dup2(null_fd, 0) == 0, "stdin from /dev/null");
    if (invocation.output == Output::closed)
        close(1);
    else
        attempt(dup2(fds.stdout_fd, 1) == 1, "dup2 stdout");
    attempt(dup2(fds.stderr_fd, 2) == 2, "dup2 stderr");

    if (step == nullptr && invocation.prepare)
        step = invocation.prepare();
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

const char* name(Output output)
{
    switch (output) {
    case Output::pipe:
        return "pipe";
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

Started start(const Invocation& invocation)
{
    prepare_once();

    std::vector<std::string> argument_strings{"fork-demo"};
    argument_strings.insert(argument_strings.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<std::string> environment = merged_environment(invocation.environment);
    const auto argv = pointers(argument_strings);
    const auto envp = pointers(environment);

    Started started;
    started.output = invocation.output;
    int child_stdout = -1;  // what becomes the program's descriptor 1
    switch (invocation.output) {
    case Output::pipe:
    case Output::broken_pipe: {
        int fds[2];
        // O_DIRECT: each read returns exactly one write, which shows how the
        // program's stream is buffered.
        checked(pipe2(fds, O_CLOEXEC | O_DIRECT), "pipe2");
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
    const int binary_fd = checked(open(binary(), O_PATH | O_CLOEXEC), binary());

    const pid_t pid = fork();
    if (pid == 0)
        become_fork_demo(invocation, {child_stdout, err_pipe[1], report_pipe[1], binary_fd}, argv.data(), envp.data());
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
    started.pid = pid;

    // The report pipe closes on exec, so this returns once fork-demo is running
    // (or has failed to start), and from then on its process group exists.
    int error = 0;
    if (read(report_pipe[0], &error, sizeof error) == sizeof error) {
        char message[256];
        const ssize_t length = read(report_pipe[0], message, sizeof message);
        started.setup_errno = error;
        started.setup_error.assign(message, length > 0 ? static_cast<size_t>(length) : 0);
    }
    close(report_pipe[0]);
    return started;
}

Run collect(Started started)
{
    Run result;
    result.pid = started.pid;
    result.setup_error = started.setup_error;
    result.setup_errno = started.setup_errno;

    // Both streams are drained together, so neither process can block on a
    // full one while we wait on the other.  A terminal's master reports EIO
    // once every slave descriptor is closed, which is its end of file.
    const bool read_stdout = started.output == Output::pipe || started.output == Output::terminal;
    pollfd fds[2] = {{read_stdout ? started.out_fd : -1, POLLIN, 0}, {started.err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                if (i == 0 && started.output == Output::pipe)
                    result.writes.emplace_back(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno == EIO)
                fds[i].fd = -1;
            else if (errno != EINTR && errno != EAGAIN)
                fail("read");
        }
    }

    // The master side stays open until here: closing it earlier would hang up
    // the terminal under a child that is still writing.
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-started.pid, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ECHILD)
                break;
            fail("waitpid");
        }
        result.processes.push_back({pid, status});
    }

    if (started.output == Output::file) {
        char buffer[4096];
        off_t offset = 0;
        ssize_t n = 0;
        while ((n = pread(started.out_fd, buffer, sizeof buffer, offset)) > 0) {
            result.out.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
        if (n < 0)
            fail("pread");
    }
    close_if_open(started.out_fd);
    close_if_open(started.err_fd);
    return result;
}

}  // namespace harness
