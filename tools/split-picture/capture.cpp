// SPDX-License-Identifier: MIT
#include "capture.h"

#include "fork_demo_lines.h"
#include "interleaving.h"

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

// The write that carried each byte's end: the packets in the order queued,
// each `ends` the offset in out just after its last byte.
std::size_t packet_of(const std::vector<std::size_t>& ends, std::size_t end)
{
    return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin());
}

// Every line with its process, and on a stamped output the stamp of the
// write that ended it; a line from no process of the run, or with no id at
// all, is not fork-demo's, nor is one its own process did not write.
void read_lines(const harness::Run& run, Captured& result, std::vector<std::chrono::nanoseconds>& stamps,
                std::string& why)
{
    std::vector<std::size_t> ends(run.packets.size());
    std::transform(run.packets.begin(), run.packets.end(), ends.begin(),
                   [at = std::size_t{0}](const harness::Packet& packet) mutable { return at += packet.data.size(); });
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
        else if (why.empty() && text.find('\t') != std::string::npos)
            why = "a line with a tab, which fork-demo never writes: " + text;
        if (!run.packets.empty()) {
            const auto& packet = run.packets.at(packet_of(ends, end));
            if (why.empty() && packet.pid != pid)
                why = "pid " + std::to_string(packet.pid) + " wrote a line of pid " + std::to_string(pid) + ": " + text;
            stamps.push_back(packet.stamp);
        }
        result.lines.push_back({pid == run.pid, 0, text});
        result.who += pid == run.pid ? 'P' : 'C';
        start = end;
    }
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A line of one process, placed where its last byte came.
struct Placed {
    std::size_t end;
    bool by_parent;
    bool cut;
    const std::string* text;
};

// The run's output as fork-demo's lines for the parent and the child it
// ended with, their bytes interleaved: each line placed where its last byte
// came, and marked as cut when it did not come in one piece.  False when the
// bytes are not those lines.
bool read_cut_lines(const harness::Run& run, Captured& result, std::vector<std::chrono::nanoseconds>& stamps)
{
    if (run.processes.size() != 2 || (run.processes[0].pid != run.pid && run.processes[1].pid != run.pid))
        return false;
    const pid_t child = run.processes[0].pid == run.pid ? run.processes[1].pid : run.processes[0].pid;
    const std::vector<std::string> lines[2] = {fork_demo_lines::parent(run.pid, child), fork_demo_lines::child(child)};
    const auto of_parent = split_between(run.out, joined(lines[0]), joined(lines[1]));
    if (of_parent.empty())
        return false;
    std::vector<Placed> placed;
    std::size_t line[2] = {0, 0};   // of each process, the line its next byte is in
    std::size_t begun[2] = {0, 0};  // where that line's first byte came
    std::size_t taken[2] = {0, 0};  // how many of its bytes have come
    for (std::size_t at = 0; at < run.out.size(); ++at) {
        const std::size_t p = of_parent[at] ? 0 : 1;
        if (taken[p]++ == 0)
            begun[p] = at;
        if (run.out[at] != '\n')
            continue;
        placed.push_back({at + 1, p == 0, at + 1 - begun[p] != taken[p], &lines[p][line[p]++]});
        taken[p] = 0;
    }
    result.child = child;
    result.lines.clear();
    result.who.clear();
    stamps.clear();
    std::vector<std::size_t> ends(run.packets.size());
    std::transform(run.packets.begin(), run.packets.end(), ends.begin(),
                   [at = std::size_t{0}](const harness::Packet& packet) mutable { return at += packet.data.size(); });
    for (const auto& each : placed) {
        result.lines.push_back({each.by_parent, 0, *each.text, each.cut});
        result.who += each.by_parent ? 'P' : 'C';
        result.cut_lines += each.cut ? 1 : 0;
        if (!run.packets.empty())
            stamps.push_back(run.packets.at(packet_of(ends, each.end)).stamp);
    }
    return true;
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
    const auto failed = std::find_if(run.processes.begin(), run.processes.end(), [](const harness::Process& p) {
        return harness::describe_status(p.status) != "exit 0";
    });
    if (failed != run.processes.end())
        return "pid " + std::to_string(failed->pid) + " ended with " + harness::describe_status(failed->status);
    return "";
}

// A system that stamps no packet leaves every stamp 0.  The stamps tell the
// order the writes were queued in only where none is earlier than the one
// before it and each is later than the other process's write before it: a
// clock set back during the run stamps later writes earlier, and one too
// coarse to tell two writers apart gives both one stamp, and either would
// draw windows that contradict the order the lines came in.
bool stamped(const harness::Run& run, Timing timing)
{
    if (timing != Timing::kernel_stamps || run.packets.empty())
        return false;
    for (std::size_t i = 0; i < run.packets.size(); ++i) {
        const harness::Packet& p = run.packets[i];
        if (p.stamp.count() == 0)
            return false;
        if (i == 0)
            continue;
        const harness::Packet& before = run.packets[i - 1];
        if (p.stamp < before.stamp || (p.stamp == before.stamp && p.pid != before.pid))
            return false;
    }
    return true;
}

}  // namespace

Captured capture(const harness::Run& run, Timing timing, int number, std::string& why)
{
    Captured result;
    result.number = number;
    result.parent = run.pid;
    result.timed = stamped(run, timing);
    why = refusal(run);
    if (!why.empty())
        return result;
    std::vector<std::chrono::nanoseconds> stamps;
    read_lines(run, result, stamps, why);
    // Its lines are not fork-demo's; its bytes may be, cut where writes ended.
    if (!why.empty() && read_cut_lines(run, result, stamps))
        why.clear();
    if (why.empty())
        why = wrong_processes(run, result);
    // The parent's first write is the moment every time is counted from.
    if (result.timed && why.empty()) {
        const auto zero = stamps[result.who.find('P')];
        for (std::size_t i = 0; i < stamps.size(); ++i)
            result.lines[i].nanos = (stamps[i] - zero).count();
    }
    return result;
}

}  // namespace picture
