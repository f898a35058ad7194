// SPDX-License-Identifier: MIT
// Whose C library the fork-demo under test was built against, for the tests
// of what the library, not the kernel, decides: when the stream picks its
// buffering, how big its buffer is, and so where its writes fall.  The musl
// build's tests are built with FORK_DEMO_C_LIBRARY_MUSL (tests/program/musl.cmake).
#pragma once

#include <cstddef>

namespace c_library {

#ifdef FORK_DEMO_C_LIBRARY_MUSL
constexpr bool musl = true;
#else
constexpr bool musl = false;
#endif

// musl's standard output holds BUFSIZ bytes, 1024 in its <stdio.h>; glibc's
// takes the output's block size, 4096 on a pipe.
constexpr std::size_t musl_buffer = 1024;

// The reason a write error's diagnostic gives for EIO is the library's own
// strerror() text, which the two libraries word differently.
constexpr const char* input_output_error = musl ? "I/O error" : "Input/output error";

}  // namespace c_library
