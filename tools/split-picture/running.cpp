// SPDX-License-Identifier: MIT
#include "running.h"

#include "failure.h"
#include "interruption.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace picture {

std::string series_label(const Series& series)
{
    if (series.cpus.empty())
        return series.kind->label;
    return std::string(series.kind->label) + (series.cpus.find(',') == std::string::npos ? ", on CPU " : ", on CPUs ") +
           series.cpus;
}

Captured run_once(const Kind& kind, const std::string& program, int number)
{
    harness::Invocation invocation{kind.output};
    invocation.program = program;
    invocation.wrapper = kind.wrapper;
    const std::string run_name = "run " + std::to_string(number) + " into a " + kind.label;
    harness::Run run;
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

std::string seconds(double s)
{
    const long tenths = std::lround(s * 10);
    return s < 10 ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s"
                  : std::to_string(std::lround(s)) + " s";
}

}  // namespace

std::vector<Series> run_batch(const std::vector<const Kind*>& of, const std::string& program, int runs, bool progress)
{
    std::vector<Series> batch(of.size());
    for (std::size_t k = 0; k < of.size(); ++k)
        batch[k].kind = of[k];
    const std::string where = of.size() == 1 ? "on a " + std::string(of.front()->label) : "on each kind of output";
    int shown = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 1; round <= runs; ++round) {
        try {
            for (auto& series : batch) {
                series.runs.push_back(run_once(*series.kind, program, round));
                stop_if_interrupted();
            }
        } catch (const std::runtime_error&) {
            // The reason goes on a line of its own, not after the progress.
            if (progress && round > 1)
                std::fprintf(stderr, "\n");
            throw;
        }
        if (progress) {
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
            const int length = std::fprintf(stderr, "\rsplit-picture: run %d of %d %s, about %s left   ", round, runs,
                                            where.c_str(), seconds(spent.count() / round * (runs - round)).c_str());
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
