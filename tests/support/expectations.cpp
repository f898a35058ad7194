// SPDX-License-Identifier: MIT
#include "expectations.h"

#include "exit_statuses.h"
#include "fork_demo_lines.h"

#include <sys/wait.h>

#include <algorithm>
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
