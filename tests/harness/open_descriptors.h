// SPDX-License-Identifier: MIT
// The test process's own open descriptors, to show that the harness leaves
// none behind.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <set>

namespace open_descriptors {

// The numbers of every descriptor open in this process, but the one that
// reads the list.
inline std::set<int> now()
{
    std::set<int> numbers;
    DIR* list = opendir("/proc/self/fd");
    if (list == nullptr)
        return numbers;
    const int own = dirfd(list);
    // cppcheck-suppress readdirCalled ; readdir_r is deprecated, and this stream is this function's alone
    while (const dirent* entry = readdir(list)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number != own)
            numbers.insert(static_cast<int>(number));
    }
    closedir(list);
    return numbers;
}

}  // namespace open_descriptors
