// SPDX-License-Identifier: MIT
// The harness's words and names: what it calls each kind of output and each
// status, where it finds the programs it runs, and how it reports its own
// failures.
// - Every failure of the harness itself is a std::system_error that names
//   what failed, never an abort.
// - Nothing here starts, waits for or reads a run.
#include "internal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace harness {

namespace detail {

void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

int checked(int result, const std::string& what)
{
    if (result < 0)
        fail(what);
    return result;
}

void* as_pointer(std::uint64_t value)
{
    return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr): not our address space
}

}  // namespace detail

const char* binary()
{
    // The build's own binary, unless a packaged copy is to be proved instead.
    static const char* const path = [] {
        const char* other = std::getenv("FORK_DEMO_UNDER_TEST");
        return other != nullptr && *other != '\0' ? other : FORK_DEMO_BINARY;
    }();
    return path;
}

std::string find_on_path(const std::string& command)
{
    if (command.find('/') != std::string::npos)
        return access(command.c_str(), X_OK) == 0 ? command : "";
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // Split by hand: getline would drop the empty folder after a final ':'.
    for (std::size_t from = 0;;) {
        const std::size_t colon = folders.find(':', from);
        const std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + command;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
}

const char* name(Output output)
{
    switch (output) {
    case Output::pipe:
        return "pipe";
    case Output::packet_pipe:
        return "packet_pipe";
    case Output::file:
        return "file";
    case Output::terminal:
        return "terminal";
    case Output::dev_full:
        return "dev_full";
    case Output::closed:
        return "closed";
    case Output::broken_pipe:
        return "broken_pipe";
    case Output::packet_socket:
        return "packet_socket";
    }
    return "unknown";
}

void PrintTo(Output output, std::ostream* out) { *out << name(output); }

std::string describe_status(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}

std::string without_leak_checking()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0";
}

std::string excerpt(const std::string& text)
{
    constexpr std::size_t half = 2048;
    if (text.size() <= 2 * half)
        return text;
    return text.substr(0, half) + "\n[... " + std::to_string(text.size() - 2 * half) + " bytes left out ...]\n" +
           text.substr(text.size() - half);
}

}  // namespace harness
