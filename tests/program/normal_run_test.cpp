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
#include <cstdint>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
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

// The lines each process of a run was to print, one after another, found
// from the two processes the run ended with; empty when they were not two.
struct ProcessText {
    pid_t pid;
    std::string text;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

std::vector<ProcessText> texts_of(const harness::Run& run)
{
    if (run.processes.size() != 2)
        return {};
    const pid_t child = run.processes[0].pid == run.pid ? run.processes[1].pid : run.processes[0].pid;
    return {{run.pid, joined(expectations::expected_parent_lines(run.pid, child))},
            {child, joined(expectations::expected_child_lines(child))}};
}

// musl's stream, fully buffered, writes each process's lines three times:
// the first line alone (it looks at the output only at its first flush, at
// that line's end), then its 1024 bytes with the piece of a line that did not
// fit, then what is left at the end.  Three, since every process of a test
// run has an id of at least two digits: its lines after the first are more
// than the buffer holds and less than twice that.
constexpr std::size_t musl_full_buffer_writes = 3;
constexpr std::size_t longest_line = 80;

testing::AssertionResult as_musls_buffer_writes(const std::vector<std::string>& writes, const std::string& text)
{
    std::string all;
    for (const auto& write : writes)
        all += write;
    if (all != text)
        return testing::AssertionFailure() << "its writes do not carry its lines, whole and in order";
    if (writes.size() != musl_full_buffer_writes)
        return testing::AssertionFailure() << writes.size() << " writes, not " << musl_full_buffer_writes;
    if (writes[0] != text.substr(0, text.find('\n') + 1))
        return testing::AssertionFailure() << "the first write is not the first line alone: " << writes[0];
    if (writes[1].size() <= c_library::musl_buffer || writes[1].size() > c_library::musl_buffer + longest_line)
        return testing::AssertionFailure()
               << "the second write is not the full buffer and a piece of a line: " << writes[1].size() << " bytes";
    if (writes[2].size() > c_library::musl_buffer)
        return testing::AssertionFailure() << "the last write is more than the buffer holds: " << writes[2].size();
    return testing::AssertionSuccess();
}

// Whether `out` is `first` and `second` interleaved, each in its order, in
// no more than three unbroken stretches of each.  A state is the process
// whose byte came last and how many stretches each has had: a bit of 32.
bool in_three_stretches_of_each(const std::string& out, const std::string& first, const std::string& second)
{
    constexpr unsigned most = 3;
    auto bit = [](unsigned last, unsigned of_first, unsigned of_second) {
        return std::uint32_t{1} << ((last * 4 + of_first) * 4 + of_second);
    };
    auto taken_by = [&](std::uint32_t states, unsigned by) {
        std::uint32_t next = 0;
        for (unsigned last = 0; last < 2; ++last)
            for (unsigned f = 0; f <= most; ++f)
                for (unsigned s = 0; s <= most; ++s) {
                    if ((states & bit(last, f, s)) == 0)
                        continue;
                    const bool goes_on = last == by && (by == 0 ? f : s) > 0;
                    const unsigned nf = by == 0 && !goes_on ? f + 1 : f;
                    const unsigned ns = by == 1 && !goes_on ? s + 1 : s;
                    if (nf <= most && ns <= most)
                        next |= bit(by, nf, ns);
                }
        return next;
    };
    if (out.size() != first.size() + second.size())
        return false;
    // reach[j]: the states after i bytes of `first` and j of `second`.
    std::vector<std::uint32_t> reach(second.size() + 1, 0);
    for (std::size_t i = 0; i <= first.size(); ++i)
        for (std::size_t j = 0; j <= second.size(); ++j) {
            if (i == 0 && j == 0) {
                reach[0] = bit(0, 0, 0);
                continue;
            }
            std::uint32_t states = 0;
            if (i > 0 && out[i + j - 1] == first[i - 1])
                states |= taken_by(reach[j], 0);  // reach[j] still holds row i - 1
            if (j > 0 && out[i + j - 1] == second[j - 1])
                states |= taken_by(reach[j - 1], 1);
            reach[j] = states;
        }
    return reach.back() != 0;
}

// Fully buffered, each process's lines leave in one write when it finishes,
// so a pipe or a file never shows them mixed; musl's three writes, each kept
// whole, leave each process's bytes in three stretches at most.
class FullyBufferedRun : public testing::TestWithParam<Output> {};

TEST_P(FullyBufferedRun, KeepsEachProcessesLinesInOneBlock)
{
    const auto run = harness::run({GetParam()});
    ASSERT_TRUE(is_exact_normal_run(run));
    if (!c_library::musl) {
        EXPECT_TRUE(each_process_wrote_one_block(run));
        return;
    }
    const auto texts = texts_of(run);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_TRUE(in_three_stretches_of_each(run.out, texts[0].text, texts[1].text)) << harness::excerpt(run.out);
}

INSTANTIATE_TEST_SUITE_P(IntoPipeAndFile, FullyBufferedRun, testing::Values(Output::pipe, Output::file),
                         [](const auto& test) { return harness::name(test.param); });

// Each packet to the process whose lines it goes on with, trying the other
// where both could take it; false when no such split exists.
bool split_by_process(const std::vector<std::string>& packets, std::size_t next, std::vector<ProcessText>& texts,
                      std::vector<std::size_t>& offsets, std::vector<std::vector<std::string>>& split)
{
    if (next == packets.size())
        return offsets[0] == texts[0].text.size() && offsets[1] == texts[1].text.size();
    for (std::size_t p = 0; p < 2; ++p) {
        if (texts[p].text.compare(offsets[p], packets[next].size(), packets[next]) != 0)
            continue;
        offsets[p] += packets[next].size();
        split[p].push_back(packets[next]);
        if (split_by_process(packets, next + 1, texts, offsets, split))
            return true;
        split[p].pop_back();
        offsets[p] -= packets[next].size();
    }
    return false;
}

TEST(IntoAPipe, EachProcessWritesAllItsLinesWithOneCall)
{
    const auto run = harness::run({Output::packet_pipe});
    ASSERT_TRUE(is_exact_normal_run(run));
    if (!c_library::musl) {
        EXPECT_EQ(run.writes.size(), 2U) << "expected one write from each process";
        return;
    }
    auto texts = texts_of(run);
    ASSERT_EQ(texts.size(), 2U);
    std::vector<std::size_t> offsets{0, 0};
    std::vector<std::vector<std::string>> split(2);
    ASSERT_TRUE(split_by_process(run.writes, 0, texts, offsets, split)) << "the writes are not each one process's";
    EXPECT_TRUE(as_musls_buffer_writes(split[0], texts[0].text)) << "the parent";
    EXPECT_TRUE(as_musls_buffer_writes(split[1], texts[1].text)) << "the child";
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
    if (c_library::musl && expected.lines_per_write != 1) {
        std::map<pid_t, std::vector<std::string>> by_process;
        for (const auto& write : run.traced)
            by_process[write.pid].push_back(write.data);
        for (const auto& process : texts_of(run))
            EXPECT_TRUE(as_musls_buffer_writes(by_process[process.pid], process.text)) << "pid " << process.pid;
        return;
    }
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
// mount made there vanish with it.  The body runs there and
// says what went wrong, or nothing.
std::string in_a_new_pid_namespace(const std::function<std::string()>& body)
{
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
            else
                say(body());
            _exit(0);
        }
        if (init < 0)
            say(std::string("fork: ") + std::strerror(errno));
        close(report[1]);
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
    return said;
}

struct IdWidthCase {
    const char* name;
    pid_t last_id;  // what the namespace's last id is set to, or 0 to leave it at 1
};

void PrintTo(const IdWidthCase& c, std::ostream* out) { *out << c.name; }

class IdsOfEveryWidth : public testing::TestWithParam<IdWidthCase> {};

TEST_P(IdsOfEveryWidth, GiveAnExactRun)
{
    const pid_t last = GetParam().last_id;
    const auto said = in_a_new_pid_namespace([last]() -> std::string {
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
        const pid_t first = last != 0 ? last + 1 : 2;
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
                         testing::Values(IdWidthCase{"OneDigit", 0},
                                         // 9999 and 10000: the parent's and the child's ids differ in width.
                                         IdWidthCase{"FourDigitsAndFive", 9998}),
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
