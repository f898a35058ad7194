// SPDX-License-Identifier: MIT
// The harness's promises, as harness.h lists them clause by clause: each is
// held by the tests that its clause names in brackets (here and in
// contract_processes_test.cpp), against small stand-in programs that
// misbehave (stand_ins/).
#include "contract.h"
#include "open_descriptors.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using harness::capture_limit;
using harness::Output;
using namespace std::chrono_literals;

// --- 1 and 2: deadline, and nothing written lost -------------------------

enum class Disposition : unsigned char { as_given, ignored, blocked };

// Set before the exec, so that they hold from the program's first instruction,
// and the program's first words, so that they are there however soon it ends.
harness::Preparation early_words(Disposition signals)
{
    return [signals]() -> const char* {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) {
            sigaddset(&set, signal);
            if (signals == Disposition::ignored && std::signal(signal, SIG_IGN) == SIG_ERR)
                return "signal";
        }
        if (signals == Disposition::blocked && sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
            return "sigprocmask";
        if (write(1, "early\n", 6) != 6 || write(2, "early\n", 6) != 6)
            return "write";
        return nullptr;
    };
}

struct DeadlineCase {
    const char* name;
    const char* sleep_seconds;  // of every process of the stand-in
    const char* children;       // that it forks
    long deadline_ms;
    Disposition signals;
    bool ended;  // by the harness, rather than to its end
};

void PrintTo(const DeadlineCase& c, std::ostream* out) { *out << c.name; }

class Deadline : public contract::Test, public testing::WithParamInterface<DeadlineCase> {};

// A short deadline against a two-second sleep, and a long one against it: the
// margins are far above any delay a loaded machine makes.
const DeadlineCase deadline_cases[] = {
    {"SleepsPastItsDeadline", "2", "0", 100, Disposition::as_given, true},
    {"SleepsAllButForever", "3600", "0", 250, Disposition::as_given, true},
    {"IgnoresEverySignalButKill", "2", "0", 100, Disposition::ignored, true},
    {"BlocksEverySignalButKill", "2", "0", 100, Disposition::blocked, true},
    {"AndItsChildrenSleepPastIt", "2", "3", 100, Disposition::ignored, true},
    {"EndsWellWithinItsDeadline", "2", "0", 10000, Disposition::as_given, false},
    {"AndItsChildrenEndWithinIt", "2", "3", 10000, Disposition::as_given, false},
};

TEST_P(Deadline, RunEndsAtTheDeadlineAskedForWithNothingWrittenLost)
{
    const auto& the = GetParam();
    const std::chrono::milliseconds deadline{the.deadline_ms};
    auto invocation = contract::stand_in("sleeper", {the.sleep_seconds, the.children}, deadline);
    invocation.prepare = early_words(the.signals);
    const auto processes = static_cast<std::size_t>(1 + std::stoi(the.children));
    auto started = harness::start(invocation);
    // Every process there before the deadline may pass, so that each is seen ended.
    contract::wait_for_group(started.pid, processes);
    const auto run = harness::collect(std::move(started));

    ASSERT_EQ(run.processes.size(), processes) << run.fault;
    // Only the early words come first; each "late" is one process's.
    EXPECT_EQ(run.out.substr(0, 6), "early\n");
    EXPECT_EQ(run.err.substr(0, 6), "early\n");
    EXPECT_EQ(run.out.size(), 6 + 5 * (the.ended ? 0 : processes)) << run.out;
    EXPECT_EQ(run.err.size(), 6 + 5 * (the.ended ? 0 : processes)) << run.err;
    if (the.ended) {
        EXPECT_NE(run.fault.find(" " + std::to_string(deadline.count()) + " ms"), std::string::npos) << run.fault;
    } else {
        EXPECT_EQ(run.fault, "");
    }
    for (const auto& process : run.processes)
        EXPECT_TRUE(the.ended ? contract::killed(process.status) : contract::exited_with(process.status, 0))
            << harness::describe_status(process.status);
    EXPECT_TRUE(contract::descendants().empty());
}

