// SPDX-License-Identifier: MIT
#include "kinds.h"

#include <algorithm>

namespace picture {

// Holds the single table of output kinds and finds entries in it by name. The table is built on
// the first call to kinds() and lasts until the process ends, so the pointers that kind_named
// gives out, which Options and the plans keep, stay valid. Lookups, the help text and error
// messages all walk the same table, so an entry added there reaches them too.
const std::vector<Kind>& kinds()
{
    // Entries are filled by position, so their values must follow the order of Kind's fields.
    // Where one_write is true, a panel with no mixed runs explains that the lines could only come
    // as two blocks.
    static const std::vector<Kind> list = {
        {"terminal",
         "terminal",
         "line buffered, a write for each line",
         "line buffered",
         false,
         Timing::none,
         harness::Output::terminal,
         {}},
        {"pipe",
         "pipe",
         "fully buffered, one write for each process",
         "fully buffered",
         true,
         Timing::none,
         harness::Output::pipe,
         {}},
        {"file",
         "file",
         "fully buffered, one write for each process",
         "fully buffered",
         true,
         Timing::none,
         harness::Output::file,
         {}},
        {"pipe-stdbuf-oL",
         "pipe, stdbuf -oL",
         "made line buffered, a write for each line",
         "made line buffered",
         false,
         Timing::none,
         harness::Output::pipe,
         {"stdbuf", "-oL"}},
        {"socket",
         "socket",
         "fully buffered, one write for each process",
         "fully buffered",
         true,
         Timing::kernel_stamps,
         harness::Output::packet_socket,
         {}},
        {"socket-stdbuf-oL",
         "socket, stdbuf -oL",
         "made line buffered, a write for each line",
         "made line buffered",
         false,
         Timing::kernel_stamps,
         harness::Output::packet_socket,
         {"stdbuf", "-oL"}},
    };
    return list;
}

const char* const kernel_time = "Times are the kernel's: when it took each write, in µs after the parent's first. "
                                "Nothing traces or slows the program.";

const char* const no_stamps = "This system stamped no write on the socket, so there are no times to draw.";

const Kind* kind_named(const std::string& name)
{
    const auto found =
        std::find_if(kinds().begin(), kinds().end(), [&](const Kind& kind) { return name == kind.name; });
    // The end iterator must not be dereferenced, so an unknown name becomes nullptr, which callers
    // test for.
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
