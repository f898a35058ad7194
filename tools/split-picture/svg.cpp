// SPDX-License-Identifier: MIT
#include "svg.h"

#include "style.h"

#include <array>
#include <charconv>
#include <cmath>

namespace picture {

// Builds an SVG as text: each drawing call appends its element to one stream, so what is drawn
// later lies on top, and document() wraps the lot in the root element. Coordinates and sizes pass
// through number(), text content and the title through escaped(). Colours, classes and path data
// go in as given, so callers must pass them ready for an attribute. A group opened must be closed
// before document() is called.
std::string number(double value)
{
    // Hundredths as a whole number, so that neither the locale nor a
    // floating-point format decides the digits.
    const long long hundredths = std::llround(value * 100);
    std::array<char, 32> digits{};
    const auto magnitude = hundredths < 0 ? -hundredths : hundredths;
    const auto done = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude / 100);
    // The sign comes from the hundredths, since -0.5 gives 50 / 100 = 0, which has none. -0.004
    // rounds to 0 and gets no minus.
    std::string text = (hundredths < 0 ? "-" : "") + std::string(digits.data(), done.ptr);
    const long long fraction = magnitude % 100;
    if (fraction != 0) {
        // The tens digit is written even when 0: 7.05 leaves 5 and gives ".05", while 7.3 leaves
        // 30 and gives ".3".
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0)
            text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

// Must round just as number() does: 1.0 / 3 becomes 33, then 0.33.
double as_written(double value) { return static_cast<double>(std::llround(value * 100)) / 100; }

// Quotes stay as they are, so the result suits text between tags, not an attribute's value.
std::string escaped(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else if (c == '>')
            result += "&gt;";
        else
            result += c;
    }
    return result;
}

void Svg::text(double x, double baseline, const std::string& content, const TextStyle& style)
{
    out_ << "<text x=\"" << number(x) << "\" y=\"" << number(baseline) << "\" font-size=\"" << number(style.size)
         << "\"";
    if (style.css_class != nullptr)
        out_ << " class=\"" << style.css_class << "\"";
    if (style.anchor != nullptr)
        out_ << " text-anchor=\"" << style.anchor << "\"";
    if (style.bold)
        out_ << " font-weight=\"bold\"";
    // Without its own fill, the text inherits one from the elements around it.
    if (style.fill != nullptr)
        out_ << " fill=\"" << style.fill << "\"";
    out_ << ">" << escaped(content) << "</text>\n";
}

// `extra` follows the fill's closing quote directly, so it must begin with a space unless empty.
void Svg::rect(double x, double top, double w, double h, const char* fill, const char* extra)
{
    out_ << "<rect x=\"" << number(x) << "\" y=\"" << number(top) << "\" width=\"" << number(w) << "\" height=\""
         << number(h) << "\" fill=\"" << fill << "\"" << extra << "/>\n";
}

void Svg::path(const std::string& data, const std::string& attributes)
{
    out_ << "<path " << attributes << " d=\"" << data << "\"/>\n";
}

void Svg::begin_group(const char* css_class) { out_ << "<g class=\"" << css_class << "\">\n"; }

void Svg::end_group() { out_ << "</g>\n"; }

// The background goes in ahead of the drawn elements, or it would cover them.
std::string Svg::document(double width, double height, const std::string& title) const
{
    std::ostringstream doc;
    doc << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width) << "\" height=\"" << number(height)
        << "\" viewBox=\"0 0 " << number(width) << " " << number(height) << "\" font-family=\"" << style::fonts
        << "\" fill=\"" << style::ink << "\">\n"
        << "<!-- SPDX-License-Identifier: MIT -->\n"
        << "<title>" << escaped(title) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"" << style::background << "\"/>\n"
        << out_.str() << "</svg>\n";
    return doc.str();
}

}  // namespace picture
