// SPDX-License-Identifier: MIT
// What musl's stream makes of the lines, write by write, as strace sees each
// process make them: musl asks whether standard output is a terminal only at
// its first flush, so the first line leaves alone wherever it goes; on a
// terminal every line is then a write of its own, and elsewhere the stream
// fills its 1024 bytes and writes them with the piece of a line that did not
// fit, wherever in a line that falls.  The kernel's part is the same as
// glibc's: a write into a pipe arrives whole.  Built into the musl build's
// tests alone (musl.cmake).
#include "c_library.h"
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::Output;

struct Written {
    std::string data;
    std::string result;  // what strace shows after "= ": a count, or -1 and the error's name
};

// "writev(1, [{iov_base=\"\x70\x69\", iov_len=2}, ...], 2) = 2": with -xx
// every byte is \xHH, so each quoted string is read in pairs of hex digits.
bool parse_write_to_stdout(const std::string& line, Written& written)
{
    if (line.rfind("write(1, ", 0) != 0 && line.rfind("writev(1, ", 0) != 0)
        return false;
    const auto result_at = line.rfind(") = ");
    // "= ? ERESTARTSYS": a signal came, and the kernel runs the call again,
    // which strace shows as a call of its own; the program sees that one.
    if (result_at == std::string::npos || line.compare(result_at + 4, 2, "? ") == 0)
        return false;
    for (auto open = line.find('"'); open != std::string::npos && open < result_at;) {
        const auto close = line.find('"', open + 1);
        for (auto at = open + 1; at + 4 <= close; at += 4)
            written.data += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
        open = line.find('"', close + 1);
    }
    written.result = line.substr(result_at + 4);
    return true;
}

// A run of fork-demo under strace -ff, which keeps each process's calls in a
// file of its own: the run, and each process's writes to standard output.
struct TracedRun {
    harness::Run run;
    std::map<pid_t, std::vector<Written>> writes;
};

TracedRun traced_run(Output output)
{
    std::string folder = harness::temporary_directory() + "/fork-demo-musl.XXXXXX";
    TracedRun traced;
    if (mkdtemp(folder.data()) == nullptr) {
        traced.run.setup_error = std::string("mkdtemp: ") + std::strerror(errno);
        return traced;
    }
    harness::Invocation invocation{output};
    invocation.wrapper = {
        "strace",         "-ff", "-qq", "-xx", "-s", "65536", "-e", "signal=none", "-e", "trace=write,writev", "-o",
        folder + "/trace"};
    traced.run = harness::run(invocation);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("trace.", 0) != 0)
            continue;
        std::ifstream file(entry.path());
        auto& writes = traced.writes[static_cast<pid_t>(std::stol(name.substr(6)))];
        for (std::string line; std::getline(file, line);)
            if (Written written; parse_write_to_stdout(line, written))
                writes.push_back(written);
    }
    std::filesystem::remove_all(folder, error);
    return traced;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Each process's writes, and the lines it was to print, found from the
// parent's first line, which names the child.
struct ProcessWrites {
    const char* who;
    std::vector<Written> writes;
    std::vector<std::string> lines;
};

std::vector<ProcessWrites> by_process(const TracedRun& traced)
{
    if (traced.writes.size() != 2)
        return {};
    const auto first = traced.writes.begin();
    const auto second = std::next(first);
    const bool first_is_parent =
        !first->second.empty() &&
        first->second[0].data.find("fork returned " + std::to_string(second->first)) != std::string::npos;
    const auto& parent = first_is_parent ? *first : *second;
    const auto& child = first_is_parent ? *second : *first;
    return {{"parent", parent.second, expectations::expected_parent_lines(parent.first, child.first)},
            {"child", child.second, expectations::expected_child_lines(child.first)}};
}

class MuslStream : public testing::TestWithParam<Output> {};

