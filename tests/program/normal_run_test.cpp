// SPDX-License-Identifier: MIT
// A run that splits: every byte and every status, on each kind of output, and
// with whatever the command line holds.
#include "c_library.h"
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using expectations::each_process_wrote_one_block;
using expectations::is_exact_normal_run;
using harness::Output;

class NormalRun : public testing::TestWithParam<Output> {};

TEST_P(NormalRun, PrintsBothProcessesExactLinesAndBothExitZero)
{
    EXPECT_TRUE(is_exact_normal_run(harness::run({GetParam()})));
}

INSTANTIATE_TEST_SUITE_P(OnEachKindOfOutput, NormalRun, testing::Values(Output::pipe, Output::file, Output::terminal),
                         [](const auto& test) { return harness::name(test.param); });

// Fully buffered, each process's lines leave in one write when it finishes,
// so a pipe or a file never shows them mixed.  musl's buffer is smaller than
// a process's lines: what it writes is musl_stream_test.cpp's to hold.
class FullyBufferedRun : public testing::TestWithParam<Output> {};

TEST_P(FullyBufferedRun, KeepsEachProcessesLinesInOneBlock)
{
    const auto run = harness::run({GetParam()});
    ASSERT_TRUE(is_exact_normal_run(run));
    if (c_library::musl)
        GTEST_SKIP() << "musl writes a process's lines in pieces";
    EXPECT_TRUE(each_process_wrote_one_block(run));
}

INSTANTIATE_TEST_SUITE_P(IntoPipeAndFile, FullyBufferedRun, testing::Values(Output::pipe, Output::file),
                         [](const auto& test) { return harness::name(test.param); });

TEST(IntoAPipe, EachProcessWritesAllItsLinesWithOneCall)
{
    const auto run = harness::run({Output::packet_pipe});
    ASSERT_TRUE(is_exact_normal_run(run));
    if (c_library::musl)
        GTEST_SKIP() << "musl writes a process's lines in pieces";
    EXPECT_EQ(run.writes.size(), 2U) << "expected one write from each process";
}

// The write calls themselves, as ptrace sees them: how the stream is buffered
// decides what each one carries.  A line buffered stream, glibc's or musl's,
// writes each line on its own.
struct WritesCase {
    Output output;
    std::size_t lines_per_write;  // glibc's: every write carries exactly this many whole lines
};

void PrintTo(const WritesCase& c, std::ostream* out) { *out << harness::name(c.output); }

class Writes : public testing::TestWithParam<WritesCase> {};

TEST_P(Writes, CarryWholeLinesOfOneProcessAsTheBufferingDecides)
{
    const auto& expected = GetParam();
    harness::Invocation invocation{expected.output};
    invocation.trace_writes = true;
    const auto run = harness::run(invocation);
    ASSERT_TRUE(is_exact_normal_run(run));

    std::size_t written = 0;
    for (const auto& write : run.traced) {
        EXPECT_EQ(write.result, static_cast<long>(write.data.size())) << "pid " << write.pid << ": a short write";
        written += write.data.size();
    }
    // Nothing reached the output but what these writes carried.
    EXPECT_EQ(written, run.out.size());
    if (c_library::musl && expected.lines_per_write != 1)
        GTEST_SKIP() << "musl writes a process's lines in pieces";
    for (const auto& write : run.traced) {
        const std::string head = "pid " + std::to_string(write.pid) + ": ";
        const auto lines = expectations::lines_of(write.data);
        EXPECT_EQ(lines.size(), expected.lines_per_write) << head << "wrote:\n" << harness::excerpt(write.data);
        EXPECT_EQ(write.data.back(), '\n') << "a write ends inside a line: " << harness::excerpt(write.data);
        for (const auto& line : lines)
            EXPECT_EQ(line.rfind(head, 0), 0U) << head << "wrote another process's line: " << line;
    }
    EXPECT_EQ(run.traced.size(), 104 / expected.lines_per_write);
}

INSTANTIATE_TEST_SUITE_P(ToStandardOutput, Writes,
                         testing::Values(WritesCase{Output::terminal, 1}, WritesCase{Output::pipe, 52},
                                         WritesCase{Output::file, 52}),
                         [](const auto& test) { return harness::name(test.param.output); });

