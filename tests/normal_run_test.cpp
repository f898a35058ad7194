// SPDX-License-Identifier: MIT
// A run that splits: every byte and every status, on each kind of output, and
// with whatever the command line holds.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using expectations::each_process_wrote_one_block;
using expectations::is_exact_normal_run;
using harness::Output;

// The parameter is the kind of output alone. The class adds no state or setup, so each instance
// makes its own run and shares nothing with the others.
class NormalRun : public testing::TestWithParam<Output> {};

TEST_P(NormalRun, PrintsBothProcessesExactLinesAndBothExitZero)
{
    EXPECT_TRUE(is_exact_normal_run(harness::run({GetParam()})));
}

// The last argument turns each parameter into the end of the test's name, which GoogleTest
// requires to be unique within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OnEachKindOfOutput, NormalRun, testing::Values(Output::pipe, Output::file, Output::terminal),
                         [](const auto& test) { return harness::name(test.param); });

// Fully buffered, each process's lines leave in one write when it finishes,
// so a pipe or a file never shows them mixed.
class FullyBufferedRun : public testing::TestWithParam<Output> {};

TEST_P(FullyBufferedRun, KeepsEachProcessesLinesInOneBlock)
{
    const auto run = harness::run({GetParam()});
    // ASSERT ends the test here when the run is not exact, so the block check below judges only
    // output already known to be complete.
    ASSERT_TRUE(is_exact_normal_run(run));
    EXPECT_TRUE(each_process_wrote_one_block(run));
}

INSTANTIATE_TEST_SUITE_P(IntoPipeAndFile, FullyBufferedRun, testing::Values(Output::pipe, Output::file),
                         [](const auto& test) { return harness::name(test.param); });

TEST(IntoAPipe, EachProcessWritesAllItsLinesWithOneCall)
{
    const auto run = harness::run({Output::packet_pipe});
    ASSERT_TRUE(is_exact_normal_run(run));
    EXPECT_EQ(run.writes.size(), 2U) << "expected one write from each process";
}

// The write calls themselves, as ptrace sees them: how the stream is buffered
// decides what each one carries.
struct WritesCase {
    Output output;
    // Has to divide the 104 lines of a run evenly, since the test derives the expected number of
    // writes by integer division.
    std::size_t lines_per_write;  // every write carries exactly this many whole lines
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of its type;
// without it a failure would show the parameter as raw bytes.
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
    // Each write is judged against the pid that made it, so the order in which the two processes'
    // writes were traced does not matter.
    for (const auto& write : run.traced) {
        const std::string head = "pid " + std::to_string(write.pid) + ": ";
        const auto lines = expectations::lines_of(write.data);
        EXPECT_EQ(lines.size(), expected.lines_per_write) << head << "wrote:\n" << harness::excerpt(write.data);
        EXPECT_EQ(write.data.back(), '\n') << "a write ends inside a line: " << harness::excerpt(write.data);
        // A failed call's result is a negative errno and a short one's is below the size, so one
        // comparison catches both.
        EXPECT_EQ(write.result, static_cast<long>(write.data.size())) << head << "a short or failed write";
        for (const auto& line : lines)
            EXPECT_EQ(line.rfind(head, 0), 0U) << head << "wrote another process's line: " << line;
        written += write.data.size();
    }
    // Two processes of 52 lines each: 104 / 1 = 104 writes to a terminal, 104 / 52 = 2 to a pipe
    // or a file.
    EXPECT_EQ(run.traced.size(), 104 / expected.lines_per_write);
    // Nothing reached the output but what these writes carried.
    EXPECT_EQ(written, run.out.size());
}

INSTANTIATE_TEST_SUITE_P(ToStandardOutput, Writes,
                         testing::Values(WritesCase{Output::terminal, 1}, WritesCase{Output::pipe, 52},
                                         WritesCase{Output::file, 52}),
                         [](const auto& test) { return harness::name(test.param.output); });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

// Appends 0 to count - 1 to the stem: ("arg", 500) gives arg0 to arg499. The count must not be
// negative, as the cast would make it a huge size to reserve.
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
    // The check is handed the run but not its arguments, so every case is held to the same output
    // and statuses as the one without any.
    EXPECT_TRUE(is_exact_normal_run(harness::run({Output::pipe, GetParam().arguments})));
}

// The long argument, at 100000 bytes, stays under the 128 KiB that Linux commonly allows a single
// argument; beyond that the exec itself would fail.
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
