// SPDX-License-Identifier: MIT
// The README's picture is one that its command draws, with the default
// number of runs, and the README explains it in the words of its legend,
// which are the tool's own definitions.  A batch's figures differ from run to
// run, so of the shipped picture only what every batch must show is compared.
// Each picture is shown in a lesson that split-picture's help gives it.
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using testing::HasSubstr;
using testing::StartsWith;

// The README, whose lessons each show their picture.
std::string readme_text() { return slurp(FORK_DEMO_SOURCE_DIR "/README.md"); }

// The lessons' pictures the README shows, lesson 3's by kind first.
std::vector<std::string> shipped()
{
    return {"doc/split-picture.svg", "doc/split-picture-fork.svg", "doc/split-picture-why.svg"};
}

// The shipped pictures, read as one.
Drawn shipped_pictures()
{
    std::vector<std::string> paths = shipped();
    for (auto& path : paths)
        path.insert(0, FORK_DEMO_SOURCE_DIR "/");
    return read_pictures(paths);
}

// Shown 880 px wide it fits a screen; shown 380 px wide, on a phone, its
// smallest text is still 12 px.
void expect_it_fits(const Sheet& sheet)
{
    EXPECT_LE(sheet.height * 880 / sheet.width, 1100) << sheet.path;
    for (const auto& e : sheet.elements)
        if (e.tag == "text") {
            EXPECT_GE(std::stod(e.attribute("font-size")) * 380 / sheet.width, 12) << sheet.path << ": " << e.text;
        }
}

// Each lesson's picture is in the README, with the command that draws it
// right under it, the default one; the shipped pictures count every run, and
// each fits a phone and a screen.
TEST(SplitPicture, TheReadmesPictureIsWhatItsCommandDraws)
{
    const std::string section = readme_text();
    ASSERT_NE(section, "") << "the README does not show doc/split-picture.svg";
    for (const auto& path : shipped()) {
        const auto link = section.find("](" + path + ")");
        ASSERT_NE(link, std::string::npos) << "the README does not show " << path;
        const auto block = section.find("```sh\n", link);
        ASSERT_NE(block, std::string::npos) << "no command under " << path;
        const std::string command = section.substr(block + 6, section.find('\n', block + 6) - block - 6);
        EXPECT_EQ(command.substr(command.rfind("&& ") + 3), "build/release/split-picture")
            << "the README draws " << path << " with other options: " << command;
        const auto next = section.find("](doc/", link + 1);
        EXPECT_TRUE(next == std::string::npos || next > block)
            << "another picture comes between " << path << " and its command";
    }
    const Drawn drawn = shipped_pictures();
    EXPECT_THAT(drawn.title,
                StartsWith("fork-demo: " + std::to_string(picture::default_runs) + " runs on each kind of output"))
        << "the README's picture is not of the default number of runs";
    EXPECT_THAT(drawn.svg, testing::Not(HasSubstr("<image")));
    ASSERT_EQ(drawn.panels.size(), picture::kinds().size());
    for (std::size_t k = 0; k < picture::kinds().size(); ++k) {
        const Panel& panel = drawn.panels[k];
        EXPECT_EQ(panel.kind, picture::kinds()[k].label);
        EXPECT_EQ(std::accumulate(panel.counts.begin(), panel.counts.end(), 0), picture::default_runs)
            << "runs counted in the README's picture, " << panel.kind;
    }
    for (const auto& sheet : drawn.sheets)
        expect_it_fits(sheet);
}

// The lessons that a text gives: every number in it.
std::set<int> lessons_in(const std::string& text)
{
    std::set<int> lessons;
    for (std::size_t at = text.find_first_of("0123456789"); at != std::string::npos;
         at = text.find_first_of("0123456789", text.find_first_not_of("0123456789", at)))
        lessons.insert(std::stoi(text.substr(at)));
    return lessons;
}