TEST_P(MuslStream, WritesEachProcesssLinesInTheOrderAndPiecesMuslChooses)
{
    const auto traced = traced_run(GetParam());
    ASSERT_EQ(traced.run.setup_error, "");
    ASSERT_EQ(traced.run.fault, "");
    EXPECT_EQ(traced.run.err, "");
    const auto processes = by_process(traced);
    ASSERT_EQ(processes.size(), 2U) << "expected the writes of two processes";

    for (const auto& process : processes) {
        SCOPED_TRACE(process.who);
        const auto& writes = process.writes;
        ASSERT_FALSE(writes.empty());
        std::string all;
        for (const auto& written : writes) {
            EXPECT_EQ(written.result, std::to_string(written.data.size())) << "a short or failed write";
            all += written.data;
        }
        EXPECT_EQ(all, joined(process.lines)) << "its writes do not carry its lines, whole and in order";
        // The first flush comes at the first line's end, before the stream
        // knows where it writes: that line goes out alone everywhere.
        EXPECT_EQ(writes.front().data, process.lines.front() + "\n");
        if (GetParam() == Output::terminal) {
            EXPECT_EQ(writes.size(), process.lines.size()) << "on a terminal, a write for each line";
            for (std::size_t i = 0; i < writes.size() && i < process.lines.size(); ++i)
                EXPECT_EQ(writes[i].data, process.lines[i] + "\n");
            continue;
        }
        // Then the buffer fills: a write is the full buffer and the piece
        // that did not fit, and the last one is what the end leaves in it.
        // Three writes in all, since every process of a test run has an id
        // of at least two digits: its lines after the first are more than
        // the buffer holds and less than twice that.
        ASSERT_GE(writes.size(), 2U);
        EXPECT_EQ(writes.size(), 3U);
        const std::size_t longest_line = 80;
        for (std::size_t i = 1; i + 1 < writes.size(); ++i) {
            EXPECT_GT(writes[i].data.size(), c_library::musl_buffer) << "write " << i + 1;
            EXPECT_LE(writes[i].data.size(), c_library::musl_buffer + longest_line) << "write " << i + 1;
        }
        EXPECT_LE(writes.back().data.size(), c_library::musl_buffer) << "the last write";
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachKindOfOutput, MuslStream, testing::Values(Output::pipe, Output::file, Output::terminal),
                         [](const auto& test) { return harness::name(test.param); });

// Whether `out` is the two sequences of writes interleaved, each write whole.
bool whole_writes_interleaved(const std::string& out, std::size_t at, const std::vector<Written>& first, std::size_t i,
                              const std::vector<Written>& second, std::size_t j)
{
    if (i == first.size() && j == second.size())
        return at == out.size();
    if (i < first.size() && out.compare(at, first[i].data.size(), first[i].data) == 0 &&
        whole_writes_interleaved(out, at + first[i].data.size(), first, i + 1, second, j))
        return true;
    return j < second.size() && out.compare(at, second[j].data.size(), second[j].data) == 0 &&
           whole_writes_interleaved(out, at + second[j].data.size(), first, i, second, j + 1);
}

// The kernel's part: a write into a pipe of up to PIPE_BUF bytes, or into a
// file through one shared offset, arrives whole, so a line is cut only where
// a write ends, never inside one.
class KernelKeepsEachWriteWhole : public testing::TestWithParam<Output> {};

TEST_P(KernelKeepsEachWriteWhole, SoTheOutputIsTheWritesInterleaved)
{
    const auto traced = traced_run(GetParam());
    ASSERT_EQ(traced.run.setup_error, "");
    ASSERT_EQ(traced.run.fault, "");
    const auto processes = by_process(traced);
    ASSERT_EQ(processes.size(), 2U);
    EXPECT_TRUE(whole_writes_interleaved(traced.run.out, 0, processes[0].writes, 0, processes[1].writes, 0))
        << harness::excerpt(traced.run.out);
}

INSTANTIATE_TEST_SUITE_P(IntoPipeAndFile, KernelKeepsEachWriteWhole, testing::Values(Output::pipe, Output::file),
                         [](const auto& test) { return harness::name(test.param); });

}  // namespace
