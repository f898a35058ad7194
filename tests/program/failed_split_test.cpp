// SPDX-License-Identifier: MIT
// fork() failing for real: the kernel refuses the split in several ways, each
// with its own errno, and the program must report exactly that one.
#include "exit_statuses.h"
#include "expectations.h"
#include "harness.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using harness::Output;
using harness::Preparation;

// The kernel does not apply RLIMIT_NPROC to root, so root hands the run to an
// unprivileged user first.  The limit is lowered only after setuid(): a user
// already over its limit at setuid() would have the exec itself refused.
Preparation process_limit_of_zero()
{
    const Preparation give_up_root = unprivileged::as_nobody_if_root();
    return [give_up_root]() -> const char* {
        if (give_up_root)
            if (const char* step = give_up_root())
                return step;
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            return "setrlimit(RLIMIT_NPROC)";
        return nullptr;
    };
}

// After unshare(CLONE_NEWPID) our children start a new PID namespace; once its
// first process has exited, the namespace takes no more and fork() fails.
Preparation pid_namespace_without_init()
{
    return []() -> const char* {
        const int flags = geteuid() == 0 ? CLONE_NEWPID : CLONE_NEWPID | CLONE_NEWUSER;
        if (unshare(flags) != 0)
            return "unshare(CLONE_NEWPID)";
        const pid_t init = fork();
        if (init < 0)
            return "fork of the namespace's first process";
        if (init == 0)
            _exit(0);
        if (waitpid(init, nullptr, 0) != init)
            return "waitpid";
        return nullptr;
    };
}

// A seccomp filter sees the calls of every ABI the kernel runs, each tagged
// with the kernel's own name for its architecture; the filter judges only the
// calls of the ABI this file is built for, whose numbers it knows.
#if defined(__x86_64__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && !defined(__ARMEB__)
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__riscv) && __riscv_xlen == 64
#define NATIVE_AUDIT_ARCH AUDIT_ARCH_RISCV64
#else
#error "the seccomp cases know no AUDIT_ARCH for this architecture: add it, from <linux/audit.h>, to the table here"
#endif

// A seccomp filter that answers every way of making a process with `error`.
Preparation process_creation_answered_with(int error)
{
    return [error]() -> const char* {
        const unsigned calls[] = {
            SYS_clone,
            SYS_clone3,
#ifdef SYS_fork
            SYS_fork,
#endif
#ifdef SYS_vfork
            SYS_vfork,
#endif
        };
        constexpr auto count = sizeof calls / sizeof calls[0];
        sock_filter program[4 + count + 2];
        std::size_t at = 0;
        program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
        program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 1, 0);
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        program[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
        for (std::size_t i = 0; i < count; ++i)  // on a match, jump over the rest to the refusal
            program[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], static_cast<unsigned char>(count - i), 0);
        program[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        program[at++] =
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA));
        const sock_fprog filter{static_cast<unsigned short>(at), program};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return "prctl(PR_SET_NO_NEW_PRIVS)";
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
            return "prctl(PR_SET_SECCOMP)";
        return nullptr;
    };
}

struct FailedSplitCase {
    const char* name;
    Preparation (*refusal)();
    int expected_errno;
    Output output = Output::pipe;
};

void PrintTo(const FailedSplitCase& c, std::ostream* out) { *out << c.name; }

class FailedSplit : public testing::TestWithParam<FailedSplitCase> {};

TEST_P(FailedSplit, PrintsOnlyTheErrorLineAndExits255WithoutAChild)
{
    const auto& c = GetParam();
    // LeakSanitizer, where the binary has it, checks for leaks from a thread
    // it starts at exit; with process creation taken away that thread cannot
    // start, and the failure would be the sanitizer's, not the program's.
    harness::Invocation invocation{c.output, {}, {harness::without_leak_checking()}, c.refusal()};
    // Output that cannot be read back is seen in the write calls themselves.
    invocation.trace_writes = c.output == Output::dev_full;
    const auto run = harness::run(invocation);
    if (!run.setup_error.empty()) {
        // Only a user without the privilege may skip; CI runs as root and must not.
        if (geteuid() != 0 && (run.setup_errno == EPERM || run.setup_errno == EACCES || run.setup_errno == ENOSPC))
            GTEST_SKIP() << "needs a privilege this user lacks: " << run.setup_error;
        FAIL() << "could not take the split away: " << run.setup_error;
    }

    ASSERT_EQ(run.fault, "");
    const std::string line = "Error: fork returned -1, errno=" + std::to_string(c.expected_errno) + "\n";
    if (invocation.trace_writes) {
        ASSERT_EQ(run.traced.size(), 1U) << "expected the error line's write alone";
        EXPECT_EQ(run.traced[0].data, line);
        EXPECT_EQ(run.traced[0].result, -ENOSPC);
    } else {
        EXPECT_EQ(run.out, line);
    }
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.processes.size(), 1U) << "a child was made:" << expectations::describe_processes(run);
    EXPECT_EQ(run.processes[0].pid, run.pid);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit " + std::to_string(exit_statuses::failed_split));
}