// A shipped picture's heading, the one text drawn at 20 px: "" for none.
std::string heading_of(const std::string& path)
{
    const std::string svg = slurp(FORK_DEMO_SOURCE_DIR "/" + path);
    const std::string mark = "font-size=\"20\" font-weight=\"bold\">";
    const auto at = svg.find(mark);
    return at == std::string::npos ? "" : svg.substr(at + mark.size(), svg.find('<', at) - at - mark.size());
}

// The lesson of the README's that shows `path`: the number of the "## Lesson
// N" section it is in, or 0 for none.
int lesson_showing(const std::string& readme, const std::string& path)
{
    const auto link = readme.find("](" + path + ")");
    const auto heading = link == std::string::npos ? std::string::npos : readme.rfind("\n## ", link);
    if (heading == std::string::npos || readme.compare(heading, 11, "\n## Lesson ") != 0)
        return 0;
    return std::stoi(readme.substr(heading + 11));
}

// split-picture's help gives each of its pictures the lessons it is for, as
// doc/advanced.md does, and the README shows it in one of them.
TEST(SplitPicture, EachPictureIsShownInALessonThatItsHelpGivesIt)
{
    const std::string help = lowered_and_flat(picture::help_text());
    const std::string opening = "picture for each lesson: ";
    const auto from = help.find(opening);
    ASSERT_NE(from, std::string::npos) << "the help gives no picture its lesson: " << help;
    std::istringstream parts(help.substr(from + opening.size(), help.find(". ", from) - from - opening.size()));
    const std::string readme = readme_text();
    const std::string advanced = lowered_and_flat(slurp(FORK_DEMO_SOURCE_DIR "/doc/advanced.md"));
    int told = 0;
    for (std::string part; std::getline(parts, part, ';');) {
        part.erase(0, part.find_first_not_of(' '));
        const std::string file = part.substr(0, part.find_first_of(" ,"));
        ASSERT_EQ(file.rfind("file", 0), 0U) << "a picture the help names not as FILE: " << part;
        const std::string name = "split-picture" + file.substr(4);
        const std::set<int> lessons = lessons_in(part.substr(file.size()));
        EXPECT_EQ(lessons.count(lesson_showing(readme, "doc/" + name)), 1U)
            << "the README shows doc/" << name << " in lesson " << lesson_showing(readme, "doc/" + name)
            << ", where the help says: " << part;
        const auto named = advanced.find("`" + name + "` (");
        ASSERT_NE(named, std::string::npos) << "doc/advanced.md does not give " << name << " its lessons";
        EXPECT_EQ(lessons_in(advanced.substr(named, advanced.find(')', named) - named)), lessons)
            << "doc/advanced.md gives " << name << " other lessons than the help: " << part;
        EXPECT_EQ(lessons_in(heading_of("doc/" + name)), lessons)
            << "doc/" << name << " is headed \"" << heading_of("doc/" + name) << "\", where the help says: " << part;
        ++told;
    }
    EXPECT_EQ(told, static_cast<int>(shipped().size()));
}

// The README's words for its picture, the text shown in its place, give the
// counts that the picture draws: for each kind of output in the panels'
// order, its runs of each kind, in the table's order of columns.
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
        ASSERT_EQ(panel.counts.size(), picture::category_count) << panel.kind;
        drawn_counts.insert(drawn_counts.end(), panel.counts.begin(), panel.counts.end());
    }
    EXPECT_EQ(told, drawn_counts) << sentence;
}

