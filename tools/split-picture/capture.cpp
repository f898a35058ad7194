// SPDX-License-Identifier: MIT
#include "capture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace picture {

pid_t pid_of(const std::string& line)
{
    if (line.rfind("pid ", 0) != 0 || line.size() < 5 || line[4] < '1' || line[4] > '9')
        return -1;
    char* end = nullptr;
    const long pid = std::strtol(line.c_str() + 4, &end, 10);
    if (end[0] != ':' || end[1] != ' ')
        return -1;
    return static_cast<pid_t>(pid);
}

namespace {

std::string refusal(const harness::Run& run)
{
    if (!run.setup_error.empty())
        return "it did not start: " + run.setup_error;
    if (!run.fault.empty())
        return "it " + run.fault;
    if (!run.err.empty())
        return "it wrote on standard error: " + harness::excerpt(run.err);
    return "";
}

// Every line with its process, and when its read returned; a line from no
// process of the run, or with no id at all, is not fork-demo's.
void read_lines(const harness::Run& run, Captured& result, std::vector<std::chrono::steady_clock::time_point>& times,
                std::string& why)
{
    std::size_t arrival = 0;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t newline = run.out.find('\n', start);
        const std::size_t end = newline == std::string::npos ? run.out.size() : newline + 1;
        const std::string text = run.out.substr(start, end - start - (newline == std::string::npos ? 0 : 1));
        const pid_t pid = pid_of(text);
        if (pid > 0 && pid != run.pid && result.child < 0)
            result.child = pid;
        if (why.empty() && pid < 0)
            why = "a line without the \"pid N: \" that begins each of fork-demo's: " + text;
        else if (why.empty() && pid != run.pid && pid != result.child)
            why = "a line from neither process: " + text;
        while (result.timed && arrival + 1 < run.arrivals.size() && run.arrivals[arrival].end < end)
            ++arrival;
        if (result.timed)
            times.push_back(run.arrivals[arrival].at);
        result.lines.push_back({pid == run.pid, 0, text});
        result.who += pid == run.pid ? 'P' : 'C';
        start = end;
    }
}

std::string wrong_processes(const harness::Run& run, const Captured& result)
{
    const auto parents = std::count(result.who.begin(), result.who.end(), 'P');
    if (parents != lines_per_process || result.lines.size() != lines_per_run)
        return std::to_string(parents) + " lines from the parent and " +
               std::to_string(static_cast<long>(result.lines.size()) - parents) + " from the child";
    bool both = run.processes.size() == 2;
    for (const auto& p : run.processes)
        both = both && (p.pid == result.parent || p.pid == result.child);
    if (!both)
        return std::to_string(run.processes.size()) + " processes ended, not the parent and the child it announced";
    for (const auto& p : run.processes)
        if (harness::describe_status(p.status) != "exit 0")
            return "pid " + std::to_string(p.pid) + " ended with " + harness::describe_status(p.status);
    return "";
}

}  // namespace

Captured capture(const harness::Run& run, Timing timing, int number, std::string& why)
{
    Captured result;
    result.number = number;
    result.parent = run.pid;
    result.timed = timing == Timing::at_reads && !run.arrivals.empty();
    result.reads = run.arrivals.size();
    why = refusal(run);
    if (!why.empty())
        return result;
    std::vector<std::chrono::steady_clock::time_point> times;
    read_lines(run, result, times, why);
    if (why.empty())
        why = wrong_processes(run, result);
    // The parent's first line is the moment every time is counted from.
    if (result.timed && why.empty()) {
        const auto zero = times[result.who.find('P')];
        for (std::size_t i = 0; i < times.size(); ++i)
            result.lines[i].micros = std::chrono::duration_cast<std::chrono::microseconds>(times[i] - zero).count();
    }
    return result;
}

}  // namespace picture
