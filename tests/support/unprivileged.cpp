// SPDX-License-Identifier: MIT
#include "unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace unprivileged {

User nobody()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        throw std::runtime_error("there is no user nobody to run as");
    return {found->pw_uid, found->pw_gid};
}

const char* become(const User& user) noexcept
{
    // The group first: once the user is nobody, it may not change its group.
    if (setgroups(0, nullptr) != 0)
        return "setgroups";
    if (setgid(user.gid) != 0)
        return "setgid";
    if (setuid(user.uid) != 0)
        return "setuid";
    return nullptr;
}

harness::Preparation as_nobody_if_root()
{
    if (geteuid() != 0)
        return {};
    const User user = nobody();
    return [user] { return become(user); };
}

}  // namespace unprivileged
