// SPDX-License-Identifier: MIT
// Runs the built fork-demo for real and collects everything it leaves behind:
// every byte of both streams and the wait status of every process of the run,
// including the child that fork-demo never waits for.  A run is owned from
// start to end: it has a deadline and a cap on what it may write, and however
// the caller leaves, every process of it is killed and reaped.
//
// What the harness asks of its caller, and what it does to it:
// - One thread.  Call it from one thread only, and before any other thread
//   exists: the first start() in a process blocks SIGCHLD with sigprocmask in
//   the calling thread, and the harness learns of its runs' ends by reading
//   that signal from a signalfd, which a thread that left SIGCHLD unblocked
//   would take from it.  (Threads made after that first start() inherit the
//   block, and are harmless.)  That first start() refuses, with a
//   std::system_error that names the thread, while another thread leaves
//   SIGCHLD unblocked: such a caller would otherwise see, now and then, a
//   run that ended wait for its deadline.  [OtherThreads]  Not promised: a
//   thread that pthread_create() has only just made, which the C library
//   holds with every signal blocked until it runs, is not seen.
// - The first start() in each process also makes it the subreaper of its
//   runs (PR_SET_CHILD_SUBREAPER), which the kernel does not hand on across
//   fork(): a process that forks and starts runs of its own is set up again.
//   Orphans of any other child of the caller come to it too, and
//   end_leftover_processes() ends every child it has.
// - The first start() in each process opens /dev/null on whichever of
//   descriptors 0 to 2 the caller was started without, and leaves them open:
//   a run's own pipes, landing there, would be lost when the started process
//   sets up its 0, 1 and 2.  [StandardDescriptors]
// - Between fork() and exec the started process makes only async-signal-safe
//   calls and then Invocation::prepare, which is run from a copy of the
//   caller's memory: in a caller with other threads (fork without exec leaves
//   just the one), prepare must keep to async-signal-safe calls as well (no
//   malloc, no stdio, no locks); in a single-threaded caller it may do as it
//   likes.
// - Every failure of the harness itself (a missing program, no room for a
//   temporary file, a descriptor it cannot get) throws std::system_error,
//   whose what() names the step that failed, and leaves no descriptor and no
//   process behind.  A failure of the started process's own setup is no
//   exception: it is Run::setup_error.
//
// What the harness promises its caller, each clause held by the tests named in
// brackets (tests/harness/):
//  1. Deadline.  A run still going at the deadline its Invocation asks for is
//     ended then: every process of it is killed with SIGKILL, which no
//     program can ignore, block or catch, and Run::fault names that deadline
//     in milliseconds.  A run that ends before its deadline is left to end,
//     with no fault.  [Deadline]
//  2. Nothing written is lost: every byte a run wrote to either stream before
//     it ended, or was ended, is in Run::out and Run::err.  [Deadline, Cap]
//  3. Cap.  Both streams of a run together may bring capture_limit bytes and
//     no more: a run that writes more is ended at once, not at its deadline;
//     Run::fault names the cap, and what is kept of both streams together is
//     at most capture_limit.  On Output::file the kernel stops a
//     process that writes past capture_limit bytes (RLIMIT_FSIZE), the rest
//     of the run is ended, and the fault names the cap.  [Cap]
//  4. Every process reaped.  collect returns once every process of the run
//     has ended, in whatever order they end and whether or not they hold the
//     streams open to the last; Run::processes holds the wait status of each
//     one, as it ended.  [Ending]
//  5. Nothing outlives the run.  Once collect has returned, or a Started has
//     been destroyed without it, no process of the run is left, not even one
//     whose parent has gone; end_leftover_processes() then finds none.
//     [Orphan, and every test's TearDown]  Not promised: a process that
//     leaves the run's process group (setsid, setpgid) is not followed;
//     end_leftover_processes() ends it.
//  6. Nothing outlives the caller.  Should the process that started a run be
//     killed, the started process dies with it; under trace_writes, every
//     process of the run does.  [CallerDies]  Not promised: untraced, what
//     the started process forks is left running when the caller is killed.
//  7. Started as a shell starts a program: with no signal blocked and
//     SIGPIPE at its default action, whatever the caller's [HarnessSignals];
//     with standard input from /dev/null, standard output on the Output
//     asked for, standard error to the harness, and of the caller's other
//     descriptors only those a shell would hand on (without FD_CLOEXEC),
//     none of the harness's own [StartedWith]; with the caller's
//     environment, each variable of Invocation::environment in place of the
//     caller's of that name alone, or added [HarnessEnvironment].
//  8. Packets.  On Output::packet_pipe, Run::writes holds one entry for each
//     write of up to PIPE_BUF bytes that the program made, in order: never
//     two writes merged, nor one split.  [Packets]
//  9. One group per run: the started process leads a process group of its
//     own, whose id is Started::pid and Run::pid, and what it forks is in
//     it.  [Orphan, Deadline]
// 10. end_leftover_processes() kills and reaps every process left to the
//     caller, the orphans that come to it as it does so included, and returns
//     how many there were.  [EndLeftoverProcesses]
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// Where the program's standard output goes.
enum class Output : unsigned char {
    pipe,         // a pipe, as a shell makes one
    packet_pipe,  // a pipe in packet mode, so each write the program makes arrives on its own
    file,         // a regular file, read back once every process has ended
    terminal,     // the slave side of a pseudo-terminal, so the stream is line buffered
    dev_full,     // /dev/full: every write fails with ENOSPC
    closed,       // descriptor 1 not open at all
    broken_pipe,  // a pipe whose reader has already gone
    // An AF_UNIX SOCK_SEQPACKET socket: each write the program makes arrives
    // as one packet, which the kernel stamps with the time of the write and
    // the writer's process id (Run::packets).  The C library buffers it fully,
    // as it does a pipe; nothing traces or slows the program.
    packet_socket,
};

