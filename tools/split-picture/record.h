// SPDX-License-Identifier: MIT
// The record of a batch, FILE.runs beside the picture: a tab-separated table
// that awk, a spreadsheet or pandas reads as it is.  Its first line names the
// columns; then a line for each line of output, run by run, in the order the
// lines came:
//
//   kind       the kind of output, as kinds() names it ("socket-stdbuf-oL")
//   cpus       the CPUs the run was pinned to ("3", "3,4"); empty: not pinned
//   run        the run's number, 1, 2, ... within its kind and cpus
//   process    "parent" or "child"
//   pid        the process's id
//   kernel_us  when the kernel took the write that carried the line, in µs
//              after the parent's first write, to the ns ("52.318"); empty
//              where the kernel stamps no write (a terminal, a pipe, a file)
//   cut        "yes" where the other process's write came inside the line,
//              cutting it in two (capture.h); "no" otherwise
//   line       the line as written, without its newline
//
// read_record() reads one back, so that the picture can be drawn again from
// it, and the tests check a picture against the runs it was drawn from.
#pragma once

#include "running.h"

#include <string>
#include <vector>

namespace picture {

extern const char* const record_header;

std::string record_of(const std::vector<Series>& batch);

// The series of a record, in the order their first lines come; a Failure
// "NAME:LINE: <what is wrong>" when a line does not read or a run is not
// whole.  A record from before the cut column is refused, by its head: drawn
// again, it would show none of its cut lines.
std::vector<Series> read_record(const std::string& text, const std::string& name);

// "52.318", "-3.000": nanoseconds as µs to the ns.
std::string micros_of(long long nanos);

}  // namespace picture
