// SPDX-License-Identifier: MIT
#include "conditions.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace picture {

// Gathers what a batch's heading says about the machine: the date, load, CPU count and kernel.
// conditions_as_the_batch_begins() fills the whole struct, and note_the_batch_ended() later
// overwrites only the closing load, so it must come second. A reading that fails becomes a
// fallback phrase or value, not an exception.
std::string Conditions::load() const
{
    return "load average " + load_began + (load_ended == load_began ? "" : " to " + load_ended);
}

std::string load_average()
{
    double load = 0;
    if (getloadavg(&load, 1) != 1)
        return "unknown";
    // Rounding to whole tenths before splitting carries properly: 5.96 becomes 60 and prints as
    // 6.0.
    const long tenths = std::lround(load * 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

int cpus_allowed()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pid 0 means the calling thread. If its mask cannot be read, the count of CPUs online stands
    // in.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&allowed);
}

std::vector<int> cpus_to_run_on()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &allowed))
            cpus.push_back(cpu);
    return cpus;
}

namespace {

std::string now_in_utc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    std::array<char, 40> text{};
    // strftime() returns 0 when the text does not fit, leaving the buffer's contents unspecified,
    // so that case must not reach the return below.
    if (gmtime_r(&now, &utc) == nullptr || std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M UTC", &utc) == 0)
        return "at an unknown time";
    return text.data();
}

}  // namespace

Conditions conditions_as_the_batch_begins()
{
    Conditions conditions;
    conditions.date = now_in_utc();
    conditions.load_began = load_average();
    // Until the end is noted both loads are equal, and load() prints a single figure.
    conditions.load_ended = conditions.load_began;
    conditions.cpus = cpus_allowed();
    utsname machine{};
    conditions.kernel = uname(&machine) == 0 ? machine.release : "of an unknown release";
    return conditions;
}

void note_the_batch_ended(Conditions& conditions) { conditions.load_ended = load_average(); }

}  // namespace picture
