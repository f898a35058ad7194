// SPDX-License-Identifier: MIT
// The README's picture is one that its command draws, with the default
// number of runs, and the README explains it in the words of its legend,
// which are the tool's own definitions.  A batch's figures differ from run to
// run, so of the shipped picture only what every batch must show is compared.
#include "support.h"

#include "capture.h"
#include "categories.h"
#include "kinds.h"
#include "options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using testing::HasSubstr;
using testing::StartsWith;

// The README's part that shows the picture, from its heading to the next.
std::string readmes_picture_section(const std::string& readme)
{
    const auto link = readme.find("](doc/split-picture.svg)");
    if (link == std::string::npos)
        return "";
    const auto begins = readme.rfind("\n## ", link);
    const auto ends = readme.find("\n## ", link);
    return readme.substr(begins == std::string::npos ? 0 : begins,
                         ends == std::string::npos ? std::string::npos : ends - begins);
}

int count_in(const std::string& label)  // "×81 two blocks..." is 81
{
    return std::stoi(label.substr(std::string("×").size()));
}

TEST(SplitPicture, TheReadmesPictureIsWhatItsCommandDraws)
{
    const std::string section = readmes_picture_section(slurp(FORK_DEMO_SOURCE_DIR "/README.md"));
    ASSERT_NE(section, "") << "the README does not show doc/split-picture.svg";
    const auto block = section.find("```sh\n");
    ASSERT_NE(block, std::string::npos);
    const std::string command = section.substr(block + 6, section.find('\n', block + 6) - block - 6);
    EXPECT_EQ(command.substr(command.rfind("&& ") + 3), "build/release/split-picture")
        << "the README's command draws with other options than its picture: " << command;

    const Drawn drawn = read_picture(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg");
    EXPECT_THAT(drawn.title,
                StartsWith("fork-demo: " + std::to_string(picture::default_runs) + " runs on each kind of output"))
        << "the README's picture is not of the default number of runs";
    EXPECT_THAT(drawn.svg, testing::Not(HasSubstr("<image")));
    ASSERT_EQ(drawn.panels.size(), picture::kinds().size());
    for (std::size_t k = 0; k < picture::kinds().size(); ++k) {
        const Panel& panel = drawn.panels[k];
        EXPECT_EQ(panel.kind, picture::kinds()[k].label);
        int counted = std::accumulate(panel.rows.begin(), panel.rows.end(), 0,
                                      [](int sum, const Row& row) { return sum + count_in(row.label); });
        if (!panel.more.empty())
            counted += std::stoi(panel.more.substr(4));
        EXPECT_EQ(counted, picture::default_runs) << "runs counted in the README's picture, panel " << panel.kind;
        int totalled = 0;
        std::istringstream totals(panel.totals);
        for (std::string word; totals >> word;)
            if (word.rfind("×", 0) == 0)
                totalled += count_in(word);
        EXPECT_EQ(totalled, picture::default_runs) << "runs totalled in the README's picture, panel " << panel.kind;
    }
}

// The README's words for its picture, the text shown in its place, give the
// counts that the picture draws: for each kind of output in the panels'
// order, its runs of two blocks the parent's first, of two blocks the child's
// first, and mixed (whichever process began).
TEST(SplitPicture, TheReadmesPictureIsDescribedWithItsOwnCounts)
{
    const std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    const auto link = readme.find("](doc/split-picture.svg)");
    ASSERT_NE(link, std::string::npos) << "the README does not show doc/split-picture.svg";
    const std::string alt = readme.substr(readme.rfind("![", link), link - readme.rfind("![", link));
    const auto batch = alt.find("In this batch ");
    ASSERT_NE(batch, std::string::npos) << "the picture's description gives no counts: " << alt;
    const std::string sentence = alt.substr(batch, alt.find(". ", batch) - batch);
    std::vector<int> told;
    for (std::size_t at = sentence.find_first_of("0123456789"); at != std::string::npos;
         at = sentence.find_first_of("0123456789", sentence.find_first_not_of("0123456789", at)))
        told.push_back(std::stoi(sentence.substr(at)));

    const Drawn drawn = read_picture(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg");
    std::vector<int> drawn_counts;
    for (const auto& panel : drawn.panels) {
        std::vector<int> totals;
        std::istringstream words(panel.totals);
        for (std::string word; words >> word;)
            if (word.rfind("×", 0) == 0)
                totals.push_back(count_in(word));
        ASSERT_EQ(totals.size(), picture::category_count) << panel.totals;
        drawn_counts.insert(drawn_counts.end(), {totals[0], totals[1], totals[2] + totals[3]});
    }
    EXPECT_EQ(told, drawn_counts) << sentence;
}

// Every category by its name and definition, and the other words of the
// legend and captions, in the README's picture, in one drawn now, and in the
// README's text.
TEST(SplitPicture, TheReadmeAndItsPictureAreToldInTheLegendsWords)
{
    const std::string section = readmes_picture_section(slurp(FORK_DEMO_SOURCE_DIR "/README.md"));
    ASSERT_NE(section, "") << "the README does not show doc/split-picture.svg";
    const Drawn shipped = read_picture(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg");
    Drawing now;
    draw(now, 1, SPLIT_PICTURE_STAND_IN);
    if (HasFatalFailure())
        return;
    std::vector<std::string> words = {
        "a line the parent wrote",
        "a line the child wrote",
        "each run as a row: a cell for each of its " + std::to_string(picture::lines_per_run) +
            " lines, in the order they arrived",
        picture::switch_definition,
        picture::window_definition,
        picture::mixing_rule,
        picture::kernel_time,
    };
    std::transform(
        picture::all_categories.begin(), picture::all_categories.end(), std::back_inserter(words),
        [](picture::Category c) { return std::string(picture::name_of(c)) + ": " + picture::words_for(c).definition; });
    const std::string legend = lowered_and_flat(shipped.words);
    const std::string legend_now = lowered_and_flat(now.drawn.words);
    const std::string told = lowered_and_flat(section);
    for (const auto& said : words) {
        const std::string flat = lowered_and_flat(said);
        EXPECT_THAT(legend, HasSubstr(flat)) << "the README's picture does not say: " << said;
        EXPECT_THAT(legend_now, HasSubstr(flat)) << "a picture drawn now does not say: " << said;
        EXPECT_THAT(told, HasSubstr(flat)) << "the README does not say, as the picture does: " << said;
    }
}

}  // namespace
