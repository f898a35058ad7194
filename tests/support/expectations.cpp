// SPDX-License-Identifier: MIT
#include "expectations.h"

#include "c_library.h"
#include "exit_statuses.h"
#include "fork_demo_lines.h"

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace expectations {
namespace {

constexpr std::size_t lines_per_process = fork_demo_lines::per_process;

// The id at the head of a line, or -1 if the line does not begin "pid N: ".
long leading_id(const std::string& line)
{
    const std::string prefix = "pid ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const auto colon = line.find(": ", prefix.size());
    if (colon == std::string::npos || colon == prefix.size() || line[prefix.size()] == '0')
        return -1;
    const std::string digits = line.substr(prefix.size(), colon - prefix.size());
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::strtol(digits.c_str(), nullptr, 10);
}

testing::AssertionResult same_lines(const char* who, const std::vector<std::string>& actual,
                                    const std::vector<std::string>& expected)
{
    const auto size = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < size; ++i)
        if (actual[i] != expected[i])
            return testing::AssertionFailure()
                   << who << " line " << i + 1 << " is \"" << actual[i] << "\", expected \"" << expected[i] << "\"";
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << who << " printed " << actual.size() << " lines, expected " << expected.size();
    return testing::AssertionSuccess();
}

// How many bytes of `out` are `first` and `second` interleaved, each in its
// own order: all of it when it is.  Each step keeps every count of `first`'s
// bytes taken so far that can have given the output up to there.
std::size_t interleaved_prefix(const std::string& out, const std::string& first, const std::string& second)
{
    std::vector<std::size_t> taken{0};
    for (std::size_t at = 0; at < out.size(); ++at) {
        std::vector<std::size_t> next;
        for (const auto from_first : taken) {
            const auto from_second = at - from_first;
            if (from_first < first.size() && out[at] == first[from_first])
                next.push_back(from_first + 1);
            if (from_second < second.size() && out[at] == second[from_second])
                next.push_back(from_first);
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        if (next.empty())
            return at;
        taken = std::move(next);
    }
    return out.size();
}

// musl's stream writes 1 KiB at a time wherever a line is, so another
// process's write can cut a line in two: what every run shows is each
// process's bytes, whole and in order, and nothing else.
testing::AssertionResult each_processes_bytes_in_order(const harness::Run& run, pid_t child)
{
    const std::string parent_text = fork_demo_lines::joined(expected_parent_lines(run.pid, child));
    const std::string child_text = fork_demo_lines::joined(expected_child_lines(child));
    const auto matched = interleaved_prefix(run.out, parent_text, child_text);
    if (matched == run.out.size() && run.out.size() == parent_text.size() + child_text.size())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the output is not the parent's " << parent_text.size()
                                       << " bytes and the child's " << child_text.size()
                                       << " interleaved; it goes wrong after byte " << matched << " of "
                                       << run.out.size() << ", in \"" << run.out.substr(matched, 60) << "\"";
}

// After each test, and whatever it did: a process of a run still alive then
// was left behind, and is ended here so that it cannot outlive the suite.
class NoProcessOutlivesItsTest : public testing::Environment {
  public:
    void TearDown() override
    {
        if (const int left = harness::end_leftover_processes(); left != 0)
            ADD_FAILURE() << left << " process(es) of a run were still alive after the test; killed them";
    }
};

// Registered before main(), which GoogleTest's own main owns, so by the
// initializer of a static; that it could throw before main(), which
// cert-err58-cpp warns of, would only end the tests at once.
[[maybe_unused]] testing::Environment* const no_process_outlives_its_test =  // NOLINT(cert-err58-cpp)
    testing::AddGlobalTestEnvironment(new NoProcessOutlivesItsTest);

}  // namespace

std::vector<std::string> expected_parent_lines(pid_t parent, pid_t child)
{
    return fork_demo_lines::parent(parent, child);
}

std::vector<std::string> expected_child_lines(pid_t child) { return fork_demo_lines::child(child); }

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string describe_processes(const harness::Run& run)
{
    std::ostringstream out;
    for (const auto& p : run.processes)
        out << " [pid " << p.pid << ": " << harness::describe_status(p.status) << "]";
    return out.str();
}

namespace {

testing::AssertionResult both_exited_zero(const harness::Run& run, pid_t child,
                                          const std::function<testing::AssertionResult()>& failure)
{
    std::set<pid_t> reaped;
    for (const auto& p : run.processes) {
        reaped.insert(p.pid);
        if (!WIFEXITED(p.status) || WEXITSTATUS(p.status) != exit_statuses::success)
            return failure() << "pid " << p.pid << " ended with " << harness::describe_status(p.status);
    }
    if (run.processes.size() != 2 || reaped != std::set<pid_t>{run.pid, child})
        return failure() << "expected exactly two processes to end, the parent and the child it announced";
    return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult is_exact_normal_run(const harness::Run& run)
{
    auto failure = [&]() {
        return testing::AssertionFailure()
               << "\n--- standard output ---\n"
               << harness::excerpt(run.out) << "--- standard error ---\n"
               << harness::excerpt(run.err) << "--- processes:" << describe_processes(run) << "\n";
    };
    if (!run.setup_error.empty())
        return testing::AssertionFailure() << "fork-demo did not start: " << run.setup_error;
    if (!run.fault.empty())
        return failure() << "the run was ended: it " << run.fault;
    if (!run.err.empty())
        return failure() << "standard error is not empty";
    if (run.out.empty() || run.out.back() != '\n')
        return failure() << "standard output does not end with a whole line";
    if (c_library::musl) {
        if (run.processes.size() != 2)
            return failure() << "expected exactly two processes to end, the parent and its child";
        const pid_t child = run.processes[0].pid == run.pid ? run.processes[1].pid : run.processes[0].pid;
        if (auto in_order = each_processes_bytes_in_order(run, child); !in_order)
            return failure() << in_order.message();
        return both_exited_zero(run, child, failure);
    }

    const auto lines = lines_of(run.out);
    if (lines.size() != 2 * lines_per_process)
        return failure() << lines.size() << " lines, expected " << 2 * lines_per_process;

    std::map<long, std::vector<std::string>> by_id;
    for (const auto& line : lines) {
        const long id = leading_id(line);
        if (id < 0)
            return failure() << "line without a leading id: \"" << line << "\"";
        by_id[id].push_back(line);
    }
    if (by_id.size() != 2 || by_id.count(run.pid) == 0)
        return failure() << "expected lines from exactly two ids, the started process " << run.pid << " and its child";
    const auto child =
        static_cast<pid_t>(by_id.begin()->first == run.pid ? by_id.rbegin()->first : by_id.begin()->first);

    if (auto same = same_lines("parent", by_id[run.pid], expected_parent_lines(run.pid, child)); !same)
        return failure() << same.message();
    if (auto same = same_lines("child", by_id[child], expected_child_lines(child)); !same)
        return failure() << same.message();
    return both_exited_zero(run, child, failure);
}

testing::AssertionResult each_process_wrote_one_block(const harness::Run& run)
{
    const auto lines = lines_of(run.out);
    std::size_t switches = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (leading_id(lines[i]) != leading_id(lines[i - 1]))
            ++switches;
    if (switches > 1)
        return testing::AssertionFailure() << "the two processes' lines alternate " << switches << " times:\n"
                                           << harness::excerpt(run.out);
    return testing::AssertionSuccess();
}

}  // namespace expectations
