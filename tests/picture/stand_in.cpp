// SPDX-License-Identifier: MIT
// A stand-in for fork-demo that split-picture's tests give it with --binary:
// its two processes write fork-demo's 104 lines, a write for each line, but
// take turns in a fixed order, so the test knows what must be drawn.
//
// STAND_IN_ORDER is the order, as stretches of lines: "P26 C52 P26" is 26 of
// the parent's lines, all 52 of the child's, then the parent's other 26.
// "by-output" picks an order of its own for each kind of output it finds on
// descriptor 1, so that a panel that shows the runs of another kind is seen.
// With STAND_IN_MARK set, it first adds a line to that file, so a test can
// tell whether it ran at all.  With STAND_IN_CPUS set, each of its processes
// adds to that file a line "PID LIST": its pid and the CPUs it may run on, as
// its own /proc/self/status gives them (Cpus_allowed_list).
//
// Faults and edges it can show on request:
// - STAND_IN_UNMARKED=parent or child: that process's first line lacks the
//   "pid N: " that begins each of fork-demo's lines;
// - STAND_IN_CHILD_STATUS=N: the child ends with status N once it has
//   written all its lines;
// - STAND_IN_COMPLAINT=TEXT: the child writes TEXT on standard error;
// - STAND_IN_CHILD_NAMED=N: the child's lines, and the parent's, name N as
//   the child's id, which is not its own, as though another process wrote
//   them;
// - STAND_IN_AT_ONCE=1: the parent gathers both processes' lines, short ones,
//   and writes them all in one write(), so that a reader gets the whole run
//   in one read;
// - STAND_IN_CUT=1: each stretch of a process but its last ends halfway into
//   the line after it, whose other half its next stretch begins with, so
//   that the other process's lines come inside that line, as they do where a
//   stream writes a full buffer wherever a line ends (musl's).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string order_for_this_output()
{
    const char* order = std::getenv("STAND_IN_ORDER");
    if (order == nullptr)
        return "P52 C52";
    if (std::strcmp(order, "by-output") != 0)
        return order;
    struct stat out = {};
    fstat(1, &out);
    const char* line_buffered = std::getenv("_STDBUF_O");  // set by stdbuf -oL
    if (isatty(1) == 1)
        return "P10 C52 P42";
    if (S_ISREG(out.st_mode))
        return "C52 P52";
    const bool line = line_buffered != nullptr && std::strcmp(line_buffered, "L") == 0;
    if (S_ISSOCK(out.st_mode))
        return line ? "P30 C52 P22" : "C26 P52 C26";
    if (line)
        return "P20 C10 P20 C42 P12";
    return "P52 C52";
}

