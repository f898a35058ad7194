// SPDX-License-Identifier: MIT
// What the started process runs, and how: a script as a binary is run, from a
// folder that the run's own user cannot reach; a setup step that fails is
// told with its reason; a caller that forks still owns its runs.
#include "expectations.h"
#include "harness.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A folder of its own under the temporary folder, removed with all it holds.
struct Folder {
    std::string path = harness::temporary_directory() + "/fork-demo-harness.XXXXXX";
    Folder()
    {
        if (mkdtemp(path.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp(" + path + ")");
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string script(const std::string& name, const std::string& text) const
    {
        std::string file = path + "/" + name;
        std::ofstream(file) << text;
        chmod(file.c_str(), 0755);
        return file;
    }
};

const char* const script = "#!/bin/sh\necho \"$0 ran with $#: $*\"\necho to standard error >&2\nexit 3\n";

void expect_the_script_ran(const harness::Run& run)
{
    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.fault, "");
    // Its interpreter was handed the script by its descriptor, /dev/fd/N.
    EXPECT_NE(run.out.find(" ran with 2: one two\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "to standard error\n");
    ASSERT_EQ(run.processes.size(), 1U) << expectations::describe_processes(run);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 3");
}

TEST(StartedProgram, MayBeAnExecutableScript)
{
    const Folder folder;
    harness::Invocation invocation{harness::Output::pipe, {"one", "two"}};
    invocation.program = folder.script("stand-in.sh", script);
    expect_the_script_ran(harness::run(invocation));
}

// The program is reached before the run gives up the rights to reach it: a
// test may run it as a user who cannot enter the folder it is in.
TEST(StartedProgram, IsRunFromAFolderTheRunsUserCannotEnter)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a run another user";
    const Folder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0700), 0);
    harness::Invocation invocation{harness::Output::pipe, {"one", "two"}};
    invocation.prepare = unprivileged::as_nobody_if_root();
    invocation.program = folder.script("stand-in.sh", script);
    expect_the_script_ran(harness::run(invocation));

    const std::string copy = folder.path + "/fork-demo";
    std::filesystem::copy_file(harness::binary(), copy);
    invocation.program = copy;
    invocation.arguments = {};
    EXPECT_TRUE(expectations::is_exact_normal_run(harness::run(invocation)));
}

TEST(StartedProcess, ThatFailsItsSetupTellsTheStepAndTheReasonAndNeverRuns)
{
    harness::Invocation invocation{};
    invocation.prepare = []() -> const char* {
        errno = EROFS;
        return "the step that fails";
    };
    const auto run = harness::run(invocation);
    EXPECT_EQ(run.setup_error, std::string("the step that fails: ") + std::strerror(EROFS));
    EXPECT_EQ(run.setup_errno, EROFS);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(run.processes.size(), 1U);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 127");
}

// A program the kernel will not execute fails the setup's last step, the
// exec, with the kernel's reason.
struct UnrunnableCase {
    const char* name;
    const char* text;
    mode_t mode;
    int error;
};

void PrintTo(const UnrunnableCase& c, std::ostream* out) { *out << c.name; }

class UnrunnableProgram : public testing::TestWithParam<UnrunnableCase> {};

TEST_P(UnrunnableProgram, FailsTheExecWithTheKernelsReasonAndNeverRuns)
{
    const auto& the = GetParam();
    const Folder folder;
    harness::Invocation invocation{};
    invocation.program = folder.script("stand-in", the.text);
    ASSERT_EQ(chmod(invocation.program.c_str(), the.mode), 0);
    const auto run = harness::run(invocation);
    EXPECT_EQ(run.setup_error, std::string("fexecve: ") + std::strerror(the.error));
    EXPECT_EQ(run.setup_errno, the.error);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(run.processes.size(), 1U);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 127");
}

INSTANTIATE_TEST_SUITE_P(Harness, UnrunnableProgram,
                         testing::Values(UnrunnableCase{"NoFormatTheKernelKnows", "echo ran\n", 0755, ENOEXEC},
                                         UnrunnableCase{"NotExecutable", script, 0644, EACCES}),
                         [](const auto& test) { return std::string(test.param.name); });

// The subreaper setting, which the kernel does not hand on across fork(),
// is made again in a forked caller, which then reaps fork-demo's child too.
TEST(ForkedCaller, OwnsAndReapsEveryProcessOfItsRuns)
{
    ASSERT_TRUE(expectations::is_exact_normal_run(harness::run({})));  // set up in this process first
    std::fflush(nullptr);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        alarm(60);  // should the harness hang here, this process still ends
        const auto result = expectations::is_exact_normal_run(harness::run({}));
        if (!result)
            std::fprintf(stderr, "the forked caller's run: %s\n", result.message());
        const int left = harness::end_leftover_processes();
        if (left != 0)
            std::fprintf(stderr, "the forked caller's run left %d process(es)\n", left);
        _exit(result && left == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    EXPECT_EQ(harness::describe_status(status), "exit 0");
}

// The test writer, traced, on that output.
harness::Run traced_writer(harness::Output output, std::vector<std::string> arguments)
{
    harness::Invocation invocation{output};
    invocation.trace_writes = true;
    invocation.program = HARNESS_WRITER;
    invocation.arguments = std::move(arguments);
    return harness::run(invocation);
}

// Traced, a writev(2) is one write, as a write(2) is: the bytes of all its
// pieces, in their order, and what the kernel answered.  (musl's stream
// writes so.)
TEST(TracedRun, RecordsAWritevAsOneWriteOfAllItsPieces)
{
    for (const auto output : {harness::Output::pipe, harness::Output::file, harness::Output::terminal}) {
        SCOPED_TRACE(harness::name(output));
        const auto run = traced_writer(output, {"gathered", "3", "0", "5", "2"});
        ASSERT_EQ(run.setup_error, "");
        EXPECT_EQ(run.fault, "");
        ASSERT_EQ(run.traced.size(), 1U);
        EXPECT_EQ(run.traced[0].data, "aaacccccdd");
        EXPECT_EQ(run.traced[0].result, 10);
        EXPECT_EQ(run.out, "aaacccccdd");
    }
}

// A write that a signal interrupts, and that the kernel makes again once the
// handler has returned (SA_RESTART), is one write: the program made one call,
// and saw what the second answered.
TEST(TracedRun, RecordsAWriteThatTheKernelRestartsOnce)
{
    const auto run = traced_writer(harness::Output::pipe, {"interrupted"});
    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.fault, "");
    ASSERT_EQ(run.traced.size(), 2U);
    EXPECT_EQ(run.traced[0].data, "once\n");
    EXPECT_EQ(run.traced[0].result, 5);
    EXPECT_EQ(run.traced[1].data, "done\n");
    EXPECT_EQ(run.out, "done\n");
}

// The terminal is hung up once every process still running has made its
// writes: one that ended before it made as many holds no one back.
TEST(TracedRun, HangsUpTheTerminalThoughAProcessEndedBeforeItsWrites)
{
    const Folder folder;
    harness::Invocation invocation{harness::Output::terminal};
    invocation.trace_writes = true;
    invocation.hang_up_after_writes = 1;
    invocation.program = folder.script("stand-in.sh", "#!/bin/sh\n(echo one; echo two; echo three) &\necho parent\n");
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.fault, "");
    std::map<pid_t, std::vector<long>> results;
    for (const auto& write : run.traced)
        results[write.pid].push_back(write.result);
    EXPECT_EQ(results[run.pid], std::vector<long>{7});
    results.erase(run.pid);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results.begin()->second, (std::vector<long>{4, -EIO, -EIO}));
}

}  // namespace
