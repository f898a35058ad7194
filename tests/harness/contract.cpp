// SPDX-License-Identifier: MIT
#include "contract.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace contract {

harness::Invocation stand_in(const std::string& name, std::vector<std::string> arguments,
                             std::chrono::milliseconds deadline)
{
    harness::Invocation invocation;
    invocation.program = std::string(STAND_INS) + "/" + name;
    invocation.arguments = std::move(arguments);
    invocation.deadline = deadline;
    return invocation;
}

// Takes one snapshot of /proc, then works out the family from it, so processes that start or end
// meanwhile may be missed or still listed.
std::vector<Descendant> descendants()
{
    std::map<pid_t, std::pair<pid_t, pid_t>> all;  // pid: its parent, its group
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // Skips entries that are not wholly a number, such as "self".
        if (pid <= 0 || *end != '\0')
            continue;
        // "pid (name) state ppid pgrp ...", where the name may hold anything.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The last parenthesis ends the name, even in "7 (a) b) S 1 7", which gives parent 1 and
        // group 7. A process that vanished since the listing leaves an empty line and is skipped.
        const auto close_paren = line.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close_paren + 1));
        std::string state;
        pid_t parent = 0;
        pid_t group = 0;
        if (fields >> state >> parent >> group)
            all[static_cast<pid_t>(pid)] = {parent, group};
    }

    std::set<pid_t> ours{getpid()};
    std::vector<Descendant> result;
    // Repeats until a pass adds nothing, since the map goes by pid and a child may have a lower
    // one than its parent. If 50 is our child and 10 is its child, the first pass finds 50 and the
    // second 10. The set keeps out duplicates and this process itself.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [pid, about] : all)
            if (ours.count(about.first) != 0 && ours.insert(pid).second) {
                result.push_back({pid, about.second});
                found = true;
            }
    }
    return result;
}

std::vector<pid_t> in_group(const std::vector<Descendant>& processes, pid_t group)
{
    std::vector<pid_t> result;
    for (const auto& process : processes)
        if (process.group == group)
            result.push_back(process.pid);
    return result;
}

// Has no time limit of its own: if the group never fills, the alarm set in SetUp ends the test.
// Zombies count as well.
void wait_for_group(pid_t group, std::size_t count)
{
    while (in_group(descendants(), group).size() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_until_exited(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT leaves the status to be collected by a later wait. Only an interrupted call is
    // repeated.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

std::string reported_by_a_fresh_caller(const std::function<std::string()>& caller)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return "failed: pipe2";
    const pid_t pid = fork();
    if (pid == 0) {
        std::string seen;
        try {
            seen = caller();
        } catch (const std::exception& error) {
            seen = std::string("failed: ") + error.what();
        }
        // A report cut short is a report that differs.
        (void)!write(channel[1], seen.data(), seen.size());
        _exit(0);
    }
    // A fork that failed leaves no report at all, which differs too.
    close(channel[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    return seen;
}

bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

void Test::SetUp() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0); }

void Test::TearDown() { EXPECT_EQ(harness::end_leftover_processes(), 0) << "processes of a run outlived it"; }

}  // namespace contract