bool write_line(const std::string& line)
{
    return write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// The process's bytes from `from` to `to`, a write for each line or piece of one.
bool write_bytes(const std::string& all, std::size_t from, std::size_t to)
{
    while (from < to) {
        const std::size_t newline = all.find('\n', from);
        const std::size_t end = newline == std::string::npos || newline >= to ? to : newline + 1;
        if (!write_line(all.substr(from, end - from)))
            return false;
        from = end;
    }
    return true;
}

// Appended in one write, which O_APPEND keeps whole beside the other
// process's.
bool tell_where_it_may_run(const char* path)
{
    const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    char text[8192];
    const ssize_t n = status < 0 ? -1 : read(status, text, sizeof text - 1);
    if (status >= 0)
        close(status);
    if (n <= 0)
        return false;
    const std::string all(text, static_cast<std::size_t>(n));
    const auto at = all.find("Cpus_allowed_list:");
    if (at == std::string::npos)
        return false;
    const auto begins = all.find_first_not_of(" \t", at + 18);
    const std::string line =
        std::to_string(getpid()) + " " + all.substr(begins, all.find('\n', begins) - begins) + "\n";
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool told = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        close(fd);
    return told;
}

bool asked(const char* name, const char* value)
{
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

std::vector<std::string> lines_of(bool parent, pid_t child, bool at_once)
{
    const char* named = std::getenv("STAND_IN_CHILD_NAMED");
    if (named != nullptr)
        child = static_cast<pid_t>(std::strtol(named, nullptr, 10));
    const std::string me = "pid " + std::to_string(parent || named == nullptr ? getpid() : child) + ": ";
    std::vector<std::string> lines;
    if (at_once) {
        for (int i = 0; i < 52; ++i)
            lines.push_back(me + (parent ? "P" : "C") + "\n");
    } else if (parent) {
        lines = {me + "fork returned " + std::to_string(child) + "\n",
                 me + "parent received child pid " + std::to_string(child) + ", starts counting...\n"};
        for (int i = 0; i < 50; ++i)
            lines.push_back(me + "parent i = " + std::to_string(i) + "\n");
    } else {
        lines = {me + "fork returned 0\n", me + "child says hello\n"};
        for (int i = 0; i < 50; ++i)
            lines.push_back(me + "child  i = 0\n");
    }
    if (asked("STAND_IN_UNMARKED", parent ? "parent" : "child"))
        lines.front().erase(0, me.size());
    return lines;
}

// The child hands its lines to the parent, which writes the whole run, in
// the order asked for, at once.
int write_at_once(const std::vector<std::pair<char, int>>& stretches, const std::vector<std::string>& mine,
                  int from_child)
{
    std::string theirs;
    char buffer[4096];
    for (ssize_t n; (n = read(from_child, buffer, sizeof buffer)) > 0;)
        theirs.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> child_lines;
    std::istringstream split(theirs);
    for (std::string line; std::getline(split, line);)
        child_lines.push_back(line + "\n");
    std::string run;
    std::size_t next_mine = 0;
    std::size_t next_theirs = 0;
    for (const auto& [who, count] : stretches)
        for (int i = 0; i < count; ++i)
            run += who == 'P' ? (next_mine < mine.size() ? mine[next_mine++] : "")
                              : (next_theirs < child_lines.size() ? child_lines[next_theirs++] : "");
    // The child is left to end on its own, as fork-demo's is, unwaited for.
    return write_line(run) ? 0 : 1;
}

}  // namespace

int main()
{
    if (const char* mark = std::getenv("STAND_IN_MARK")) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, "ran\n", 4) != 4)
            return 3;
        close(fd);
    }
    std::vector<std::pair<char, int>> stretches;
    std::istringstream words(order_for_this_output());
    for (std::string word; words >> word;)
        stretches.emplace_back(word[0], static_cast<int>(std::strtol(word.c_str() + 1, nullptr, 10)));

    // Each process waits for its turn on a pipe of its own.
    int to_parent[2];
    int to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0)
        return 3;
    const bool at_once = asked("STAND_IN_AT_ONCE", "1");
    const pid_t child = fork();
    if (child < 0)
        return 3;
    const bool parent = child > 0;
    if (const char* cpus = std::getenv("STAND_IN_CPUS"); cpus != nullptr && !tell_where_it_may_run(cpus))
        return 3;
    const std::vector<std::string> lines = lines_of(parent, child, at_once);
    if (at_once && parent) {
        close(to_parent[1]);
        return write_at_once(stretches, lines, to_parent[0]);
    }
    if (at_once) {
        std::string all;
        for (const auto& line : lines)
            all += line;
        return write(to_parent[1], all.data(), all.size()) == static_cast<ssize_t>(all.size()) ? 0 : 3;
    }
    const int my_turn = parent ? to_parent[0] : to_child[0];
    const int their_turn = parent ? to_child[1] : to_parent[1];

    const char role = parent ? 'P' : 'C';
    std::size_t mine_end = 0;  // just past its last stretch: it need not wait for the other after that
    for (std::size_t s = 0; s < stretches.size(); ++s)
        mine_end = stretches[s].first == role ? s + 1 : mine_end;
    const bool cut = asked("STAND_IN_CUT", "1");
    std::string all;
    std::vector<std::size_t> line_starts;
    for (const auto& line : lines) {
        line_starts.push_back(all.size());
        all += line;
    }
    line_starts.push_back(all.size());
    std::size_t next = 0;     // the line that its next stretch ends after
    std::size_t written = 0;  // of `all`
    for (std::size_t s = 0; s < mine_end; ++s) {
        const auto [who, count] = stretches[s];
        char token = 0;
        if (who != role) {
            if (read(my_turn, &token, 1) != 1)
                return 3;
            continue;
        }
        next = std::min(next + static_cast<std::size_t>(count), lines.size());
        std::size_t end = line_starts[next];
        if (cut && s + 1 < mine_end && next < lines.size())
            end += lines[next].size() / 2;
        if (!write_bytes(all, written, end))
            return 1;
        written = end;
        if (s + 1 < stretches.size() && write(their_turn, &token, 1) != 1)
            return 3;
    }
    const char* complaint = std::getenv("STAND_IN_COMPLAINT");
    if (!parent && complaint != nullptr && write(2, complaint, std::strlen(complaint)) < 0)
        return 3;
    const char* status = std::getenv("STAND_IN_CHILD_STATUS");
    return !parent && status != nullptr ? static_cast<int>(std::strtol(status, nullptr, 10)) : 0;
}
