// SPDX-License-Identifier: MIT
// The cores split-picture may use, as its main.cpp states: those that the
// affinity mask allows, named in its heading; each run pinned to the ones it
// names; and two CPUs refused where it may use one.
#include "support.h"

#include "record.h"

#include <sched.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using testing::HasSubstr;

// The CPUs the test process may use, in order.
std::vector<std::size_t> cpus_of_this_process()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<std::size_t> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
    return cpus;
}

class SplitPictureUnderAnAffinityMask : public testing::TestWithParam<int> {};

// The cores it names are those it may run on, as an affinity mask (taskset,
// a container's cpuset) allows, not all that the machine has online; and it
// pins a series to the first of them, and one to the first two where it has
// two.
TEST_P(SplitPictureUnderAnAffinityMask, NamesTheCoresItMayUseAndPinsToThem)
{
    const int wanted = GetParam();
    const auto cpus = cpus_of_this_process();
    if (static_cast<int>(cpus.size()) < wanted)
        GTEST_SKIP() << "this process may use only " << cpus.size() << " CPUs";
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {},
                               Output::pipe, [cpus, wanted]() -> const char* {
                                   cpu_set_t mask;
                                   CPU_ZERO(&mask);
                                   for (std::size_t i = 0; i < static_cast<std::size_t>(wanted); ++i)
                                       CPU_SET(cpus[i], &mask);
                                   return sched_setaffinity(0, sizeof mask, &mask) == 0 ? nullptr : "sched_setaffinity";
                               });
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_THAT(read_picture(picture).words,
                HasSubstr("; " + std::to_string(wanted) + (wanted == 1 ? " core, Linux " : " cores, Linux ")));
    std::vector<std::string> pinned;
    for (const auto& series : picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs"))
        if (!series.cpus.empty())
            pinned.push_back(series.cpus);
    std::vector<std::string> expected = {std::to_string(cpus[0])};
    if (wanted > 1)
        expected.push_back(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
    EXPECT_EQ(pinned, expected);
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoCpus, SplitPictureUnderAnAffinityMask, testing::Values(1, 2));

// "0-3,5" as {0, 1, 2, 3, 5}.
std::vector<std::size_t> cpus_in(const std::string& list)
{
    std::vector<std::size_t> cpus;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        const auto dash = part.find('-');
        const std::size_t first = std::stoul(part.substr(0, dash));
        const std::size_t last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
        for (std::size_t cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

// What each process of the stand-in's runs found it could run on: its
// Cpus_allowed_list, read by itself, by pid.
std::map<std::string, std::vector<std::size_t>> cpus_each_ran_on(const std::string& path)
{
    std::map<std::string, std::vector<std::size_t>> found;
    std::istringstream lines(slurp(path));
    for (std::string pid, list; lines >> pid >> list;)
        found[pid] = cpus_in(list);
    return found;
}

// The pinned runs ran where the record says, as each process of each run
// found for itself, the child as well as the parent: on one CPU, the first
// it may use, and on two, the first two; the others on all it may use.
TEST(SplitPicture, PinsItsRunsToTheCpusItNames)
{
    const auto cpus = cpus_of_this_process();
    ASSERT_FALSE(cpus.empty());
    Scratch scratch;
    const std::string found = scratch.path + "/cpus";
    const auto tool =
        run_tool({"--runs", "2", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN},
                 {"STAND_IN_CPUS=" + found});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const auto ran_on = cpus_each_ran_on(found);
    const auto record = picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs");
    std::vector<std::string> pinned;
    for (const auto& series : record) {
        SCOPED_TRACE(picture::series_label(series));
        if (!series.cpus.empty())
            pinned.push_back(series.cpus);
        const auto expected = series.cpus.empty() ? cpus : cpus_in(series.cpus);
        for (const auto& run : series.runs)
            for (const pid_t pid : {run.parent, run.child}) {
                ASSERT_EQ(ran_on.count(std::to_string(pid)), 1U) << "pid " << pid << " did not say where it ran";
                EXPECT_EQ(ran_on.at(std::to_string(pid)), expected) << "pid " << pid << " of run " << run.number;
            }
    }
    std::vector<std::string> expected = {std::to_string(cpus[0])};
    if (cpus.size() > 1)
        expected.push_back(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
    EXPECT_EQ(pinned, expected);
}

// Allowed one CPU, it says once that it cannot pin to two, on standard error
// and in the picture, and draws the rest.
TEST(SplitPicture, AllowedOneCpuItSaysItRunsNothingOnTwo)
{
    const auto cpus = cpus_of_this_process();
    ASSERT_FALSE(cpus.empty());
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    const std::size_t only = cpus.back();
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {},
                               Output::pipe, [only]() -> const char* {
                                   cpu_set_t mask;
                                   CPU_ZERO(&mask);
                                   CPU_SET(only, &mask);
                                   return sched_setaffinity(0, sizeof mask, &mask) == 0 ? nullptr : "sched_setaffinity";
                               });
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const std::string said = "it may use only CPU " + std::to_string(only) + ", so it runs nothing pinned to two CPUs";
    EXPECT_EQ(tool.err, "split-picture: " + said + "\n");
    const Drawn drawn = read_pictures(lesson_paths(picture));
    EXPECT_THAT(lowered_and_flat(drawn.words), HasSubstr(lowered_and_flat(said)));
    const auto record = picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs");
    EXPECT_EQ(record.back().cpus, std::to_string(only));
    EXPECT_THAT(drawn.columns, testing::SizeIs(2)) << "the strips not pinned and those on one CPU";
}

}  // namespace
