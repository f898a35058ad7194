// SPDX-License-Identifier: MIT
// A start() that fails throws an error the caller can catch, naming what
// failed, and leaves nothing open behind it; where temporary files go, and
// that none stays; how a command is found on PATH.
#include "harness.h"
#include "open_descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// A folder of its own under /tmp, removed with what is in it.
struct Folder {
    std::string path = [] {
        std::string name = "/tmp/harness-test.XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        return name;
    }();
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { std::filesystem::remove_all(path); }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        std::transform(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator(),
                       std::back_inserter(names), [](const auto& entry) { return entry.path().filename().string(); });
        return names;
    }
};

TEST(TemporaryFiles, NoneOfARunIsLeftOnceItHasEnded)
{
    const Folder folder;
    const Setting tmpdir("TMPDIR", folder.path.c_str());
    for (const Output output : every_output) {
        const auto run = harness::run(harness::Invocation{output});
        EXPECT_EQ(run.setup_error, "") << harness::name(output);
        EXPECT_EQ(folder.listing(), std::vector<std::string>{}) << "after a run on " << harness::name(output);
    }
}

struct Lookup {
    const char* name;
    const char* path;     // PATH, with D for the folder that holds "tool" and "plain"; nullptr: unset
    const char* command;  // with D, as in `path`
    const char* found;    // with D, as in `path`; "": nowhere
};

void PrintTo(const Lookup& c, std::ostream* out) { *out << c.name; }

class FindOnPath : public testing::TestWithParam<Lookup> {};

// As a shell finds a command: each of PATH's folders in turn, an empty one
// the current folder, only a file that may be run; a name with a slash as it
// stands; without PATH, /usr/bin and /bin.
TEST_P(FindOnPath, FindsACommandAsAShellWould)
{
    const auto& c = GetParam();
    const Folder folder;
    const auto with_folder = [&](const char* text) {
        std::string result(text);
        for (auto at = result.find('D'); at != std::string::npos; at = result.find('D', at + folder.path.size()))
            result.replace(at, 1, folder.path);
        return result;
    };
    std::ofstream(folder.path + "/tool") << "#!/bin/sh\n";
    std::ofstream(folder.path + "/plain") << "#!/bin/sh\n";
    std::filesystem::permissions(folder.path + "/tool", std::filesystem::perms::owner_all);
    const auto path = c.path != nullptr ? std::optional<std::string>(with_folder(c.path)) : std::nullopt;
    const Setting setting("PATH", path ? path->c_str() : nullptr);
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    const auto found = harness::find_on_path(with_folder(c.command));
    std::filesystem::current_path(was);
    EXPECT_EQ(found, with_folder(c.found));
}

INSTANTIATE_TEST_SUITE_P(FromTheEnvironment, FindOnPath,
                         testing::Values(Lookup{"InALaterFolder", "/nonexistent:D", "tool", "D/tool"},
                                         Lookup{"InTheFirstFolderThatHasIt", "D:/usr/bin", "tool", "D/tool"},
                                         Lookup{"NotAFileThatMayBeRun", "D", "plain", ""},
                                         Lookup{"NowhereOnPath", "/nonexistent", "tool", ""},
                                         Lookup{"AnEmptyFolderIsTheCurrentOne", "/nonexistent:", "tool", "./tool"},
                                         Lookup{"AnEmptyFirstFolderToo", ":/nonexistent", "tool", "./tool"},
                                         Lookup{"WithASlashAsItStands", "/nonexistent", "D/tool", "D/tool"},
                                         Lookup{"WithASlashThatMayNotBeRun", "D", "D/plain", ""},
                                         Lookup{"WithoutPathInUsrBin", nullptr, "env", "/usr/bin/env"}),
                         [](const auto& test) { return test.param.name; });

// What a failure message shows of a run's output: up to 4 KiB whole, and of
// more, the first and last 2 KiB with the count of the bytes between.
TEST(Excerpt, KeepsATextOfUpTo4KiBWholeAndOfALongerOneItsHeadAndTail)
{
    const std::size_t whole[] = {0, 4095, 4096};
    for (const std::size_t size : whole) {
        const std::string text(size, 'x');
        EXPECT_EQ(harness::excerpt(text), text) << size << " bytes";
    }
    const std::size_t left_out[] = {1, 5000};
    for (const std::size_t between : left_out) {
        std::string text(2048, 'h');
        text.append(between, 'b').append(2048, 't');
        std::string shown(2048, 'h');
        shown.append("\n[... ").append(std::to_string(between)).append(" bytes left out ...]\n").append(2048, 't');
        EXPECT_EQ(harness::excerpt(text), shown);
    }
}

}  // namespace
