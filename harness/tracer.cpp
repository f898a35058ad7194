// SPDX-License-Identifier: MIT
#include "tracer.h"

#include "internal.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <csignal>

namespace harness::detail {

void Tracer::stopped(pid_t pid, int status)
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
        if (invocation_.hold_children_until_parent_ends && pid != started_ && !parent_ended_)
            tracee.waits_for_parent = true;
        else
            resume(pid, 0);
    } else {
        resume(pid, signal);  // a signal meant for the program: deliver it
    }
    tracee.started = true;
}

void Tracer::ended(pid_t pid)
{
    tracees_[pid].alive = false;
    release_if_all_held();
    if (pid != started_ || parent_ended_)
        return;
    parent_ended_ = true;
    for (auto& [held, t] : tracees_)
        if (t.waits_for_parent) {
            t.waits_for_parent = false;
            resume(held, 0);
        }
}

void Tracer::finish()
{
    std::sort(restarted_.rbegin(), restarted_.rend());
    for (const auto index : restarted_)
        writes_.erase(writes_.begin() + static_cast<std::ptrdiff_t>(index));
    restarted_.clear();
}

void Tracer::resume(pid_t pid, int signal)
{
    ptrace(PTRACE_SYSCALL, pid, nullptr, as_pointer(static_cast<std::uintptr_t>(signal)));
}

bool Tracer::syscall_stop(pid_t pid, Tracee& tracee)
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, as_pointer(sizeof info), &info) <= 0)
        return false;
    const bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
    // writev(2) is how musl's stream writes; glibc's writes with write(2).
    const bool gathers = entry && info.entry.nr == SYS_writev;
    if (entry && (info.entry.nr == SYS_write || gathers) && info.entry.args[0] == 1) {
        tracee.in_write = true;
        tracee.pending = writes_.size();
        const auto& args = info.entry.args;
        writes_.push_back(
            {pid, gathers ? read_gathered(pid, args[1], args[2]) : read_memory(pid, args[1], args[2]), 0});
        const auto after = invocation_.hang_up_after_writes;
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

bool Tracer::restarts(std::int64_t result)
{
    // The kernel's own codes for "restart this call", never seen by a program.
    constexpr std::int64_t restartsys = 512;
    constexpr std::int64_t restartnointr = 513;
    constexpr std::int64_t restartnohand = 514;
    constexpr std::int64_t restart_block = 516;
    return result == -restartsys || result == -restartnointr || result == -restartnohand || result == -restart_block;
}

std::string Tracer::read_memory(pid_t pid, std::uint64_t address, std::uint64_t size)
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

// The bytes of a writev(2): its iovecs' data, one after another, as the
// kernel writes them.  The tracee is of the harness's own architecture (its
// syscall numbers are taken as this build's), so its iovecs are laid out as
// ours are.
std::string Tracer::read_gathered(pid_t pid, std::uint64_t vector, std::uint64_t count)
{
    // The kernel refuses more than IOV_MAX of them; so do we, unread.
    if (count > IOV_MAX)
        return "";
    std::vector<iovec> pieces(static_cast<std::size_t>(count));
    iovec local{pieces.data(), pieces.size() * sizeof(iovec)};
    iovec remote{as_pointer(vector), local.iov_len};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(local.iov_len))
        return "";
    std::string data;
    for (const auto& piece : pieces)
        data += read_memory(pid, reinterpret_cast<std::uintptr_t>(piece.iov_base), piece.iov_len);
    return data;
}

// Once every live process of the run is held before a write, the terminal
// is hung up under all of them, and they go on.
void Tracer::release_if_all_held()
{
    if (hung_up_ || invocation_.hang_up_after_writes == 0)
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
    terminal_.reset();
    hung_up_ = true;
    for (auto& [pid, t] : tracees_)
        if (t.held) {
            t.held = false;
            resume(pid, 0);
        }
}

}  // namespace harness::detail
