// SPDX-License-Identifier: MIT
// What split-picture stops for.  Thrown, not exited on, so that every file it
// was writing is removed on the way out.
#pragma once

#include <stdexcept>

namespace picture {

// A fault of the machine or of a run: "split-picture: <what>", status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake in the command line: its message, then the usage, status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace picture
