// SPDX-License-Identifier: MIT
// A start() that fails throws an error the caller can catch, naming what
// failed, and leaves nothing open behind it; where temporary files go.
#include "harness.h"
#include "open_descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

using harness::Output;

constexpr Output every_output[] = {Output::pipe,     Output::packet_pipe, Output::file,        Output::terminal,
                                   Output::dev_full, Output::closed,      Output::broken_pipe, Output::packet_socket};

// Sets an environment variable for as long as it lives.
class Setting {
  public:
    Setting(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;
    ~Setting()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

struct Unstartable {
    const char* name;
    const char* program;  // the program to start
    std::vector<std::string> wrapper;
    const char* failure;  // in what() of the error
    int error;
};

void PrintTo(const Unstartable& c, std::ostream* out) { *out << c.name; }

class FailedStart : public testing::TestWithParam<std::tuple<Unstartable, Output>> {};

TEST_P(FailedStart, ThrowsTheStepAndReasonAndLeavesNoDescriptorOpen)
{
    const auto& [c, output] = GetParam();
    harness::Invocation invocation{output};
    invocation.program = c.program;
    invocation.wrapper = c.wrapper;
    harness::run(harness::Invocation{output});  // whatever the harness keeps for good is open by now
    const auto before = open_descriptors::now();
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            harness::start(invocation);
            ADD_FAILURE() << "started " << c.program;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.failure), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(open_descriptors::now(), before) << "descriptors left open after three failed starts";
}

INSTANTIATE_TEST_SUITE_P(
    OnEveryOutput, FailedStart,
    testing::Combine(
        testing::Values(Unstartable{"MissingProgram", "/nonexistent/fork-demo", {}, "/nonexistent/fork-demo", ENOENT},
                        Unstartable{"ProgramInAFile", "/dev/null/fork-demo", {}, "/dev/null/fork-demo", ENOTDIR},
                        Unstartable{"WrapperNotOnPath",
                                    "/bin/true",
                                    {"fork-demo-no-such-wrapper"},
                                    "fork-demo-no-such-wrapper is not on PATH",
                                    ENOENT}),
        testing::ValuesIn(every_output)),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).name) + "_" + harness::name(std::get<1>(test.param));
    });

// Only a file run needs a temporary file; without a folder for it, start()
// says so in an error that names the folder, and every other kind still runs.
TEST(TemporaryFolderMissing, FailsAFileRunWithAnErrorNamingItAndNoOtherRun)
{
    const Setting tmpdir("TMPDIR", "/nonexistent");
    for (const Output output : every_output) {
        const auto before = open_descriptors::now();
        if (output != Output::file) {
            const auto run = harness::run(harness::Invocation{output});
            EXPECT_EQ(run.setup_error, "") << harness::name(output);
            continue;
        }
        try {
            harness::run(harness::Invocation{output});
            ADD_FAILURE() << "a file run started without a folder for its file";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), ENOENT) << error.what();
            EXPECT_NE(std::string(error.what()).find("mkostemp(/nonexistent/"), std::string::npos) << error.what();
        }
        EXPECT_EQ(open_descriptors::now(), before);
    }
}

struct TemporaryDirectoryCase {
    const char* name;
    const char* tmpdir;  // nullptr: not set
    const char* expected;
};

void PrintTo(const TemporaryDirectoryCase& c, std::ostream* out) { *out << c.name; }

class TemporaryDirectory : public testing::TestWithParam<TemporaryDirectoryCase> {};

TEST_P(TemporaryDirectory, IsTmpdirWhenSetElseTmp)
{
    const auto& c = GetParam();
    const Setting tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(harness::temporary_directory(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FromTheEnvironment, TemporaryDirectory,
                         testing::Values(TemporaryDirectoryCase{"Set", "/var/tmp/x", "/var/tmp/x"},
                                         TemporaryDirectoryCase{"Empty", "", "/tmp"},
                                         TemporaryDirectoryCase{"Unset", nullptr, "/tmp"}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
