// SPDX-License-Identifier: MIT
// The deadline that every test binary's main (test_main.cpp) puts on each case.
#pragma once

namespace case_deadline {

// The slowest case takes under a second; on a slow machine, the factor of
// FORK_DEMO_TIMEOUT_SCALE stretches this as it stretches CTest's time-outs.
constexpr unsigned seconds = 30;

}  // namespace case_deadline