INSTANTIATE_TEST_SUITE_P(Harness, Deadline, testing::ValuesIn(deadline_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- 3: the cap ----------------------------------------------------------

struct CapCase {
    const char* name;
    const char* streams;  // "out", "err" or "both"
    std::size_t bytes;    // to each of them
    Output output;
    bool over;                     // the cap
    bool ignores_sigxfsz = false;  // so that the kernel's limit on a file's size fails its write instead
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class Cap : public contract::Test, public testing::WithParamInterface<CapCase> {};

const CapCase cap_cases[] = {
    {"StandardOutputAtTheCap", "out", capture_limit, Output::pipe, false},
    {"StandardOutputOverIt", "out", capture_limit + 1, Output::pipe, true},
    {"StandardErrorAtTheCap", "err", capture_limit, Output::pipe, false},
    {"StandardErrorOverIt", "err", capture_limit + 1, Output::pipe, true},
    {"BothStreamsAtTheCapTogether", "both", capture_limit / 2, Output::pipe, false},
    {"BothStreamsOverItTogether", "both", capture_limit / 2 + 1, Output::pipe, true},
    {"TerminalOverIt", "out", capture_limit + 1, Output::terminal, true},
    {"StandardErrorOverItBesideAFile", "err", capture_limit + 1, Output::file, true},
    {"FileAtTheCap", "out", capture_limit, Output::file, false},
    {"FileOverIt", "out", 2 * capture_limit, Output::file, true},
    // Its write past the limit fails, but the byte past the cap has reached the file, which tells it
    // from a run of the cap exactly.
    {"FileOverItIgnoringSigxfsz", "out", 2 * capture_limit, Output::file, true, true},
};

TEST_P(Cap, RunThatWritesMoreIsEndedAtOnceKeepingAtMostTheCap)
{
    const auto& the = GetParam();
    // The stand-in pauses after its flood and then exits 0: ended at the cap,
    // it was killed; left to its deadline, it would have exited.  Read back
    // after the run, a file cannot stop it.
    const bool can_be_stopped = the.over && (the.output != Output::file || std::string(the.streams) != "out");
    const char* pause = can_be_stopped ? "5" : "0";
    std::vector<std::string> arguments = {the.streams, std::to_string(the.bytes), pause};
    if (the.ignores_sigxfsz)
        arguments.emplace_back("ignore-sigxfsz");
    auto invocation = contract::stand_in("flood", arguments, 10s);
    invocation.output = the.output;
    const auto run = harness::run(invocation);

    EXPECT_EQ(run.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(run.err.find_first_not_of('e'), std::string::npos);
    ASSERT_EQ(run.processes.size(), 1U);
    const int status = run.processes[0].status;
    if (!the.over) {
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(run.out.size() + run.err.size(), capture_limit);
        EXPECT_TRUE(contract::exited_with(status, 0)) << harness::describe_status(status);
        return;
    }
    EXPECT_NE(run.fault.find(" " + std::to_string(capture_limit) + " bytes"), std::string::npos) << run.fault;
    EXPECT_LE(run.out.size() + run.err.size(), capture_limit);
    if (can_be_stopped) {
        EXPECT_TRUE(contract::killed(status)) << harness::describe_status(status);
    } else if (the.ignores_sigxfsz) {
        EXPECT_TRUE(contract::exited_with(status, 1)) << harness::describe_status(status);
    } else if (the.output == Output::file) {
        // The kernel stops the writer of a file as it passes the cap, not later.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << harness::describe_status(status);
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, Cap, testing::ValuesIn(cap_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- 7: started as a shell starts a program --------------------------------

std::uint64_t mask_of(const std::string& report, const std::string& name)
{
    std::istringstream lines(report);
    for (std::string label, hex; lines >> label >> hex;)
        if (label == name + ":")
            return std::stoull(hex, nullptr, 16);
    ADD_FAILURE() << "no " << name << " in " << report;
    return ~std::uint64_t{0};
}

std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

using HarnessSignals = contract::Test;

TEST_F(HarnessSignals, ProgramStartsWithNoSignalBlockedAndSigpipeAtItsDefault)
{
    // The caller ignores SIGPIPE and blocks these, as a test process might.
    sigset_t ours;
    sigemptyset(&ours);
    for (const int signal : {SIGPIPE, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&ours, signal);
    sigset_t before;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &ours, &before), 0);
    const auto disposition = std::signal(SIGPIPE, SIG_IGN);
    const auto run = harness::run(contract::stand_in("signals", {}, 10s));
    std::signal(SIGPIPE, disposition);
    ASSERT_EQ(sigprocmask(SIG_SETMASK, &before, nullptr), 0);

    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(mask_of(run.out, "SigBlk"), 0U) << run.out;
    EXPECT_EQ(mask_of(run.out, "SigIgn") & bit(SIGPIPE), 0U) << run.out;
}

// What the stand-in "inherited" says it started with: its descriptors, and
// its environment.
struct Inherited {
    std::map<int, std::string> descriptors;  // each open one: what it links to
    std::vector<std::string> environment;    // sorted
};

Inherited inherited_of(const harness::Run& run)
{
    Inherited got;
    std::istringstream said(run.err);
    for (std::string line; std::getline(said, line);) {
        if (line.rfind("fd ", 0) == 0) {
            std::size_t end = 0;
            const int fd = std::stoi(line.substr(3), &end);
            got.descriptors[fd] = line.substr(3 + end + 1);
        } else if (line.rfind("env ", 0) == 0) {
            got.environment.push_back(line.substr(4));
        }
    }
    std::sort(got.environment.begin(), got.environment.end());
    return got;
}

struct StartCase {
    const char* name;
    Output output;
    bool traced;
    std::string standard_output;  // how what descriptor 1 links to begins; empty: it is not open
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartedWith : public contract::Test, public testing::WithParamInterface<StartCase> {};

std::vector<StartCase> start_cases()
{
    const std::string file = harness::temporary_directory() + "/fork-demo-out.";
    return {
        {"Pipe", Output::pipe, false, "pipe:["},
        {"PacketPipe", Output::packet_pipe, false, "pipe:["},
        {"File", Output::file, false, file},
        {"Terminal", Output::terminal, false, "/dev/pts/"},
        {"DevFull", Output::dev_full, false, "/dev/full"},
        {"Closed", Output::closed, false, ""},
        {"BrokenPipe", Output::broken_pipe, false, "pipe:["},
        {"PacketSocket", Output::packet_socket, false, "socket:["},
        {"PipeTraced", Output::pipe, true, "pipe:["},
        {"TerminalTraced", Output::terminal, true, "/dev/pts/"},
    };
}

TEST_P(StartedWith, TheThreeStandardDescriptorsItsOutputAskedForAndNoneOfTheHarnesss)
{
    const auto& the = GetParam();
    auto invocation = contract::stand_in("inherited", {}, 10s);
    invocation.output = the.output;
    invocation.trace_writes = the.traced;
    // This process's standard input is a pipe while the run starts, whatever
    // CTest gave it (often /dev/null itself), so that a program that kept it
    // would show.
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(ends[0], 0), 0);
    const auto run = harness::run(invocation);
    ASSERT_EQ(dup2(saved, 0), 0);
    for (const int fd : {saved, ends[0], ends[1]})
        close(fd);
    ASSERT_EQ(run.fault, "");
    const auto got = inherited_of(run);
    std::set<int> open;
    std::transform(got.descriptors.begin(), got.descriptors.end(), std::inserter(open, open.end()),
                   [](const auto& descriptor) { return descriptor.first; });
    // Beyond the three, what this process would hand any program it starts
    // (its descriptors without FD_CLOEXEC, as ctest's log), as a shell hands
    // on its own; none of the harness's.
    std::set<int> expected = the.standard_output.empty() ? std::set<int>{0, 2} : std::set<int>{0, 1, 2};
    for (const int fd : open_descriptors::now())
        if (fd > 2 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            expected.insert(fd);
    EXPECT_EQ(open, expected) << run.err;
    auto target = [&](int fd) { return got.descriptors.count(fd) == 1 ? got.descriptors.at(fd) : std::string(); };
    EXPECT_EQ(target(0), "/dev/null");
    EXPECT_EQ(target(1).rfind(the.standard_output, 0), 0U) << target(1);
    EXPECT_EQ(target(2).rfind("pipe:[", 0), 0U) << target(2);
}

INSTANTIATE_TEST_SUITE_P(Harness, StartedWith, testing::ValuesIn(start_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

using HarnessEnvironment = contract::Test;

// Each variable asked for replaces the caller's of its own name, and no
// other: not one whose name it begins, nor one whose name begins it.
TEST_F(HarnessEnvironment, IsTheCallersWithEachVariableAskedForInPlaceOfItsOwn)
{
    ASSERT_EQ(setenv("FORK_DEMO_CALLER_A", "a", 1), 0);
    ASSERT_EQ(setenv("FORK_DEMO_CALLER_AB", "ab", 1), 0);
    auto invocation = contract::stand_in("inherited", {}, 10s);
    invocation.environment = {"FORK_DEMO_CALLER_A=asked", "FORK_DEMO_CALLER_ABC=added"};
    std::vector<std::string> expected = invocation.environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string(*variable).rfind("FORK_DEMO_CALLER_A=", 0) != 0)
            expected.emplace_back(*variable);
    std::sort(expected.begin(), expected.end());
    const auto run = harness::run(invocation);
    unsetenv("FORK_DEMO_CALLER_A");
    unsetenv("FORK_DEMO_CALLER_AB");
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(inherited_of(run).environment, expected);
}

// --- 8: packets ------------------------------------------------------------

struct PacketCase {
    const char* name;
    std::vector<std::size_t> sizes;
    // Whether every write is made before the harness reads any: so that
    // writes that could merge are there together, for certain.  A pipe holds
    // two packets even when the user is short of pipe buffers.
    bool all_made_first;
};

void PrintTo(const PacketCase& c, std::ostream* out) { *out << c.name; }

class Packets : public contract::Test, public testing::WithParamInterface<PacketCase> {};

std::vector<PacketCase> packet_cases()
{
    std::vector<std::size_t> many;
    const std::size_t sizes[] = {1, 7, 64, 511, 512, 1000, 2048, PIPE_BUF - 1, PIPE_BUF};
    constexpr std::size_t writes = 300;
    many.reserve(writes);
    for (std::size_t i = 0; i < writes; ++i)
        many.push_back(sizes[i % std::size(sizes)]);
    return {
        {"TwoSingleBytes", {1, 1}, true},
        {"AByteAndAllButOneOfAPipeBuf", {1, PIPE_BUF - 1}, true},
        {"TwoHalvesOfAPipeBuf", {PIPE_BUF / 2, PIPE_BUF / 2}, true},
        {"TwoWholePipeBufs", {PIPE_BUF, PIPE_BUF}, true},
        {"ManyOfEverySizeQuickly", many, false},
    };
}

TEST_P(Packets, EachWriteArrivesOnItsOwn)
{
    const auto& the = GetParam();
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
    std::string all;
    for (std::size_t i = 0; i < the.sizes.size(); ++i) {
        arguments.push_back(std::to_string(the.sizes[i]));
        expected.emplace_back(the.sizes[i], static_cast<char>('a' + i % 26));
        all += expected.back();
    }
    auto invocation = contract::stand_in("packets", arguments, 10s);
    invocation.output = Output::packet_pipe;
    auto started = harness::start(invocation);
    if (the.all_made_first)
        contract::wait_until_exited(started.pid);
    const auto run = harness::collect(std::move(started));

    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.out, all);
    EXPECT_EQ(run.writes, expected);
}

INSTANTIATE_TEST_SUITE_P(Harness, Packets, testing::ValuesIn(packet_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// --- asked of the caller: no other thread open to SIGCHLD -------------------

struct ThreadCase {
    const char* name;
    bool sigchld_blocked;  // in the thread that exists before the first run: else the run is refused
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class OtherThreads : public contract::Test, public testing::WithParamInterface<ThreadCase> {};

// What a fresh caller, forked from the test, saw: its first run with another
// thread in being, then a run once that thread has ended.
std::string first_runs_beside_a_thread(bool sigchld_blocked)
{
    std::string seen;
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    // Whatever an earlier case of this test process set, the thread takes
    // the mask the case asks for.
    pthread_sigmask(sigchld_blocked ? SIG_BLOCK : SIG_UNBLOCK, &chld, nullptr);
    std::atomic<bool> done{false};
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return "failed: pipe2";
    std::thread other([&] {
        // Told once it runs its own code, with the mask it was made with: the
        // C library starts a thread with every signal blocked for a moment.
        const pid_t self = gettid();
        (void)!write(channel[1], &self, sizeof self);
        while (!done)
            std::this_thread::sleep_for(1ms);
    });
    pid_t id = 0;
    (void)!read(channel[0], &id, sizeof id);
    const std::string tid = std::to_string(id);
    const auto invocation = contract::stand_in("exits", {"children-first", "0"}, 10s);
    try {
        seen = "ran: " + harness::describe_status(harness::run(invocation).processes.at(0).status);
    } catch (const std::system_error& error) {
        seen = "refused: " + std::string(error.what());
    }
    if (const auto at = seen.find(tid); at != std::string::npos)
        seen.replace(at, tid.size(), "<tid>");
    done = true;
    other.join();
    // Joined, a thread is still listed for the moment it takes to go.
    while (std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}) > 1)
        std::this_thread::sleep_for(1ms);
    seen += "; then ran: " + harness::describe_status(harness::run(invocation).processes.at(0).status);
    return seen;
}

TEST_P(OtherThreads, FirstRunIsRefusedWhileAnotherThreadLeavesSigchldOpen)
{
    const auto seen =
        contract::reported_by_a_fresh_caller([] { return first_runs_beside_a_thread(GetParam().sigchld_blocked); });
    const std::string then = "; then ran: exit 0";
    if (!GetParam().sigchld_blocked)
        EXPECT_EQ(seen, "refused: thread <tid> leaves SIGCHLD unblocked, which would take the runs' ends from the "
                        "harness: start other threads after the first run, or with SIGCHLD blocked: " +
                            std::string(std::strerror(EDEADLK)) + then);
    else
        EXPECT_EQ(seen, "ran: exit 0" + then);
}

const ThreadCase thread_cases[] = {
    {"SigchldOpenIsRefusedNamingTheThread", false},
    {"SigchldBlockedIsServed", true},
};

INSTANTIATE_TEST_SUITE_P(Harness, OtherThreads, testing::ValuesIn(thread_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- asked of the caller: nothing; given descriptors 0 to 2 -----------------

struct DescriptorsCase {
    const char* name;
    std::vector<int> closed;  // in the caller, before its first run
};

void PrintTo(const DescriptorsCase& c, std::ostream* out) { *out << c.name; }

class StandardDescriptors : public contract::Test, public testing::WithParamInterface<DescriptorsCase> {};

// What a caller started without some of 0, 1 and 2 sees of a run that writes
// on both streams, and where its own 0, 1 and 2 lead afterwards.
TEST_P(StandardDescriptors, ACallerStartedWithoutThemHasThemOpenAfterItsFirstRunAndLosesNothing)
{
    const auto seen = contract::reported_by_a_fresh_caller([] {
        for (const int fd : GetParam().closed)
            close(fd);
        const auto run = harness::run(contract::stand_in("sleeper", {"0", "0"}, 10s));
        std::string report = "out " + run.out + "err " + run.err;
        for (const int fd : {0, 1, 2})
            report += std::to_string(fd) + " " +
                      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() + "\n";
        return report;
    });
    std::string expected = "out late\nerr late\n";
    for (const int fd : {0, 1, 2}) {
        const auto& closed = GetParam().closed;
        const bool reopened = std::find(closed.begin(), closed.end(), fd) != closed.end();
        expected +=
            std::to_string(fd) + " " +
            (reopened ? "/dev/null" : std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string()) +
            "\n";
    }
    EXPECT_EQ(seen, expected);
}

std::vector<DescriptorsCase> descriptors_cases()
{
    return {
        {"StandardErrorClosed", {2}},
        {"AllThreeClosed", {0, 1, 2}},
    };
}

INSTANTIATE_TEST_SUITE_P(Harness, StandardDescriptors, testing::ValuesIn(descriptors_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
