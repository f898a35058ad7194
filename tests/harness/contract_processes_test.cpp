// SPDX-License-Identifier: MIT
// Clauses 4 to 6 of the harness's contract (see contract_test.cpp): every
// process of a run reaped, none outliving the run, none outliving its caller.
#include "contract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// --- 4: every process reaped ------------------------------------------------

struct EndingCase {
    const char* name;
    std::vector<std::string> arguments;  // of the stand-in "exits": its order, then each process's code
    bool traced;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class Ending : public contract::Test, public testing::WithParamInterface<EndingCase> {};

std::vector<EndingCase> ending_cases()
{
    return {
        {"ALoneProcess", {"children-first", "9"}, false},
        // Codes of two digits, as the stand-in reads them in base ten.
        {"ChildrenAfterTheirParent", {"parent-first", "17", "3", "4", "10"}, false},
        {"ChildrenBeforeTheirParent", {"children-first", "0", "1", "2"}, false},
        // Traced, a process may be told of twice: to its tracer, then to its parent.
        {"ChildrenAfterTheirParentTraced", {"parent-first", "17", "3", "4", "10"}, true},
        {"ChildrenBeforeTheirParentTraced", {"children-first", "0", "1", "2"}, true},
    };
}

TEST_P(Ending, CollectReturnsWithTheStatusOfEveryProcessAsItEnded)
{
    const auto& the = GetParam();
    auto invocation = contract::stand_in("exits", the.arguments, 10s);
    invocation.trace_writes = the.traced;
    const auto run = harness::run(invocation);

    EXPECT_EQ(run.fault, "");
    // Traced, the stand-in's one write of what it chose is there too.
    EXPECT_EQ(run.traced.size(), the.traced ? 1U : 0U);
    std::map<pid_t, int> codes;  // as the stand-in says it chose them
    std::istringstream said(run.out);
    for (int pid = 0, code = 0; said >> pid >> code;)
        codes[pid] = code;
    ASSERT_EQ(codes.size(), the.arguments.size() - 1) << run.out;
    EXPECT_EQ(codes.count(run.pid), 1U) << run.out;
    EXPECT_EQ(codes[run.pid], std::stoi(the.arguments[1]));
    ASSERT_EQ(run.processes.size(), codes.size());
    for (const auto& process : run.processes) {
        ASSERT_EQ(codes.count(process.pid), 1U) << process.pid << " is no process of the run";
        EXPECT_TRUE(contract::exited_with(process.status, codes[process.pid]))
            << process.pid << ": " << harness::describe_status(process.status);
        codes.erase(process.pid);  // so that one reported twice shows
    }
    EXPECT_TRUE(contract::descendants().empty());
}

INSTANTIATE_TEST_SUITE_P(Harness, Ending, testing::ValuesIn(ending_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// --- 5: nothing outlives the run ----------------------------------------------

// How the run is left: collected, or its Started destroyed, or replaced by
// another, without collect.  Collected, the child that outlived its parent
// is killed and reported, and its first line read where it wrote one.
void collected(harness::Started& started, const std::string& mode)
{
    const pid_t parent = started.pid;
    const auto run = harness::collect(std::move(started));
    EXPECT_EQ(run.out.rfind("still here\n", 0) == 0, mode == "write") << harness::excerpt(run.out);
    ASSERT_EQ(run.processes.size(), 2U) << run.fault;
    for (const auto& process : run.processes)
        EXPECT_TRUE(process.pid == parent ? contract::exited_with(process.status, 0) : contract::killed(process.status))
            << process.pid << ": " << harness::describe_status(process.status);
}
void destroyed(harness::Started& started, const std::string& /*mode*/)
{
    const harness::Started doomed = std::move(started);
}
void replaced(harness::Started& started, const std::string& /*mode*/) { started = harness::Started(); }

struct OrphanCase {
    const char* name;
    const char* child;  // what the child does once its parent has gone
    void (*leave)(harness::Started& started, const std::string& mode);
};

void PrintTo(const OrphanCase& c, std::ostream* out) { *out << c.name; }

class Orphan : public contract::Test, public testing::WithParamInterface<OrphanCase> {};

const OrphanCase orphan_cases[] = {
    {"SleepsHoldingTheStreamsCollected", "sleep", collected},
    {"KeepsWritingCollected", "write", collected},
    {"SleepsWithTheStreamsClosedCollected", "quiet", collected},
    {"SleepsHoldingTheStreamsDestroyed", "sleep", destroyed},
    {"KeepsWritingDestroyed", "write", destroyed},
    {"SleepsWithTheStreamsClosedDestroyed", "quiet", destroyed},
    {"SleepsHoldingTheStreamsReplaced", "sleep", replaced},
};

TEST_P(Orphan, NoProcessOfTheRunIsLeftOnceItIsOver)
{
    const auto& the = GetParam();
    auto started = harness::start(contract::stand_in("orphan", {the.child}, 300ms));
    const pid_t parent = started.pid;
    // Once the parent has exited, its child is there, for certain, and has
    // begun as its mode says: written its first line, or closed its streams.
    contract::wait_until_exited(parent);
    const auto group = contract::in_group(contract::descendants(), parent);
    ASSERT_EQ(group.size(), 2U);
    const std::string mode = the.child;
    for (const pid_t pid : group)
        for (const char* stream : {"1", "2"}) {
            struct stat held = {};
            const bool holds = lstat(("/proc/" + std::to_string(pid) + "/fd/" + stream).c_str(), &held) == 0;
            EXPECT_TRUE(pid == parent || holds != (mode == "quiet")) << pid << " in mode " << mode << ", fd " << stream;
        }
    the.leave(started, mode);
    EXPECT_TRUE(contract::descendants().empty());
    EXPECT_EQ(harness::end_leftover_processes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Harness, Orphan, testing::ValuesIn(orphan_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// The backstop itself: whatever is left to the test process, however it came
// to be left, is killed and reaped, and counted.
using EndLeftoverProcesses = contract::Test;

TEST_F(EndLeftoverProcesses, KillsReapsAndCountsEveryProcessLeftToThisOneOrphansIncluded)
{
    // One child that sleeps, and one that sleeps with a child of its own,
    // which comes to this process once its parent is killed.
    for (const bool with_child : {false, true}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (with_child)
                (void)fork();
            sleep(60);
            _exit(0);
        }
    }
    while (contract::descendants().size() < 3)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(harness::end_leftover_processes(), 3);
    EXPECT_TRUE(contract::descendants().empty());
}

// --- 6: nothing outlives the caller --------------------------------------------

struct CallerCase {
    const char* name;
    bool traced;
    const char* children;  // that the started process forks
};

void PrintTo(const CallerCase& c, std::ostream* out) { *out << c.name; }

class CallerDies : public contract::Test, public testing::WithParamInterface<CallerCase> {};

const CallerCase caller_cases[] = {
    {"Untraced", false, "0"},
    {"Traced", true, "0"},
    {"TracedWithChildren", true, "2"},
};

// A process forked from the test starts the run and is killed in the middle
// of collecting it.  The stand-in would end by itself a few seconds later, with
// status 0: killed, it shows it did not outlive its caller.
TEST_P(CallerDies, EveryProcessOfTheRunIsKilledWithIt)
{
    const auto& the = GetParam();
    auto invocation = contract::stand_in("sleeper", {"5", the.children}, 20s);
    invocation.trace_writes = the.traced;
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        close(channel[0]);
        try {
            auto started = harness::start(invocation);
            const pid_t pid = started.pid;
            if (write(channel[1], &pid, sizeof pid) == sizeof pid)
                harness::collect(std::move(started));
        } catch (...) {
            // The caller only has to live until it is killed; however it
            // fails, the test sees it end and finds what its run left.
            _exit(1);
        }
        _exit(1);
    }
    close(channel[1]);
    pid_t group = -1;
    const bool told = read(channel[0], &group, sizeof group) == sizeof group;
    close(channel[0]);
    const auto processes = static_cast<std::size_t>(1 + std::stoi(the.children));
    if (told)
        contract::wait_for_group(group, processes);
    kill(caller, SIGKILL);
    int status = 0;
    while (waitpid(caller, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(told) << "the caller could not start the run";

    // Whatever the caller's end does to the run is done by the time it is
    // reaped, and its orphans are this process's to reap.
    std::vector<int> statuses;
    for (pid_t pid = 0; (pid = waitpid(-group, &status, __WALL)) > 0 || errno == EINTR;)
        if (pid > 0)
            statuses.push_back(status);
    EXPECT_EQ(statuses.size(), processes);
    for (const int each : statuses)
        EXPECT_TRUE(contract::killed(each)) << harness::describe_status(each);
}

INSTANTIATE_TEST_SUITE_P(Harness, CallerDies, testing::ValuesIn(caller_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
