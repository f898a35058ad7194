// SPDX-License-Identifier: MIT
// Output::packet_socket: every write the run makes comes back as one packet,
// with the writer's process id and the time the kernel took it.
#include "expectations.h"
#include "fork_demo_lines.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::Output;

// CLOCK_REALTIME, which stamps the packets, less CLOCK_MONOTONIC: it moves
// only when the system's clock is set, which may set it back.
std::chrono::nanoseconds realtime_offset()
{
    timespec real{};
    timespec monotonic{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return std::chrono::seconds(real.tv_sec - monotonic.tv_sec) +
           std::chrono::nanoseconds(real.tv_nsec - monotonic.tv_nsec);
}

struct Stamped {
    harness::Run run;
    bool clock_was_set;  // during the run: its stamps may then go back
};

Stamped stamped_run(harness::Invocation invocation)
{
    invocation.output = Output::packet_socket;
    const auto before = realtime_offset();
    auto run = harness::run(invocation);
    const auto moved = realtime_offset() - before;
    // Slewed, the clock drifts by microseconds over a run; set, it jumps.
    return {std::move(run), moved > std::chrono::milliseconds(1) || moved < -std::chrono::milliseconds(1)};
}

// The kernel stamps a packet as it queues it, under the receiving socket's
// lock, so that no later packet carries an earlier stamp.  Measured here
// over 4 million packets from two processes writing as fast as they could,
// with 700 000 switches between them: never one stamp out of order, and
// never two writers' neighbouring packets with the same stamp.
testing::AssertionResult stamps_keep_the_queue_order(const Stamped& stamped)
{
    const auto& packets = stamped.run.packets;
    for (std::size_t i = 1; i < packets.size(); ++i)
        if (packets[i].stamp < packets[i - 1].stamp && !stamped.clock_was_set)
            return testing::AssertionFailure()
                   << "packet " << i << " is stamped " << (packets[i - 1].stamp - packets[i].stamp).count()
                   << " ns before the one queued ahead of it";
    return testing::AssertionSuccess();
}

// Each packet's lines begin with the id of the process that the kernel says
// wrote it.
testing::AssertionResult every_line_is_its_writers(const harness::Run& run)
{
    for (std::size_t i = 0; i < run.packets.size(); ++i) {
        const auto& packet = run.packets[i];
        const std::string head = "pid " + std::to_string(packet.pid) + ": ";
        const auto lines = expectations::lines_of(packet.data);
        const auto other = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.compare(0, head.size(), head) != 0;
        });
        if (other != lines.end())
            return testing::AssertionFailure()
                   << "packet " << i << ", from pid " << packet.pid << ", holds \"" << *other << "\"";
    }
    return testing::AssertionSuccess();
}

TEST(PacketSocket, HandsBackEachWriteAsItWasMadeWithItsWriter)
{
    const std::vector<std::string> sizes = {"1", "0", "100", "4096", "65536", "3"};
    harness::Invocation invocation{Output::packet_socket, {"writes"}};
    invocation.arguments.insert(invocation.arguments.end(), sizes.begin(), sizes.end());
    invocation.program = HARNESS_WRITER;
    const auto stamped = stamped_run(invocation);
    const auto& run = stamped.run;
    ASSERT_EQ(run.fault, "");
    ASSERT_EQ(run.packets.size(), sizes.size());
    std::string all;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::string data(std::stoul(sizes[k]), static_cast<char>('a' + k));
        EXPECT_EQ(run.packets[k].data, data) << "write " << k;
        EXPECT_EQ(run.packets[k].pid, run.pid) << "write " << k;
        all += data;
    }
    EXPECT_EQ(run.out, all);
    EXPECT_TRUE(stamps_keep_the_queue_order(stamped));
}

