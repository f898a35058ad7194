// SPDX-License-Identifier: MIT
// The test process's own open descriptors, to show that the harness leaves
// none behind.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <set>
#include <string>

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
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::atoi(name.c_str()) != own)
            numbers.insert(std::atoi(name.c_str()));
    }
    closedir(list);
    return numbers;
}

}  // namespace open_descriptors
