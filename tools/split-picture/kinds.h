// SPDX-License-Identifier: MIT
// The kinds of output split-picture runs fork-demo on, each defined here once:
// its name (in the record, the table and --count), the title of its panel, and
// what the stream does there.  The picture's panels, the record, the table and
// the tests all take them from this list, in its order.
#pragma once

#include "harness.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture {

// How a run's lines get their times.  Only the kernel's own stamp of a
// write says when it was written; a time taken by the reader says when the
// reader got round to it, so no other kind of output has times at all.
enum class Timing : std::uint8_t {
    none,           // a terminal, a pipe or a file: no times
    kernel_stamps,  // a packet socket: when the kernel took each write, as it queued it
};

struct Kind {
    const char* name;             // in the record, the table and --count
    const char* label;            // the panel's title
    const char* buffering;        // what the stream does there, as the tests prove it
    const char* buffering_short;  // "line buffered", "fully buffered", "made line buffered"
    bool one_write;               // each process writes all its lines at once, so they cannot mix
    Timing timing;
    harness::Output output;
    std::vector<std::string> wrapper;  // the command that runs fork-demo there, as {"stdbuf", "-oL"}
};

const std::vector<Kind>& kinds();

// What a time in the picture and the record is.
extern const char* const kernel_time;
// Said once, in the picture and on standard error, where the kernel stamped
// no write.
extern const char* const no_stamps;

// The kind of that name, or nullptr.
const Kind* kind_named(const std::string& name);

// "terminal, pipe, file, ...": for messages.
std::string kind_names();

}  // namespace picture
