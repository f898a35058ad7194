// SPDX-License-Identifier: MIT
// split-picture's modules, each against the promise its header makes: which
// category an order of lines is, how a number is written in the picture
// whatever the locale, how text is broken into lines, and which mixed orders
// a panel draws.
#include "support.h"

#include "categories.h"
#include "layout.h"
#include "svg.h"
#include "tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using picture::Category;
using picture_tests::blocks;
using testing::Each;
using testing::ElementsAre;
using testing::SizeIs;

TEST(SplitPictureCategories, AnOrderIsTheCategoryOfItsSwitchesAndItsFirstLine)
{
    struct Case {
        const char* order;
        int switches;
        Category category;
    };
    for (const auto& c :
         {Case{"P52 C52", 1, Category::parent_first}, Case{"C52 P52", 1, Category::child_first},
          Case{"P26 C52 P26", 2, Category::mixed_parent_began}, Case{"C1 P52 C51", 2, Category::mixed_child_began},
          Case{"P1 C1 P51 C51", 3, Category::mixed_parent_began}}) {
        EXPECT_EQ(picture::switches(blocks(c.order)), c.switches) << c.order;
        EXPECT_EQ(picture::category_of(blocks(c.order)), c.category) << c.order;
    }
    for (const Category c : picture::all_categories)
        EXPECT_EQ(picture::is_mixed(c), std::string(picture::name_of(c)).rfind("mixed, ", 0) == 0);
}

TEST(SplitPictureSvg, WritesNumbersWithAPointWhateverTheLocale)
{
    // A locale whose decimal mark is a comma, where the system has one.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(picture::number(7.3), "7.3");
    EXPECT_EQ(picture::number(104), "104");
    EXPECT_EQ(picture::number(-0.5), "-0.5");
    EXPECT_EQ(picture::number(0.004), "0");
    EXPECT_EQ(picture::number(-0.004), "0");
    EXPECT_EQ(picture::number(12.345), "12.35");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(picture::escaped("a < b & c > d"), "a &lt; b &amp; c &gt; d");
}

TEST(SplitPictureLayout, BreaksTextAtBlanksIntoLinesOfAtMostTheWidthGiven)
{
    const std::string text = "the lines switch between the processes more than once, the parent's first";
    const auto lines = picture::wrapped(text, 30);
    EXPECT_THAT(lines, Each(testing::ResultOf([](const std::string& l) { return l.size() <= 30; }, true)));
    std::string joined;
    for (const auto& line : lines)
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, text);
    // A character of several bytes counts once.
    EXPECT_THAT(picture::wrapped("µµµ µµµ", 7), ElementsAre("µµµ µµµ"));
}

TEST(SplitPictureTally, APanelDrawsTheFewestTheMedianAndTheMostSwitchesOfBothMixedCategories)
{
    picture::Series series;
    int number = 0;
    for (const char* order :
         {"P26 C52 P26", "C1 P52 C51", "P1 C1 P51 C51", "P26 C52 P26", "P52 C52", "P1 C1 P1 C1 P50 C50"}) {
        picture::Captured run;
        run.number = ++number;
        run.who = blocks(order);
        series.runs.push_back(run);
    }
    const picture::Tally t = picture::tally(series);
    EXPECT_EQ(t.count, (std::array<int, picture::category_count>{1, 0, 4, 1}));
    const auto drawn = picture::mixed_drawn(t);
    ASSERT_THAT(drawn, SizeIs(3));
    EXPECT_EQ(drawn[0].group->who, blocks("P26 C52 P26"));  // 2 switches, the first run of the two with 2
    EXPECT_EQ(drawn[0].group->count, 2);
    EXPECT_STREQ(drawn[0].of_range, ", the fewest");
    EXPECT_EQ(drawn[1].group->who, blocks("C1 P52 C51"));
    EXPECT_EQ(drawn[1].category, Category::mixed_child_began);
    EXPECT_STREQ(drawn[1].of_range, ", the median");
    EXPECT_EQ(drawn[2].group->who, blocks("P1 C1 P1 C1 P50 C50"));
    EXPECT_STREQ(drawn[2].of_range, ", the most");
    EXPECT_EQ(picture::mixed_not_drawn(t), 1);
}

}  // namespace
