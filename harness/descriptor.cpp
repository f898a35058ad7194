// SPDX-License-Identifier: MIT
#include "descriptor.h"

#include <unistd.h>

#include <utility>

namespace harness {

// The source gives up its descriptor before the one held here is closed, so two owners never
// overlap.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int Descriptor::release() noexcept { return std::exchange(fd_, -1); }

void Descriptor::reset(int fd) noexcept
{
    // With 5 held, reset(7) closes 5, but reset(5) keeps it open.
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd)
        close(old);
}

}  // namespace harness