const char* name(Output output);
// How GoogleTest shows an Output in a test's name and messages.
void PrintTo(Output output, std::ostream* out);

// Runs in the started process just before it becomes fork-demo.  Returns
// nullptr on success, or the name of the step that failed, with errno set.
// In a caller with other threads, it may make async-signal-safe calls only
// (see the top of this file).
using Preparation = std::function<const char*()>;

// A correct run takes milliseconds; a run still going after this is hung.
constexpr std::chrono::seconds default_deadline{5};
// A correct run writes under 3 KiB; one that writes this much never stops.
// On Output::file the kernel holds the run to this and one byte more, which
// tells a run that wrote more (RLIMIT_FSIZE, which ends the writer with
// SIGXFSZ), so a run into a file is stopped as it writes too; the limit holds
// for every file that such a run writes, a wrapper's too.
constexpr std::size_t capture_limit = 1 << 20;

struct Invocation {
    Output output = Output::pipe;
    std::vector<std::string> arguments{};    // after argv[0]
    std::vector<std::string> environment{};  // "NAME=value", set on top of ours
    Preparation prepare{};
    // Follow every process of the run with ptrace and record each write(2)
    // or writev(2) to descriptor 1: what it asked to write and what the
    // kernel answered.
    bool trace_writes = false;
    // With trace_writes on a terminal: once every process of the run has made
    // this many writes to standard output, hang the terminal up, so that the
    // rest of the run writes to a terminal that is gone.  0: never.
    std::size_t hang_up_after_writes = 0;
    // With trace_writes: every process that the run makes is stopped before
    // its first instruction and goes on only once the started one has ended,
    // so that whatever that end does to it comes first.
    bool hold_children_until_parent_ends = false;
    // On a terminal: the started process leads a session of its own with the
    // terminal as its controlling terminal, as a terminal emulator or script(1)
    // starts a program; the run is still one process group.
    bool session_leader = false;
    std::chrono::milliseconds deadline = default_deadline;
    std::string program{};               // the fork-demo to run; empty: binary()
    std::vector<std::string> wrapper{};  // a command that runs it, as {"stdbuf", "-oL"}; found on PATH
};

