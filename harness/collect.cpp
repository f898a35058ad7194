// SPDX-License-Identifier: MIT
// Collects a started run: reads both streams to their end, reaps every
// process of it, and ends it when it overruns.
// - Both streams are drained together, so that no process of the run can
//   block on a full one while the harness waits on the other.
// - The run is ended (its group killed) when it passes its deadline, or when
//   what it wrote passes capture_limit: on a pipe, a terminal or a socket as
//   it is read; on a file by the kernel, which ends a process that writes
//   past the limit set in it (see exec.cpp).  Run::fault then says why.
// - Every process of the run is reaped before collect() returns, whether it
//   ended by itself, was killed, or left the group while its streams stay
//   open (then the streams are given up a second after the kill).
// - On Output::packet_socket every write arrives as one packet, recorded as
//   it came: two writes are never merged, one is never split.
#include "internal.h"
#include "tracer.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

namespace harness {
namespace {

std::string over_the_cap() { return "wrote more than " + std::to_string(capture_limit) + " bytes"; }

class Collector {
  public:
    explicit Collector(Started& started)
        : started_(started), output_(started.invocation.output), out_(std::exchange(started.out_fd, -1)),
          err_(std::exchange(started.err_fd, -1)),
          tracing_(started.invocation.trace_writes && started.setup_error.empty()),
          tracer_(started.invocation, started.pid, out_, run_.traced)
    {
        run_.pid = started.pid;
        run_.setup_error = started.setup_error;
        run_.setup_errno = started.setup_errno;
        // A terminal's master reports EIO once every slave descriptor is
        // closed, which is its end of file; it stays open until then, since
        // closing it would hang up the terminal under a child still writing.
        const bool read_out = output_ == Output::pipe || output_ == Output::packet_pipe ||
                              output_ == Output::terminal || output_ == Output::packet_socket;
        fds_[0] = {read_out ? out_.get() : -1, POLLIN, 0};
        fds_[1] = {err_.get(), POLLIN, 0};
        fds_[2] = {detail::child_events(), POLLIN, 0};
    }

    Run collect()
    {
        while (streams_open() || processes_left_) {
            // Whatever has ended or stopped, before waiting for more: SIGCHLD
            // may have been consumed while another run was being collected.
            reap_what_has_ended();
            if (!out_.is_open())  // the tracer hung the terminal up
                fds_[0].fd = -1;
            if (!streams_open() && !processes_left_)
                break;
            if (!wait_and_read())
                break;
        }
        // Processes are left only when the run was killed and its streams
        // given up on; a killed run with none left has had its SIGKILL.
        if (processes_left_)
            detail::kill_and_reap(started_.pid);
        // Every process of the run is reaped; nothing is left to kill.
        started_.pid = -1;
        tracer_.finish();
        if (output_ == Output::file)
            read_file_back();
        return std::move(run_);
    }

  private:
    bool streams_open() const { return fds_[0].fd >= 0 || fds_[1].fd >= 0; }

    void end_run(const std::string& why)
    {
        if (run_.fault.empty())
            run_.fault = why;
        if (!killed_)
            kill(-started_.pid, SIGKILL);
        killed_ = true;
    }

    void reap_what_has_ended();
    bool wait_and_read();
    void read_stream(int index);
    void read_packet();
    void read_file_back();

    Started& started_;
    const Output output_;
    Run run_;
    Descriptor out_;
    Descriptor err_;
    const bool tracing_;
    detail::Tracer tracer_;
    pollfd fds_[3] = {};
    std::set<pid_t> reaped_;  // a traced child can be reported twice: to its tracer, then to us
    bool processes_left_ = true;
    bool killed_ = false;
    std::vector<char> packet_;  // room for the longest packet the cap allows, and one byte more
};

void Collector::reap_what_has_ended()
{
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-started_.pid, &status, WNOHANG | __WALL);
        if (pid == 0)
            return;
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            if (errno != ECHILD)
                detail::fail("waitpid");
            processes_left_ = false;
            return;
        }
        if (tracing_ && WIFSTOPPED(status)) {
            tracer_.stopped(pid, status);
            continue;
        }
        if (tracing_)
            tracer_.ended(pid);
        if (reaped_.insert(pid).second)
            run_.processes.push_back({pid, status});
        if (output_ == Output::file && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
            end_run(over_the_cap());
    }
}