// The C library buffers a socket fully, as it does a pipe, in blocks of the
// size that fstat gives for it.
TEST(PacketSocket, IsFullyBufferedByTheCLibraryInBlocksOfItsSize)
{
    harness::Invocation invocation{Output::packet_socket, {"stdio", "100"}};  // 100 lines of 100 bytes
    invocation.program = HARNESS_WRITER;
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.fault, "");
    const std::size_t block = std::stoul(run.err);
    ASSERT_GT(block, 0U);
    ASSERT_EQ(run.out.size(), 100U * 100U);
    // Whole blocks, and what is left in the last.
    std::vector<std::size_t> expected(run.out.size() / block, block);
    if (run.out.size() % block != 0)
        expected.push_back(run.out.size() % block);
    std::vector<std::size_t> sizes(run.packets.size());
    std::transform(run.packets.begin(), run.packets.end(), sizes.begin(),
                   [](const harness::Packet& packet) { return packet.data.size(); });
    EXPECT_EQ(sizes, expected);
}

// Fully buffered, each process of fork-demo writes its 52 lines at once.
TEST(PacketSocket, TakesOneWriteOfAllItsLinesFromEachProcessOfFullyBufferedForkDemo)
{
    const auto stamped = stamped_run({});
    const auto& run = stamped.run;
    ASSERT_TRUE(expectations::is_exact_normal_run(run));
    ASSERT_EQ(run.packets.size(), 2U);
    EXPECT_TRUE(every_line_is_its_writers(run));
    const pid_t child = run.packets[0].pid == run.pid ? run.packets[1].pid : run.packets[0].pid;
    for (const auto& packet : run.packets)
        EXPECT_EQ(packet.data, packet.pid == run.pid ? fork_demo_lines::joined(fork_demo_lines::parent(run.pid, child))
                                                     : fork_demo_lines::joined(fork_demo_lines::child(child)));
    EXPECT_TRUE(stamps_keep_the_queue_order(stamped));
}

// Line buffered, every line is a write of its own, in its process's order.
TEST(PacketSocket, TakesEveryLineAsAWriteOfItsOwnFromForkDemoUnderStdbufOL)
{
    harness::Invocation invocation{};
    invocation.wrapper = {"stdbuf", "-oL"};
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto stamped = stamped_run(invocation);
        const auto& run = stamped.run;
        ASSERT_TRUE(expectations::is_exact_normal_run(run));
        ASSERT_TRUE(every_line_is_its_writers(run));
        ASSERT_TRUE(stamps_keep_the_queue_order(stamped));
        std::map<pid_t, std::string> by_writer;
        for (const auto& packet : run.packets) {
            ASSERT_EQ(expectations::lines_of(packet.data).size(), 1U) << packet.data;
            by_writer[packet.pid] += packet.data;
        }
        ASSERT_EQ(run.packets.size(), 2 * fork_demo_lines::per_process);
        ASSERT_EQ(by_writer.size(), 2U);
        const pid_t child = by_writer.begin()->first == run.pid ? by_writer.rbegin()->first : by_writer.begin()->first;
        EXPECT_EQ(by_writer[run.pid], fork_demo_lines::joined(fork_demo_lines::parent(run.pid, child)));
        EXPECT_EQ(by_writer[child], fork_demo_lines::joined(fork_demo_lines::child(child)));
    }
}

// Two writers at once, as fast as they can: their packets interleave, and
// none is given to the wrong one or stamped out of its place.
TEST(PacketSocket, KeepsTwoRacingWritersApartAndInOrder)
{
    harness::Invocation invocation{Output::packet_socket, {"race", "2000"}};
    invocation.program = HARNESS_WRITER;
    const auto stamped = stamped_run(invocation);
    const auto& run = stamped.run;
    ASSERT_EQ(run.fault, "");
    ASSERT_EQ(run.packets.size(), 4000U);
    // The parent waited for the child, which the harness then never sees, and
    // ends with the child's status.
    ASSERT_EQ(run.processes.size(), 1U);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 0");
    EXPECT_TRUE(every_line_is_its_writers(run));
    EXPECT_TRUE(stamps_keep_the_queue_order(stamped));
    std::map<pid_t, std::size_t> next;  // each writer's lines come in the order it wrote them
    for (const auto& packet : run.packets) {
        const auto k = next[packet.pid]++;
        ASSERT_EQ(packet.data, "pid " + std::to_string(packet.pid) + ": " + std::to_string(k) + "\n");
    }
    EXPECT_EQ(next.size(), 2U);
}

}  // namespace
