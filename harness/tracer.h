// SPDX-License-Identifier: MIT
// Follows a traced run with ptrace: every process of it stops at each system
// call, and each write(2) or writev(2) to descriptor 1 is recorded on its
// way in and out.
// - Every stop it is handed is resumed, unless the invocation asks for the
//   process to be held (before a hang-up, or until the started one ends).
// - It records no more of the writes' bytes than capture_limit in all.
// - It owns nothing: the terminal it may hang up is the collector's, closed
//   through the reference it was given, so the collector sees that it is.
#pragma once

#include "descriptor.h"
#include "harness.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace harness::detail {

class Tracer {
  public:
    Tracer(const Invocation& invocation, pid_t started, Descriptor& terminal, std::vector<Write>& writes)
        : invocation_(invocation), started_(started), terminal_(terminal), writes_(writes)
    {
    }

    // Handles one ptrace stop of `pid`, and resumes it unless it is held.
    void stopped(pid_t pid, int status);
    // `pid` has ended: held processes may go on.
    void ended(pid_t pid);
    // Once the run has ended: the writes as the program made them.
    void finish();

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

    static void resume(pid_t pid, int signal);
    bool syscall_stop(pid_t pid, Tracee& tracee);  // true: it is to be held where it stopped
    static bool restarts(std::int64_t result);
    std::string read_memory(pid_t pid, std::uint64_t address, std::uint64_t size);
    std::string read_gathered(pid_t pid, std::uint64_t vector, std::uint64_t count);
    void release_if_all_held();

    const Invocation& invocation_;
    const pid_t started_;
    Descriptor& terminal_;
    std::vector<Write>& writes_;
    std::map<pid_t, Tracee> tracees_;
    std::vector<std::size_t> restarted_;  // indices in writes_ of calls that the kernel ran again
    std::size_t captured_ = 0;            // bytes of all the writes' data, kept under capture_limit
    bool hung_up_ = false;
    bool parent_ended_ = false;
};

}  // namespace harness::detail
