// SPDX-License-Identifier: MIT
// What the harness's own files share, and no caller sees.
#pragma once

#include "descriptor.h"
#include "harness.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace harness::detail {

// Throws std::system_error for errno, naming what failed.
[[noreturn]] void fail(const std::string& what);
int checked(int result, const std::string& what);

// ptrace() and process_vm_readv() take numbers, and addresses in another
// process, where their interface has pointers.
void* as_pointer(std::uint64_t value);

// reaping.cpp: the descriptor that reads SIGCHLD, once this process is set
// up to reap every process of its runs (see child_events there).
int child_events();
// Kills a run's whole process group and reaps every process of it that is
// ours to reap, tracees included.
void kill_and_reap(pid_t group) noexcept;

// outputs.cpp: both ends of a run's standard output.
struct OutputEnds {
    Descriptor harness_end;  // read by collect(), or the file itself; none for some kinds
    Descriptor program_end;  // becomes the program's descriptor 1; none when that is to be closed
};
OutputEnds open_output(Output output);

// exec.cpp: what the started process is given, ready, before the fork.
struct ChildSetup {
    int stdout_fd;       // becomes 1, unless the output is to be closed
    int stderr_fd;       // becomes 2
    int report;          // where a failure before exec is told
    int executable;      // what is run, opened while it could still be reached
    pid_t harness;       // the process that started it
    bool cap_file_size;  // standard output is a file, held to capture_limit
    char* const* argv;
    char* const* envp;
};
[[noreturn]] void become_program(const Invocation& invocation, const ChildSetup& setup) noexcept;
// Reads what become_program() told before its exec, if anything: empty when
// the exec succeeded.  Returns the message and sets `error` to its errno.
std::string read_setup_report(int report, int& error);

}  // namespace harness::detail
