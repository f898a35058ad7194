// SPDX-License-Identifier: MIT
// Every test binary's main: GoogleTest's, with a deadline on each case.  A case
// that hangs, in the harness or in code of its own, fails at its deadline, not
// at CTest's far later time-out, and takes every child of the test process
// with it:
// - A case still going case_deadline::seconds after it began, times the
//   FORK_DEMO_TIMEOUT_SCALE the build was configured with (or as many
//   seconds as FORK_DEMO_CASE_SECONDS gives, for the deadline's own test),
//   ends the test process with status 1 and, on standard error,
//   "<Suite>.<Case> did not end within <N> s: every process of the test is
//   killed".
// - Before it ends, it kills and reaps the main thread's children, round
//   after round, as the orphans of their runs come to a subreaper; a case
//   that ends in time is not touched.
// - The deadline is a SIGALRM: a case that sets its own alarm, or blocks
//   SIGALRM, has no deadline of this kind.
#include "case_deadline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Set before the alarm is armed, read by the handler alone.
char message[512];
std::size_t message_length = 0;

// "/proc/<pid>/task/<pid>/children": the main thread's children, of whichever
// process the handler runs in (a case's own fork has it too).
void children_of_main_thread(char (&path)[64])
{
    char digits[16];
    std::size_t count = 0;
    for (auto pid = static_cast<unsigned long>(getpid()); count == 0 || pid != 0; pid /= 10)
        digits[count++] = static_cast<char>('0' + pid % 10);
    std::size_t at = 0;
    const auto put = [&](const char* text) {
        while (*text != '\0')
            path[at++] = *text++;
    };
    const auto put_pid = [&] {
        for (std::size_t i = count; i > 0; --i)
            path[at++] = digits[i - 1];
    };
    put("/proc/");
    put_pid();
    put("/task/");
    put_pid();
    put("/children");
    path[at] = '\0';
}

// Runs where the case hung, which may be anywhere: system calls only.
void end_everything_and_fail(int)
{
    (void)!write(2, message, message_length);
    char children[64];
    children_of_main_thread(children);
    for (int round = 0; round < 100; ++round) {
        const int fd = open(children, O_RDONLY | O_CLOEXEC);
        char list[4096];
        const ssize_t length = fd >= 0 ? read(fd, list, sizeof list) : -1;
        if (fd >= 0)
            close(fd);
        if (length <= 0)
            break;
        pid_t pid = 0;
        for (ssize_t i = 0; i <= length; ++i) {
            if (i < length && list[i] >= '0' && list[i] <= '9') {
                pid = pid * 10 + (list[i] - '0');
            } else if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, __WALL);
                pid = 0;
            }
        }
    }
    _exit(1);
}

class CaseDeadline : public testing::EmptyTestEventListener {
  public:
    explicit CaseDeadline(unsigned seconds) : seconds_(seconds) {}

    void OnTestStart(const testing::TestInfo& test) override
    {
        const int length = std::snprintf(message, sizeof message,
                                         "%s.%s did not end within %u s: every process of the test is killed\n",
                                         test.test_suite_name(), test.name(), seconds_);
        message_length = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof message - 1);
        alarm(seconds_);
    }

    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }

  private:
    unsigned seconds_;
};

unsigned deadline_seconds()
{
    const char* given = std::getenv("FORK_DEMO_CASE_SECONDS");
    if (given == nullptr)
        return case_deadline::seconds * TIMEOUT_SCALE;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(given, &end, 10);
    if (*given < '1' || *given > '9' || *end != '\0' || seconds > 86400) {
        std::fprintf(stderr, "FORK_DEMO_CASE_SECONDS must be a whole number of seconds from 1 to 86400, not '%s'\n",
                     given);
        std::exit(2);
    }
    return static_cast<unsigned>(seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const unsigned seconds = deadline_seconds();
    struct sigaction give_up = {};
    give_up.sa_handler = end_everything_and_fail;
    if (sigaction(SIGALRM, &give_up, nullptr) != 0) {
        std::perror("sigaction(SIGALRM)");
        return 2;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new CaseDeadline(seconds));
    return RUN_ALL_TESTS();
}
