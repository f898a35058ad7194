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
// - Before it ends, it kills and reaps the main thread's children, one by
//   one, the orphans of their runs too as they come to it (a subreaper);
//   a case that ends in time is not touched, nor is what runs after it.
// - The deadline is a SIGALRM: a case that sets its own alarm, or blocks
//   SIGALRM, has no deadline of this kind.
#include "case_deadline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set before the alarm is armed, read by the handler alone.
pid_t test_process = 0;
char children[64];  // "/proc/<pid>/task/<pid>/children": the main thread's
char message[512];

// Runs wherever the case hung: system calls only.
void end_everything_and_fail(int)
{
    (void)!write(2, message, std::strlen(message));
    // A case's own fork that armed an alarm has this handler too, and none of
    // the test's children to end.  One child a round, the first listed, until
    // none is left, the orphans of their runs included.
    for (char list[16]; getpid() == test_process;) {
        const int fd = open(children, O_RDONLY | O_CLOEXEC);
        const ssize_t length = read(fd, list, sizeof list);
        close(fd);
        if (length <= 0)
            break;
        // Each child's id is followed by a blank, and the first fits.
        pid_t pid = 0;
        for (const char* digit = list; *digit != ' '; ++digit)
            pid = pid * 10 + (*digit - '0');
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, __WALL);
    }
    _exit(1);
}

class CaseDeadline : public testing::EmptyTestEventListener {
  public:
    explicit CaseDeadline(unsigned seconds) : seconds_(seconds) {}

    void OnTestStart(const testing::TestInfo& test) override
    {
        std::snprintf(message, sizeof message, "%s.%s did not end within %u s: every process of the test is killed\n",
                      test.test_suite_name(), test.name(), seconds_);
        alarm(seconds_);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        alarm(0);  // the deadline was the case's alone
    }

  private:
    unsigned seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* given = std::getenv("FORK_DEMO_CASE_SECONDS");
    const unsigned seconds =
        given == nullptr ? case_deadline::seconds * TIMEOUT_SCALE : static_cast<unsigned>(std::stoul(given));
    test_process = getpid();
    std::snprintf(children, sizeof children, "/proc/%d/task/%d/children", static_cast<int>(test_process),
                  static_cast<int>(test_process));
    struct sigaction give_up = {};
    give_up.sa_handler = end_everything_and_fail;
    sigaction(SIGALRM, &give_up, nullptr);
    testing::UnitTest::GetInstance()->listeners().Append(new CaseDeadline(seconds));
    return RUN_ALL_TESTS();
}
