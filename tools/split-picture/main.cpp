// SPDX-License-Identifier: MIT
// split-picture: runs fork-demo many times on each kind of output and draws,
// as an SVG picture, what the runs showed: what fork() returned in each
// process and each one's counter, which process wrote each line in the order
// the lines arrived, and when they arrived.  It runs the program as the tests
// do, through the same harness, so the picture is of what really happened on
// this machine.
//
// What it promises (each clause held by a test in tests/picture/):
// - Options: as options.h gives them.  A mistake in them is told on standard
//   error as "split-picture: <what>" with the usage, status 2, before any run;
//   --help prints the usage and what it does on standard output, status 0.
// - Before any run it finds it cannot run (no fork-demo at --binary, no
//   stdbuf) or cannot write (the folder of FILE.svg missing or not writable):
//   "split-picture: <what failed>: <reason>" on standard error, status 1.
// - It writes FILE.svg (default split-picture.svg), FILE-fork.svg and
//   FILE-why.svg, a picture for each lesson, and FILE.runs beside them, the
//   record of every run (record.h), and no other file; each replaces what was
//   there only once all of it is written, so a batch that fails for any
//   reason leaves them as they were and nothing new.
// - With a kind of output the kernel stamps, every time drawn is the
//   kernel's; a system that stamps none is told once on standard error, and
//   the rest drawn.  Allowed only one CPU, it says once that it pins nothing
//   to two.
// - A run that is not a correct run of fork-demo (a line that is neither
//   process's, one without its "pid N: ", a process that ends with a status
//   other than 0, anything on standard error) stops the batch, status 1: it
//   is never drawn or counted as a run.  So does a run the harness cannot
//   make (TMPDIR unusable, say), with the harness's reason.  A batch stopped
//   by SIGINT, SIGTERM or SIGHUP leaves the files as any failed batch does,
//   and split-picture then ends by that signal.
// - Progress goes to standard error, and only when that is a terminal.
// - On standard output, after the files are written: the table of counts.
//   A write error there is "split-picture: write error: <reason>", status 1.
// - --count KIND runs KIND alone, draws nothing, writes no file, and prints
//   report.h's counts.
// - --from FILE.runs draws the pictures again from records, running nothing
//   and writing no record; a record that does not read is told as
//   "split-picture: FILE:LINE: <what>", status 1, and no picture is written.
// - A line cut in two by the other process's write (capture.h) is marked
//   under its cell wherever a run is drawn as a row, the record says which
//   lines were, and a picture that marks one names the mark in its legend.
// - Each line of the table holds the runs of its own kind of output; the
//   time in the subtitle is UTC and says so; the cores it names are those
//   split-picture may run on; the load average it gives, as the batch began
//   and ended, is the kernel's, to a tenth.
#include "conditions.h"
#include "failure.h"
#include "files.h"
#include "interruption.h"
#include "options.h"
#include "picture.h"
#include "record.h"
#include "report.h"
#include "running.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

using namespace picture;

// The pictures, each replaced only once all are written.
struct LessonFiles {
    ReplacedFile output;
    ReplacedFile fork;
    ReplacedFile why;
    explicit LessonFiles(const Options& options)
        : output(options.output), fork(options.fork_output), why(options.why_output)
    {
    }
    void write(const Pictures& pictures)
    {
        output.write(pictures.output);
        fork.write(pictures.fork);
        why.write(pictures.why);
    }
    void commit()
    {
        output.commit();
        fork.commit();
        why.commit();
    }
};

// Every kind it runs must be one it can run, before the first run.
void check_it_can_run(const Options& options, const std::vector<Plan>& to_run)
{
    if (access(options.program.c_str(), X_OK) != 0)
        throw Failure("no fork-demo to run at " + options.program + " (" + std::strerror(errno) +
                      "); build it first: cmake --build --preset program");
    const auto missing = std::find_if(to_run.begin(), to_run.end(), [](const Plan& plan) {
        return !plan.kind->wrapper.empty() && harness::find_on_path(plan.kind->wrapper[0]).empty();
    });
    if (missing != to_run.end())
        throw Failure(missing->kind->wrapper[0] + " is not installed; it comes with the Debian package coreutils");
}

// Once, where a kind of output that the kernel stamps has no run with times:
// the rest is drawn as always.  Not for a run or two without times among
// others with them: the stamps came, but contradicted their run's order.
void tell_if_unstamped(const std::vector<Series>& batch)
{
    const bool unstamped = std::any_of(batch.begin(), batch.end(), [](const Series& series) {
        return series.kind->timing == Timing::kernel_stamps &&
               std::none_of(series.runs.begin(), series.runs.end(), [](const Captured& run) { return run.timed; });
    });
    if (unstamped)
        std::cerr << "split-picture: " << no_stamps << "\n";
}

int count_runs(const Options& options)
{
    const auto series = run_batch({{options.count, {}}}, options.program, options.runs, isatty(2) == 1);
    print(counts_of(*options.count, tally(series[0])));
    return 0;
}

int draw_picture(const Options& options, const std::vector<Plan>& to_run, const std::string& left_out)
{
    LessonFiles pictures(options);
    ReplacedFile record_file(options.record);
    Conditions conditions = conditions_as_the_batch_begins();
    auto series = run_batch(to_run, options.program, options.runs, isatty(2) == 1);
    note_the_batch_ended(conditions);
    tell_if_unstamped(series);
    Batch batch = batch_of(options.runs, options.record, conditions, std::move(series));
    batch.left_out = left_out;

    record_file.write(record_of(batch.series));
    pictures.write(pictures_of(batch));
    record_file.commit();
    pictures.commit();
    print(table_of(batch.series, batch.tallies, options));
    return 0;
}

// The pictures of runs made elsewhere, or earlier: read whole before
// anything is drawn, so that a record that does not read leaves no picture.
int draw_again(const Options& options)
{
    LessonFiles pictures(options);
    std::vector<Series> series;
    int runs = 0;
    for (const auto& path : options.from) {
        for (auto& read : read_record(contents_of(path), path)) {
            if (options.from.size() > 1)
                read.source = path;
            runs = std::max(runs, static_cast<int>(read.runs.size()));
            series.push_back(std::move(read));
        }
    }
    if (series.empty() || series[0].runs.empty())
        throw Failure(options.from[0] + ": a record of no runs, so there is nothing to draw");
    Batch batch = batch_of(runs, options.from[0], Conditions{}, std::move(series));
    batch.sources = options.from;
    pictures.write(pictures_of(batch));
    pictures.commit();
    print("drew " + options.output + ", " + options.fork_output + " and " + options.why_output + " from " +
          (options.from.size() == 1 ? "the record" : "the records") + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parse_options(argc, argv);
        if (options.help) {
            print(help_text());
            return 0;
        }
        if (!options.from.empty())
            return draw_again(options);
        std::string left_out;
        const auto to_run =
            options.count != nullptr ? std::vector<Plan>{{options.count, {}}} : plans_for(cpus_to_run_on(), left_out);
        check_it_can_run(options, to_run);
        stop_between_runs_on_signals();
        if (!left_out.empty())
            std::cerr << "split-picture: " << left_out << "\n";
        return options.count != nullptr ? count_runs(options) : draw_picture(options, to_run, left_out);
    } catch (const Interrupted& e) {
        end_by(e.signal);
    } catch (const UsageError& e) {
        std::cerr << "split-picture: " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "split-picture: " << e.what() << "\n";
        return 1;
    }
}
