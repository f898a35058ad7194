// SPDX-License-Identifier: MIT
// Runs that root hands to an unprivileged user first: the kernel lets root
// past the limits and permissions that such a test is about.
#pragma once

#include "harness.h"

#include <sys/types.h>

namespace unprivileged {

struct User {
    uid_t uid;
    gid_t gid;
};

// The user nobody, looked up in the test process, since a lookup is no call
// for the started process.  Throws std::runtime_error if there is none.
User nobody();

// In the started process: becomes `user`, with no supplementary groups.
// Returns nullptr, or the step that failed with errno set.  Async-signal-safe.
const char* become(const User& user) noexcept;

// A preparation that gives the run to nobody when the tests run as root, and
// none (an empty Preparation) for any other user, who is unprivileged already.
harness::Preparation as_nobody_if_root();

}  // namespace unprivileged
