// SPDX-License-Identifier: MIT
// The record of a batch, FILE.runs beside the picture: every run's output as
// captured, each line after its time.  A run is a line
// "== KIND run N parent PID child PID reads N", then its lines, each after
// its time in µs after the parent's first line, or "-" for a run without
// times.  read_record() reads one back, as the tests do to check a picture
// against the runs it was drawn from.
#pragma once

#include "running.h"

#include <string>
#include <vector>

namespace picture {

std::string record_of(const std::string& program, int runs, const std::vector<Series>& batch);

// The series of a record, in the order of kinds(); a Failure naming `name`
// and the line when a line does not read.
std::vector<Series> read_record(const std::string& text, const std::string& name);

}  // namespace picture
