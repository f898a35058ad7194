// SPDX-License-Identifier: MIT
// Says on standard error, the one stream every kind of output leaves it,
// what it was started with: each descriptor it has open, as "fd N TARGET"
// (what /proc/self/fd/N links to), then each variable of its environment,
// as "env NAME=value".
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main()
{
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return 1;
    const int listing = dirfd(fds);
    if (listing < 0) {
        closedir(fds);
        return 1;
    }
    std::string said;
    // cppcheck-suppress readdirCalled ; readdir_r is deprecated, and this stream is this program's alone
    for (const dirent* entry = readdir(fds); entry != nullptr; entry = readdir(fds)) {
        if (entry->d_name[0] == '.' || std::strtol(entry->d_name, nullptr, 10) == listing)
            continue;
        char target[4096];
        const ssize_t n = readlinkat(listing, entry->d_name, target, sizeof target);
        said += std::string("fd ") + entry->d_name + " " +
                (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?") + "\n";
    }
    closedir(fds);
    for (char** variable = environ; *variable != nullptr; ++variable)
        said += std::string("env ") + *variable + "\n";
    for (std::size_t at = 0; at < said.size();) {
        const ssize_t n = write(2, said.data() + at, said.size() - at);
        if (n <= 0)
            return 1;
        at += static_cast<std::size_t>(n);
    }
    return 0;
}
