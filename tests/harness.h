// Runs the built fork-demo for real and collects everything it leaves behind:
// every byte of both streams and the wait status of every process of the run,
// including the child that fork-demo never waits for.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// Where the program's standard output goes.
enum class Output {
    pipe,         // a pipe in packet mode, so each write the program makes arrives on its own
    file,         // a regular file, read back once every process has ended
    terminal,     // the slave side of a pseudo-terminal, so the stream is line buffered
    dev_full,     // /dev/full: every write fails with ENOSPC
    closed,       // descriptor 1 not open at all
    broken_pipe,  // a pipe whose reader has already gone
};

const char* name(Output output);
// How GoogleTest shows an Output in a test's name and messages.
void PrintTo(Output output, std::ostream* out);

// Runs in the started process just before it becomes fork-demo.  Returns
// nullptr on success, or the name of the step that failed, with errno set.
using Preparation = std::function<const char*()>;

struct Invocation {
    Output output = Output::pipe;
    std::vector<std::string> arguments{};    // after argv[0]
    std::vector<std::string> environment{};  // "NAME=value", set on top of ours
    Preparation prepare{};
};

struct Process {
    pid_t pid;
    int status;  // as waitpid() reports it
};

struct Run {
    pid_t pid = -1;                   // the process that was started, fork-demo's parent
    std::string out;                  // every byte written to standard output
    std::vector<std::string> writes;  // Output::pipe only: out, as the writes that made it
    std::string err;                  // every byte written to standard error
    std::vector<Process> processes;   // every process of the run, in the order they were reaped
    std::string setup_error;          // non-empty when the preparation failed and fork-demo never ran
    int setup_errno = 0;
};

// A run that has been started and not yet collected.
struct Started {
    pid_t pid = -1;
    Output output = Output::pipe;
    int out_fd = -1;  // what the harness reads standard output from (the file itself for Output::file)
    int err_fd = -1;
    std::string setup_error;
    int setup_errno = 0;
};

Started start(const Invocation& invocation);
// Reads both streams to their end, then reaps every process of the run.
Run collect(Started started);

inline Run run(const Invocation& invocation) { return collect(start(invocation)); }

// "exit 0", "signal 13": for messages.
std::string describe_status(int status);

// The path of the binary under test.
const char* binary();

}  // namespace harness
