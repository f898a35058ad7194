// SPDX-License-Identifier: MIT
#include "kinds.h"

#include <algorithm>

namespace picture {

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list = {
        {"terminal",
         "terminal",
         "line buffered, a write for each line",
         false,
         Timing::at_reads,
         harness::Output::terminal,
         {}},
        {"pipe",
         "pipe",
         "fully buffered, one write for each process",
         true,
         Timing::at_reads,
         harness::Output::pipe,
         {}},
        {"file", "file", "fully buffered, one write for each process", true, Timing::none, harness::Output::file, {}},
        {"pipe-stdbuf-oL",
         "pipe, stdbuf -oL",
         "made line buffered, a write for each line",
         false,
         Timing::at_reads,
         harness::Output::pipe,
         {"stdbuf", "-oL"}},
    };
    return list;
}

const Kind* kind_named(const std::string& name)
{
    const auto found =
        std::find_if(kinds().begin(), kinds().end(), [&](const Kind& kind) { return name == kind.name; });
    return found == kinds().end() ? nullptr : &*found;
}

std::string kind_names()
{
    std::string names;
    for (const auto& kind : kinds())
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

}  // namespace picture
