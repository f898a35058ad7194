// SPDX-License-Identifier: MIT
// An open file descriptor with exactly one owner.
// - It closes the descriptor once: when it is destroyed, reset or assigned to,
//   and never again after it was released or moved from.
// - It is moved, never copied, so two owners of one descriptor cannot exist.
// - close(2)'s own result is not reported: on Linux the descriptor is gone
//   whatever close returns, and calling it again could close another's.
#pragma once

namespace harness {

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    ~Descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Hands the descriptor to the caller, who must close it; this owns none after.
    int release() noexcept;
    // Closes the descriptor owned so far, if any, and owns `fd` from now on.
    void reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

}  // namespace harness