struct Process {
    pid_t pid;
    int status;  // as waitpid() reports it
};

// One write(2) or writev(2) to standard output, as ptrace saw it.
struct Write {
    pid_t pid;
    std::string data;  // the bytes it asked to write
    long result;       // what the call returned: a count, or -errno
};

// One write(2) to an Output::packet_socket, as the kernel queued it.
struct Packet {
    pid_t pid;  // the writer, as the kernel gave it (SCM_CREDENTIALS), in the caller's PID namespace
    // When the kernel took the write (SO_TIMESTAMPNS): CLOCK_REALTIME, since
    // the epoch.  Linux stamps each packet as it queues it, under the
    // receiving socket's lock, so stamps follow the order of Run::packets
    // (never once out of it in 4 million packets of two racing writers),
    // unless the system's clock is set back during the run.
    std::chrono::nanoseconds stamp;
    std::string data;  // the bytes written, exactly: one write, never two, never part of one
};

struct Run {
    pid_t pid = -1;                   // the process that was started, fork-demo's parent
    std::string out;                  // every byte written to standard output
    std::vector<std::string> writes;  // Output::packet_pipe only: out, as the writes that made it
    std::vector<Write> traced;        // Invocation::trace_writes only: every write, in the order made
    std::vector<Packet> packets;      // Output::packet_socket only: every write, in the order queued
    std::string err;                  // every byte written to standard error
    std::vector<Process> processes;   // every process of the run, in the order they were reaped
    std::string setup_error;          // non-empty when the preparation failed and fork-demo never ran
    int setup_errno = 0;
    std::string fault;  // non-empty when the harness had to end the run: why
};

// A run that has been started and not yet collected.  It owns the run's
// processes: destroying it kills and reaps whatever of the run is left.
struct Started {
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    Started(Started&& other) noexcept;
    Started& operator=(Started&& other) noexcept;
    ~Started();

    pid_t pid = -1;  // also the id of the run's process group
    Invocation invocation{};
    int out_fd = -1;  // what the harness reads standard output from (the file itself for Output::file)
    int err_fd = -1;
    std::string setup_error;
    int setup_errno = 0;
    std::chrono::steady_clock::time_point deadline{};

  private:
    void end() noexcept;  // kills and reaps what is left of the run, closes the streams
};

Started start(const Invocation& invocation);
// Reads both streams to their end and reaps every process of the run, or ends
// the run when it passes its deadline or its capture limit.
Run collect(Started started);

inline Run run(const Invocation& invocation) { return collect(start(invocation)); }

// Kills and reaps every process still left to this one, whoever started it
// (orphans come here: the test process is their subreaper), and returns how
// many there were.  A suite that owns its runs finds none.
int end_leftover_processes();

// An environment entry that turns LeakSanitizer off in a sanitized binary:
// its check at exit starts a thread and attaches to the process with ptrace,
// which a run without process creation, or a traced one, cannot grant.
std::string without_leak_checking();

// "exit 0", "signal 13": for messages.
std::string describe_status(int status);

// A text of up to 4 KiB, whole; a longer one, its first and last 2 KiB
// around a note of how many bytes were left out between them, so that no
// failure message can flood a log.
std::string excerpt(const std::string& text);

// The path of the binary under test: FORK_DEMO_UNDER_TEST's, where it is set
// and not empty (a packaged copy, which the packages' test proves), else the
// build's own.
const char* binary();

// Where temporary files go: $TMPDIR when it is set and not empty, else /tmp.
// A run's file there is gone once the run has ended.
std::string temporary_directory();

// Where a command is found on PATH, as a shell would find it: the first of
// PATH's folders (an empty one is the current folder) that holds it as a
// file that may be run; a command with a slash as it stands; without PATH,
// /usr/bin and /bin.  Empty if nowhere.
std::string find_on_path(const std::string& command);

}  // namespace harness
