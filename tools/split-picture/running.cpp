// SPDX-License-Identifier: MIT
#include "running.h"

#include "failure.h"
#include "interruption.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>

namespace picture {

namespace {

// Plans which runs to make, makes them through the harness and gathers them into series, and words
// the labels by which series are told apart. plans_for() gives the plans, and run_batch() takes
// them round by round, calling run_once() for each; plan k and series k belong together
// throughout. A run that fails throws, which unwinds the whole batch.
std::string from_source(const Series& series) { return series.source.empty() ? "" : " (" + series.source + ")"; }

// The comma decides between singular and plural: "3" gives "on CPU 3", "3,4" gives "on CPUs 3,4".
std::string pinning_alone(const Series& series)
{
    if (series.cpus.empty())
        return "not pinned";
    return (series.cpus.find(',') == std::string::npos ? "on CPU " : "on CPUs ") + series.cpus;
}

}  // namespace

std::string pinning_of(const Series& series) { return pinning_alone(series) + from_source(series); }

// Says nothing of pinning when there is none, where pinning_of() says "not pinned".
std::string series_label(const Series& series)
{
    return series.kind->label + (series.cpus.empty() ? "" : ", " + pinning_alone(series)) + from_source(series);
}

std::string cpu_list(const std::vector<int>& cpus)
{
    std::string list;
    for (const int cpu : cpus)
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

std::vector<Plan> plans_for(const std::vector<int>& allowed, std::string& left_out)
{
    // A plan points at its kind within kinds() and does not copy it, so those elements must stay
    // in place as long as plans or series use them.
    const auto not_pinned = [](const Kind& kind) { return Plan{&kind, {}}; };
    std::vector<Plan> plans;
    std::transform(kinds().begin(), kinds().end(), std::back_inserter(plans), not_pinned);
    // The name has to be one that kinds() holds: kind_named() gives a null pointer for others, and
    // run_once() dereferences the kind unchecked.
    const Kind* pinned = kind_named("socket-stdbuf-oL");
    left_out.clear();
    if (allowed.empty()) {
        left_out = "it cannot tell which CPUs it may use, so it pins no runs";
        return plans;
    }
    plans.push_back({pinned, {allowed[0]}});
    if (allowed.size() > 1)
        plans.push_back({pinned, {allowed[0], allowed[1]}});
    else
        left_out = "it may use only CPU " + std::to_string(allowed[0]) + ", so it runs nothing pinned to two CPUs";
    return plans;
}

namespace {

// Run in the started process, before it becomes fork-demo, whose child
// inherits the mask.
harness::Preparation pinning_to(const std::vector<int>& cpus)
{
    if (cpus.empty())
        return {};
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int cpu : cpus)
        CPU_SET(static_cast<std::size_t>(cpu), &mask);
    // The mask is captured by value, as the local one is gone by the time this runs. The result is
    // null on success, or else the name of the call that failed.
    return [mask]() -> const char* {
        return sched_setaffinity(0, sizeof mask, &mask) == 0 ? nullptr : "sched_setaffinity";
    };
}

}  // namespace

Captured run_once(const Plan& plan, const std::string& program, int number)
{
    const Kind& kind = *plan.kind;
    harness::Invocation invocation{kind.output};
    invocation.program = program;
    invocation.wrapper = kind.wrapper;
    invocation.prepare = pinning_to(plan.cpus);
    const std::string run_name = "run " + std::to_string(number) + " into a " + kind.label +
                                 (plan.cpus.empty() ? "" : " on CPUs " + cpu_list(plan.cpus));
    harness::Run run;
    // Whatever the harness throws is turned into a Failure that names the run, such as "cannot
    // make run 3 into a ...", followed by the harness's own reason.
    try {
        run = harness::run(invocation);
    } catch (const std::exception& e) {
        throw Failure("cannot make " + run_name + ": " + e.what());
    }
    std::string why;
    Captured captured = capture(run, kind.timing, number, why);
    if (!why.empty())
        throw Failure(run_name + " was not a correct run of fork-demo: " + why);
    return captured;
}

namespace {

// Tenths below ten seconds, whole seconds from there: 3.27 gives "3.3 s" and 12.4 gives "12 s".
std::string seconds(double s)
{
    const long tenths = std::lround(s * 10);
    return s < 10 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s"
                  : std::to_string(std::lround(s)) + " s";
}

}  // namespace

std::vector<Series> run_batch(const std::vector<Plan>& plans, const std::string& program, int runs, bool progress)
{
    std::vector<Series> batch(plans.size());
    for (std::size_t k = 0; k < plans.size(); ++k)
        batch[k] = {plans[k].kind, cpu_list(plans[k].cpus), {}, {}};
    const std::string where =
        plans.size() == 1 ? "on a " + std::string(plans.front().kind->label) : "on each kind of output";
    int shown = 0;
    const auto began = std::chrono::steady_clock::now();
    // The round serves as the run's number, so runs with the same number in different series were
    // made in the same round.
    for (int round = 1; round <= runs; ++round) {
        try {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                batch[k].runs.push_back(run_once(plans[k], program, round));
                stop_if_interrupted();
            }
        } catch (const std::runtime_error&) {
            // The reason goes on a line of its own, not after the progress.
            if (progress && round > 1)
                std::fprintf(stderr, "\n");
            // Rethrown as it came, so that the caller still sees the exception's own type.
            throw;
        }
        if (progress) {
            // The time left assumes that rounds go on at their average pace: 20 of 100 rounds in 5
            // s leave 5 / 20 * 80 = 20 s.
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
            const int length = std::fprintf(stderr, "\rsplit-picture: run %d of %d %s, about %s left   ", round, runs,
                                            where.c_str(), seconds(spent.count() / round * (runs - round)).c_str());
            // The widest progress text so far, so that the blanks written at the end cover all of
            // it. Starting from 0, it also stays clear of the negative result of a failed fprintf.
            shown = std::max(shown, length);
        }
    }
    // The progress goes once the runs are done, so that what the terminal
    // keeps is the tool's result alone.
    if (progress)
        std::fprintf(stderr, "\r%*s\r", shown, "");
    return batch;
}

}  // namespace picture