// Returns false once there is nothing more worth waiting for.
bool Collector::wait_and_read()
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(started_.deadline - std::chrono::steady_clock::now());
    const int ready = poll(fds_, 3, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0) {
        if (errno != EINTR)
            detail::fail("poll");
        return true;
    }
    if (ready == 0) {
        if (killed_) {
            // Killed, and still something holds the streams open: a process
            // that left the group.  Stop waiting for it.
            fds_[0].fd = fds_[1].fd = -1;
            return false;
        }
        end_run("did not finish within " + std::to_string(started_.invocation.deadline.count()) + " ms");
        started_.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        return true;
    }
    if (fds_[2].revents != 0) {
        signalfd_siginfo info;
        while (read(fds_[2].fd, &info, sizeof info) > 0) {
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds_[i].fd >= 0 && fds_[i].revents != 0) {
            if (i == 0 && output_ == Output::packet_socket)
                read_packet();
            else
                read_stream(i);
        }
    return true;
}

void Collector::read_stream(int index)
{
    char buffer[4096];
    const ssize_t n = read(fds_[index].fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno == EIO)) {
        fds_[index].fd = -1;
        return;
    }
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN)
            detail::fail("read");
        return;
    }
    const auto size = static_cast<std::size_t>(n);
    if (run_.out.size() + run_.err.size() + size > capture_limit) {
        end_run(over_the_cap());
        fds_[0].fd = fds_[1].fd = -1;
        return;
    }
    std::string& sink = index == 0 ? run_.out : run_.err;
    sink.append(buffer, size);
    if (index == 0 && output_ == Output::packet_pipe)
        run_.writes.emplace_back(buffer, size);
}

// The writer's process id and the time of the write, from the kernel's
// control messages; an empty packet carries them too, the end of the
// stream none.
bool stamps_of(msghdr& message, Packet& packet)
{
    bool any = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        any = true;
        if (c->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            packet.pid = credentials.pid;
        } else if (c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            packet.stamp = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
        }
    }
    return any;
}

void Collector::read_packet()
{
    packet_.resize(capture_limit + 1);
    iovec data{packet_.data(), packet_.size()};
    union {
        cmsghdr aligned;
        char bytes[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(timespec)) + 64];
    } control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    const ssize_t n = recvmsg(fds_[0].fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        if (errno != EINTR && errno != EAGAIN)
            detail::fail("recvmsg");
        return;
    }
    Packet packet{};
    if (!stamps_of(message, packet) && n == 0) {
        fds_[0].fd = -1;
        return;
    }
    const auto size = static_cast<std::size_t>(n);
    if ((message.msg_flags & MSG_TRUNC) != 0 || run_.out.size() + run_.err.size() + size > capture_limit) {
        end_run(over_the_cap());
        fds_[0].fd = fds_[1].fd = -1;
        return;
    }
    if ((message.msg_flags & MSG_CTRUNC) != 0) {
        errno = EMSGSIZE;
        detail::fail("recvmsg: the kernel's stamps did not fit");
    }
    packet.data.assign(packet_.data(), size);
    run_.out += packet.data;
    run_.packets.push_back(std::move(packet));
}

void Collector::read_file_back()
{
    char buffer[4096];
    off_t offset = 0;
    ssize_t n = 0;
    // Up to the byte past the cap, which only a run that wrote more has.
    while (offset <= static_cast<off_t>(capture_limit) && (n = pread(out_.get(), buffer, sizeof buffer, offset)) > 0) {
        run_.out.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    if (n < 0)
        detail::fail("pread");
    if (offset > static_cast<off_t>(capture_limit)) {
        run_.out.resize(capture_limit);
        if (run_.fault.empty())
            run_.fault = over_the_cap();
    }
}

}  // namespace

Run collect(Started started) { return Collector(started).collect(); }

}  // namespace harness