// The pictures' words, in the README's pictures, in ones drawn now, and in
// the README's text: the colours, each category's name, the window, the rule
// and what a time is; the README also gives each category's definition.
TEST(SplitPicture, TheReadmeAndItsPictureAreToldInTheLegendsWords)
{
    const std::string section = readme_text();
    ASSERT_NE(section, "") << "the README does not show doc/split-picture.svg";
    const Drawn in_readme = shipped_pictures();
    Drawing now;
    draw(now, 1, SPLIT_PICTURE_STAND_IN);
    if (HasFatalFailure())
        return;
    std::vector<std::string> words = {
        "a line the parent wrote", "a line the child wrote", picture::window_definition,
        picture::mixing_rule,      picture::kernel_time,
    };
    std::transform(picture::all_categories.begin(), picture::all_categories.end(), std::back_inserter(words),
                   [](picture::Category c) { return std::string(picture::name_of(c)); });
    const std::string legend = lowered_and_flat(in_readme.words);
    const std::string legend_now = lowered_and_flat(now.drawn.words);
    const std::string told = lowered_and_flat(section);
    for (const auto& said : words) {
        const std::string flat = lowered_and_flat(said);
        EXPECT_THAT(told, HasSubstr(flat)) << "the README does not say, as the pictures do: " << said;
        if (flat.find("two blocks, ") == 0 || flat.find("mixed, ") == 0)
            continue;  // a column's head, its name broken over lines
        EXPECT_THAT(legend, HasSubstr(flat)) << "the README's pictures do not say: " << said;
        EXPECT_THAT(legend_now, HasSubstr(flat)) << "pictures drawn now do not say: " << said;
    }
    for (const picture::Category c : picture::all_categories) {
        const std::string defined = std::string(picture::name_of(c)) + ": " + picture::words_for(c).definition;
        EXPECT_THAT(told, HasSubstr(lowered_and_flat(defined))) << "the README does not define " << defined;
    }
}

// The musl build's picture, in the README's part on another C library, with
// the command that draws it under it.  Whether a batch cuts a line is chance,
// so what is held is what every batch shows: all its runs counted, every mark
// it draws named in its legend and the README in the same words, and the
// description giving the counts of cut lines the picture gives, if any.
TEST(SplitPicture, TheReadmesMuslPictureIsWhatItsCommandDrawsAndIsToldAsItIs)
{
    const std::string readme = readme_text();
    const auto part = readme.find("### Another C library");
    ASSERT_NE(part, std::string::npos) << "the README has no part on another C library";
    const std::string section = readme.substr(part, readme.find("\n## ", part) - part);
    const auto link = section.find("](doc/split-picture-musl.svg)");
    ASSERT_NE(link, std::string::npos) << "the part on another C library does not show doc/split-picture-musl.svg";
    const auto block = section.find("```sh\n", link);
    ASSERT_NE(block, std::string::npos) << "no command under doc/split-picture-musl.svg";
    EXPECT_EQ(section.substr(block + 6, section.find('\n', block + 6) - block - 6),
              "build/release/split-picture --binary build/musl/fork-demo --output split-picture-musl.svg");
    EXPECT_THAT(lowered_and_flat(section), HasSubstr(lowered_and_flat(picture::cut_line)))
        << "the README does not name a cut line as the picture does";

    EXPECT_EQ(heading_of("doc/split-picture-musl.svg"), heading_of("doc/split-picture.svg"))
        << "the musl build's picture is not headed as the picture of the same lesson";
    const Drawn drawn = read_picture(FORK_DEMO_SOURCE_DIR "/doc/split-picture-musl.svg");
    EXPECT_THAT(drawn.title,
                StartsWith("fork-demo: " + std::to_string(picture::default_runs) + " runs on each kind of output"));
    ASSERT_EQ(drawn.panels.size(), picture::kinds().size());
    bool marked = false;
    for (const auto& panel : drawn.panels) {
        EXPECT_EQ(std::accumulate(panel.counts.begin(), panel.counts.end(), 0), picture::default_runs) << panel.kind;
        marked = marked || !panel.cut.empty();
    }
    ASSERT_EQ(drawn.sheets.size(), 1U);
    expect_it_fits(drawn.sheets[0]);
    EXPECT_EQ(drawn.cut_legend, marked ? picture::cut_line : "")
        << "the legend names a cut line's mark where, and only where, the picture draws one";
    const std::string alt = section.substr(section.rfind("![", link), link - section.rfind("![", link));
    if (drawn.cut_counts.empty()) {
        EXPECT_THAT(lowered_and_flat(alt), HasSubstr("no line cut in two")) << alt;
    } else {
        const std::string counts = drawn.cut_counts.substr(0, drawn.cut_counts.size() - 1);  // but its full stop
        EXPECT_THAT(lowered_and_flat(alt), HasSubstr(lowered_and_flat(counts))) << alt;
    }
}

}  // namespace