// Ids of other widths than the machine's own: in a pid namespace of its own
// the process that runs the harness is 1, and the run's ids are the next
// two, unless the namespace's last id is set first.  Its /proc and every
// mount made there vanish with it.  The body runs there and says what went
// wrong, or nothing; so does this, or says that the body never finished.
std::string in_a_new_pid_namespace(const std::function<std::string()>& body)
{
    const std::string finished = "finished";
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return std::string("pipe2: ") + std::strerror(errno);
    const pid_t helper = fork();
    if (helper == 0) {
        // Should the test die, so does this, and with it the namespace.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        close(report[0]);
        auto say = [&](const std::string& text) { (void)!write(report[1], text.data(), text.size()); };
        // A mount namespace too, for a /proc of the new pid namespace's own,
        // where a sanitized binary looks itself up.
        const int flags = CLONE_NEWPID | CLONE_NEWNS;
        if (unshare(geteuid() == 0 ? flags : flags | CLONE_NEWUSER) != 0) {
            say(std::string(geteuid() == 0 ? "" : "skip: ") + "unshare(CLONE_NEWPID): " + std::strerror(errno));
            _exit(0);
        }
        const pid_t init = fork();
        if (init == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                say(std::string(geteuid() == 0 ? "" : "skip: ") + "mount /proc: " + std::strerror(errno));
            else if (const auto wrong = body(); !wrong.empty())
                say(wrong);
            else
                say(finished);
            _exit(0);
        }
        if (init < 0)
            say(std::string("fork: ") + std::strerror(errno));
        // Its own end of the pipe closes as it exits, right after its child.
        while (init > 0 && waitpid(init, nullptr, 0) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(report[1]);
    std::string said;
    // A run has its own deadline; this one is for the helpers themselves.
    pollfd fd{report[0], POLLIN, 0};
    char buffer[4096];
    while (helper > 0 && poll(&fd, 1, 10000) > 0) {
        const ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(report[0]);
    if (helper < 0)
        return std::string("fork: ") + std::strerror(errno);
    kill(helper, SIGKILL);
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (said == finished)
        return "";
    return said.empty() ? "the body in the pid namespace did not finish" : said;
}

struct IdWidthCase {
    const char* name;
    pid_t last_id;  // what the namespace's last id is set to, or 0 to leave it at 1
    std::size_t parent_digits, child_digits;
};

void PrintTo(const IdWidthCase& c, std::ostream* out) { *out << c.name; }

class IdsOfEveryWidth : public testing::TestWithParam<IdWidthCase> {};

TEST_P(IdsOfEveryWidth, GiveAnExactRun)
{
    const auto& the = GetParam();
    const pid_t last = the.last_id;
    const pid_t first = last != 0 ? last + 1 : 2;
    ASSERT_EQ(std::to_string(first).size(), the.parent_digits);
    ASSERT_EQ(std::to_string(first + 1).size(), the.child_digits);
    const auto said = in_a_new_pid_namespace([last, first]() -> std::string {
        if (last != 0) {
            const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
            const std::string text = std::to_string(last);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                return (geteuid() == 0 ? "" : "skip: ") + std::string("ns_last_pid: ") + std::strerror(errno);
            close(fd);
        }
        const auto run = harness::run({Output::pipe});
        if (auto exact = expectations::is_exact_normal_run(run); !exact)
            return exact.message();
        std::set<pid_t> ids;
        for (const auto& p : run.processes)
            ids.insert(p.pid);
        if (ids != std::set<pid_t>{first, first + 1})
            return "the run's ids are not " + std::to_string(first) + " and " + std::to_string(first + 1) + ":" +
                   expectations::describe_processes(run);
        return "";
    });
    if (said.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << said;
    EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(InAPidNamespace, IdsOfEveryWidth,
                         testing::Values(IdWidthCase{"OneDigit", 0, 1, 1},
                                         // The parent's and the child's ids differ in width.
                                         IdWidthCase{"FourDigitsAndFive", 9998, 4, 5}),
                         [](const auto& test) { return test.param.name; });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> numbered(const char* stem, int count)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.push_back(stem + std::to_string(i));
    return result;
}

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, ChangeNothing)
{
    EXPECT_TRUE(is_exact_normal_run(harness::run({Output::pipe, GetParam().arguments})));
}

INSTANTIATE_TEST_SUITE_P(
    OnTheCommandLine, Arguments,
    testing::Values(ArgumentCase{"None", {}}, ArgumentCase{"Help", {"--help"}}, ArgumentCase{"Version", {"--version"}},
                    ArgumentCase{"ShortOptions", {"-h", "-v", "-n", "5"}},
                    ArgumentCase{"DashAndDoubleDash", {"-", "--"}}, ArgumentCase{"Empty", {""}},
                    ArgumentCase{"FormatDirectives", {"%s%n%d", "%%"}},
                    ArgumentCase{"ControlAndNonAscii", {"\t\n\x1b[31m", "\xc3\xa9\xe2\x9c\x93", "\xff\xfe"}},
                    ArgumentCase{"OneLongArgument", {std::string(100000, 'x')}},
                    ArgumentCase{"SeveralHundred", numbered("arg", 500)}),
    [](const auto& test) { return test.param.name; });

}  // namespace
