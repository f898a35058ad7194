// SPDX-License-Identifier: MIT
// Many runs at once, on every kind of output: a loaded machine reorders the
// two processes' lines, but never loses, splits or repeats one.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using harness::Output;

TEST(UnderLoad, EveryOneOfManyConcurrentRunsIsExact)
{
    constexpr int runs = 300;
    constexpr int at_once = 30;
    const Output outputs[] = {Output::pipe, Output::file, Output::terminal};

    int exact = 0;
    for (int first = 0; first < runs; first += at_once) {
        std::vector<harness::Started> batch;
        for (int i = first; i < first + at_once; ++i)
            batch.push_back(harness::start({outputs[i % 3]}));
        for (auto& started : batch) {
            const auto output = started.invocation.output;
            const auto result = expectations::is_exact_normal_run(harness::collect(std::move(started)));
            if (result)
                ++exact;
            else
                ADD_FAILURE() << "a run into a " << harness::name(output) << ": " << result.message();
        }
        // One bad batch tells all; the runs not yet collected are ended as
        // the batch goes out of scope.
        if (exact != first + at_once)
            break;
    }
    EXPECT_EQ(exact, runs);
}

}  // namespace
