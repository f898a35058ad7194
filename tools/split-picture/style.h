// SPDX-License-Identifier: MIT
// How the picture looks, in one place: its colours, sizes and the grid its
// rows are drawn on.  A colour or a size is changed here and nowhere else.
#pragma once

namespace picture::style {

// Colours from Okabe and Ito's set for colour-blind readers; the dark blue
// and the light orange stay apart in grey, and a letter goes beside each.
constexpr const char* parent_colour = "#0072B2";
constexpr const char* child_colour = "#E69F00";
constexpr const char* on_parent_colour = "#ffffff";  // a letter on the parent's colour
constexpr const char* ink = "#222222";
constexpr const char* quiet_ink = "#444444";  // subtitles, axes' numbers, lanes' names
constexpr const char* faint = "#767676";      // axes' marks
constexpr const char* lane = "#f2f2f2";
constexpr const char* mixed_band = "#cccccc";  // behind a run whose lines mixed
constexpr const char* empty_row = "#bbbbbb";
constexpr const char* background = "#ffffff";
constexpr const char* fonts = "DejaVu Sans, Verdana, Arial, sans-serif";

inline const char* colour_of(bool parent) { return parent ? parent_colour : child_colour; }

// Each picture is read on a phone as well as in a README's column: shown
// 380 px wide its smallest text is 12 px or more, shown 880 px wide 16 px or
// more, and at 880 px it fits one screen, about 1100 px tall.  So a picture
// is `width` wide, its smallest text `small`, and at most 1100 * width / 880
// tall, as the tests hold the shipped pictures to.
constexpr double width = 500;
constexpr double left = 16;
constexpr double title = 20;
constexpr double body = 18;
constexpr double small = 16;
constexpr double line_step = 20;      // from one line of small text to the next
constexpr int small_line_chars = 52;  // of small text in the width, at most

}  // namespace picture::style
