// SPDX-License-Identifier: MIT
// Opens both ends of each kind of standard output.
// - Every descriptor it makes is close-on-exec: only the end that the started
//   process moves to 1 reaches the program.
// - If any step fails it throws std::system_error, naming the step, and every
//   descriptor it opened so far is closed again.
// - A temporary file lives under temporary_directory() and has no name once
//   it is open, so nothing is left behind however the caller ends.
#include "internal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace harness {

std::string temporary_directory()
{
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

namespace detail {
namespace {

// A regular file that vanishes with its last descriptor.
Descriptor anonymous_file()
{
    std::string path = temporary_directory() + "/fork-demo-out.XXXXXX";
    Descriptor file(mkostemp(path.data(), O_CLOEXEC));
    if (!file.is_open())
        fail("mkostemp(" + path + ")");
    unlink(path.c_str());
    return file;
}

OutputEnds pipe_ends(Output output)
{
    int fds[2];
    // O_DIRECT: each read returns exactly one write, which shows how the
    // program's stream is buffered.
    checked(pipe2(fds, O_CLOEXEC | (output == Output::packet_pipe ? O_DIRECT : 0)), "pipe2");
    OutputEnds ends{Descriptor(fds[0]), Descriptor(fds[1])};
    if (output == Output::broken_pipe)
        ends.harness_end.reset();
    return ends;
}

OutputEnds terminal_ends()
{
    int master = -1;
    int slave = -1;
    termios settings{};
    cfmakeraw(&settings);  // so the bytes read are the bytes written: no "\r" added to "\n"
    checked(openpty(&master, &slave, nullptr, &settings, nullptr), "openpty");
    OutputEnds ends{Descriptor(master), Descriptor(slave)};
    checked(fcntl(master, F_SETFD, FD_CLOEXEC), "fcntl(FD_CLOEXEC) of the terminal's master");
    checked(fcntl(slave, F_SETFD, FD_CLOEXEC), "fcntl(FD_CLOEXEC) of the terminal's slave");
    return ends;
}

// Each write the program makes is one packet, which the kernel stamps with
// its time and the writer's credentials as it queues it.
OutputEnds packet_socket_ends()
{
    int fds[2];
    checked(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), "socketpair(AF_UNIX, SOCK_SEQPACKET)");
    OutputEnds ends{Descriptor(fds[0]), Descriptor(fds[1])};
    const int on = 1;
    checked(setsockopt(fds[0], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), "setsockopt(SO_TIMESTAMPNS)");
    checked(setsockopt(fds[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), "setsockopt(SO_PASSCRED)");
    // The program writes; nothing it could read would ever come.
    checked(shutdown(fds[0], SHUT_WR), "shutdown(SHUT_WR)");
    return ends;
}

}  // namespace

OutputEnds open_output(Output output)
{
    switch (output) {
    case Output::pipe:
    case Output::packet_pipe:
    case Output::broken_pipe:
        return pipe_ends(output);
    case Output::file: {
        OutputEnds ends{anonymous_file(), Descriptor()};
        ends.program_end.reset(checked(fcntl(ends.harness_end.get(), F_DUPFD_CLOEXEC, 0), "dup of the file"));
        return ends;
    }
    case Output::terminal:
        return terminal_ends();
    case Output::packet_socket:
        return packet_socket_ends();
    case Output::dev_full:
        return {Descriptor(), Descriptor(checked(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"))};
    case Output::closed:
        break;
    }
    return {};
}

}  // namespace detail
}  // namespace harness
