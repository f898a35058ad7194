// SPDX-License-Identifier: MIT
#include "interruption.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace picture {

namespace {

// Turns a stop signal into an exception raised at a point the program chooses. The handler only
// records the number; stop_if_interrupted() throws it from ordinary code, so destructors run
// during unwinding, and end_by() then ends the process by that same signal.
volatile std::sig_atomic_t caught = 0;

extern "C" void note_signal(int number) { caught = number; }

}  // namespace

Interrupted::Interrupted(int number) : std::runtime_error("stopped by signal " + std::to_string(number)), signal(number)
{
}

void stop_between_runs_on_signals()
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        // With no SA_RESTART flag, a blocking read can return EINTR.
        struct sigaction action = {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

void stop_if_interrupted()
{
    // The number is not reset, so every later call throws too.
    if (caught != 0)
        throw Interrupted(caught);
}

void end_by(int signal)
{
    struct sigaction action = {};
    // The default action must be back before raise(), or note_signal() would just record the
    // number again.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    std::raise(signal);
    // A signal that the process inherited blocked stays pending, and raise() returns.
    // cppcheck-suppress unreachableCode
    std::_Exit(128 + signal);
}

}  // namespace picture
