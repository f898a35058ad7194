// SPDX-License-Identifier: MIT
// A small SVG writer: text, rectangles and paths, in groups that name what
// they hold, with numbers written the same way whatever the locale.
#pragma once

#include <sstream>
#include <string>

namespace picture {

// At most two decimals, no trailing zeros: "7.3", "104", "-0.5".
std::string number(double value);
// The value that number() writes, so that edges computed from it meet where
// the values they came from did.
double as_written(double value);

// Text as XML character data.
std::string escaped(const std::string& text);

struct TextStyle {
    double size;
    const char* fill = nullptr;    // nullptr: the picture's ink
    const char* anchor = nullptr;  // "start", "middle", "end"; nullptr: start
    bool bold = false;
    const char* css_class = nullptr;
};

class Svg {
  public:
    double y = 0;  // where the next part begins

    void text(double x, double baseline, const std::string& content, const TextStyle& style);
    void rect(double x, double top, double w, double h, const char* fill, const char* extra = "");
    // A path: its data, its attributes ("stroke=\"#000\"" or "fill=...").
    void path(const std::string& data, const std::string& attributes);
    void begin_group(const char* css_class);
    void end_group();
    // The whole document, `height` tall, around what was drawn.
    std::string document(double width, double height, const std::string& title) const;

  private:
    std::ostringstream out_;
};

}  // namespace picture