INSTANTIATE_TEST_SUITE_P(
    ByTheKernel, FailedSplit,
    testing::Values(
        FailedSplitCase{"ProcessLimitOfZero", process_limit_of_zero, EAGAIN},
        FailedSplitCase{"PidNamespaceWithoutInit", pid_namespace_without_init, ENOMEM},
        FailedSplitCase{"SeccompAnswersEPERM", [] { return process_creation_answered_with(EPERM); }, EPERM},
        FailedSplitCase{"SeccompAnswersEACCES", [] { return process_creation_answered_with(EACCES); }, EACCES},
        FailedSplitCase{"SeccompAnswersTheLargestErrno", [] { return process_creation_answered_with(4095); }, 4095},
        // The error line is all a failed split has to say: a standard output
        // that cannot take it changes no status.
        FailedSplitCase{"IntoAFullDevice", process_limit_of_zero, EAGAIN, Output::dev_full}),
    [](const auto& test) { return test.param.name; });

// "1234  clone(...": a line of strace -f's trace for a call that makes a process.
bool makes_a_process(const std::string& line)
{
    const std::size_t digits_end = line.find_first_not_of("0123456789");
    if (digits_end == 0 || digits_end == std::string::npos)
        return false;
    const std::size_t call_at = line.find_first_not_of(' ', digits_end);
    if (call_at == std::string::npos)
        return false;
    const std::string rest = line.substr(call_at);
    const std::string calls[] = {"clone(", "clone3(", "fork(", "vfork("};
    return std::any_of(std::begin(calls), std::end(calls),
                       [&](const std::string& call) { return rest.rfind(call, 0) == 0; });
}

// A refusal that would not come again: strace refuses the first call that
// makes a process and lets every later one through, so a program that tried
// again would split.  Its trace counts every such call the program made.
TEST(OnlyTheFirstForkRefused, PrintsTheErrorLineAndExits255AfterOneAttempt)
{
    std::string trace = harness::temporary_directory() + "/fork-demo-trace.XXXXXX";
    const int fd = mkstemp(trace.data());
    const int error = errno;
    if (fd >= 0)
        close(fd);
    ASSERT_GE(fd, 0) << "mkstemp: " << std::strerror(error);
    // "?": a call this architecture lacks (riscv64 has no fork or vfork) is no error.
    const std::string calls = "?clone,?clone3,?fork,?vfork";
    harness::Invocation invocation{Output::pipe, {}, {harness::without_leak_checking()}};
    invocation.wrapper = {
        "strace", "-f", "-qq", "-o", trace, "-e", "trace=" + calls, "-e", "inject=" + calls + ":error=EAGAIN:when=1"};
    const auto run = harness::run(invocation);
    std::ifstream file(trace);
    std::vector<std::string> attempts;
    for (std::string line; std::getline(file, line);)
        if (makes_a_process(line))
            attempts.push_back(line);
    unlink(trace.c_str());
    ASSERT_EQ(run.setup_error, "");
    ASSERT_EQ(run.fault, "");

    EXPECT_EQ(run.out, "Error: fork returned -1, errno=" + std::to_string(EAGAIN) + "\n");
    EXPECT_EQ(run.err, "");
    // strace ends as the program did; a child would have come to us.
    ASSERT_EQ(run.processes.size(), 1U) << expectations::describe_processes(run);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 255");
    ASSERT_EQ(attempts.size(), 1U) << "calls that make a process:\n" << testing::PrintToString(attempts);
    EXPECT_NE(attempts[0].find("(INJECTED)"), std::string::npos) << attempts[0];
}

}  // namespace
