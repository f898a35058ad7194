// SPDX-License-Identifier: MIT
// The conditions of a batch, which change how often the lines mix: when it
// ran (in UTC, and labelled so), how busy the machine was as it began and as
// it ended, how many CPUs split-picture may use (its affinity, which taskset
// or a container narrows, not every CPU online), and the kernel.
#pragma once

#include <string>
#include <vector>

namespace picture {

struct Conditions {
    std::string date;        // "2026-12-21 07:30 UTC"
    std::string load_began;  // the load average over the last minute, "5.4"
    std::string load_ended;
    int cpus = 0;        // that this process may run on
    std::string kernel;  // "6.1.0-18-amd64"

    // "load average 5.4", or "load average 5.4 to 5.9" when it moved.
    std::string load() const;
};

Conditions conditions_as_the_batch_begins();
void note_the_batch_ended(Conditions& conditions);

std::string load_average();
int cpus_allowed();
// The CPUs this process may run on, in order; empty when it cannot tell.
std::vector<int> cpus_to_run_on();

}  // namespace picture
