// SPDX-License-Identifier: MIT
#include "interleaving.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace picture {

namespace {

constexpr std::uint16_t never = std::numeric_limits<std::uint16_t>::max();

// switches[(i, j, s)]: the fewest switches that give the output's first i + j
// bytes from `first`'s first i and `second`'s first j, the last of them from
// `first` (s 0) or `second` (s 1); `never` when none do.
class Switches {
  public:
    Switches(std::size_t first, std::size_t second) : width_(second + 1), cells_((first + 1) * width_ * 2, never) {}
    std::uint16_t& at(std::size_t i, std::size_t j, std::size_t s) { return cells_[(i * width_ + j) * 2 + s]; }

  private:
    std::size_t width_;
    std::vector<std::uint16_t> cells_;
};

std::uint16_t after(std::uint16_t same, std::uint16_t other)
{
    const unsigned switched = other == never ? never : other + 1U;
    return static_cast<std::uint16_t>(std::min<unsigned>(same, switched));
}

}  // namespace

std::vector<bool> split_between(const std::string& out, const std::string& first, const std::string& second)
{
    if (out.size() != first.size() + second.size() || out.size() >= never)
        return {};
    Switches table(first.size(), second.size());
    table.at(0, 0, 0) = 0;
    table.at(0, 0, 1) = 0;
    for (std::size_t i = 0; i <= first.size(); ++i)
        for (std::size_t j = 0; j <= second.size(); ++j) {
            if (i > 0 && out[i + j - 1] == first[i - 1])
                table.at(i, j, 0) = after(table.at(i - 1, j, 0), table.at(i - 1, j, 1));
            if (j > 0 && out[i + j - 1] == second[j - 1])
                table.at(i, j, 1) = after(table.at(i, j - 1, 1), table.at(i, j - 1, 0));
        }
    std::size_t i = first.size();
    std::size_t j = second.size();
    std::size_t s = table.at(i, j, 0) <= table.at(i, j, 1) ? 0 : 1;
    if (table.at(i, j, s) == never)
        return {};
    // Back from the end, each byte to the side that gave it, by a step that
    // keeps to the fewest switches.
    std::vector<bool> of_first(out.size());
    while (i + j > 0) {
        of_first[i + j - 1] = s == 0;
        const std::uint16_t here = table.at(i, j, s);
        if (s == 0)
            --i;
        else
            --j;
        if (i + j > 0 && table.at(i, j, s) != here)
            s = 1 - s;
    }
    return of_first;
}

}  // namespace picture
