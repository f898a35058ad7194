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

// Why a test of glibc's own stream does not prove the musl build, whose
// stream is proved in musl_stream_test.cpp.
constexpr const char* glibc_stream_only =
    "glibc's buffering: musl writes the first line alone and then 1 KiB at a time (musl_stream_test.cpp)";

// Why a test that counts write(2) calls cannot run the musl build: musl's
// stream writes with writev(2), which Invocation::trace_writes does not see.
constexpr const char* needs_write_calls = "counts write(2) calls, and musl's stream makes writev(2) calls alone";

}  // namespace c_library
