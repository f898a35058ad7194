// SPDX-License-Identifier: MIT
#include "record.h"

#include "failure.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace picture {

// Turns a batch of series into tab-separated text and back. Writing is a plain walk over series,
// runs and lines; reading rebuilds that nesting from flat rows, opening a new run whenever the
// series or the run number changes. A run is checked for its full number of lines only when the
// row after it, or the end of the text, shows that it is over. A bad row is refused through one
// Reader, whose line count read_record() advances before the row is parsed.
const char* const record_header = "kind\tcpus\trun\tprocess\tpid\tkernel_us\tcut\tline";

namespace {

// The head of a record from before the cut column: its runs cannot say which
// of their lines were cut, so a picture drawn from it would hide them.
const char* const head_without_cuts = "kind\tcpus\trun\tprocess\tpid\tkernel_us\tline";

}  // namespace

// The sign is taken from nanos itself, because a whole part of 0 would lose it: -500 gives
// "-0.500". The fraction is filled up to three digits, so 5 gives "0.005", not "0.5".
std::string micros_of(long long nanos)
{
    const long long whole = std::llabs(nanos);
    std::string fraction = std::to_string(whole % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (nanos < 0 ? "-" : "") + std::to_string(whole / 1000) + "." + fraction;
}

// A series without runs leaves no row, so read_record() cannot bring it back, and a series' source
// is not written. An untimed run has an empty time field, which keeps it apart from a write at
// "0.000".
std::string record_of(const std::vector<Series>& batch)
{
    std::ostringstream out;
    out << record_header << "\n";
    for (const auto& series : batch)
        for (const auto& run : series.runs)
            for (const auto& line : run.lines)
                out << series.kind->name << "\t" << series.cpus << "\t" << run.number << "\t"
                    << (line.by_parent ? "parent" : "child") << "\t" << (line.by_parent ? run.parent : run.child)
                    << "\t" << (run.timed ? micros_of(line.nanos) : "") << "\t" << (line.cut ? "yes" : "no") << "\t"
                    << line.text << "\n";
    return out.str();
}

namespace {

struct Reader {
    const std::string& name;
    int line_number = 0;
    [[noreturn]] void refuse(const std::string& why) const
    {
        throw Failure(name + ":" + std::to_string(line_number) + ": " + why);
    }
};

// Empty fields are kept, the last one too, so n tabs always give n + 1 fields. An untimed row thus
// still has its 8, while a tab inside the output line makes a ninth and add_line() refuses the
// row.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// A whole number of at least `least`, or -1.
long long whole_number(const std::string& text, long long least)
{
    // Twelve digits at most keep std::stoll within range and leave nanos_from() room to multiply
    // by 1000. Signs are refused, so -1 cannot be mistaken for a value that was read.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const long long value = std::stoll(text);
    return value < least ? -1 : value;
}

// "52.318" as nanoseconds; false when it is not µs to the ns.
bool nanos_from(const std::string& text, long long& nanos)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    const auto point = digits.find('.');
    // The point and exactly three digits must remain: in "52.318" the size is 6 and the point at
    // 2, which leaves 4.
    if (point == std::string::npos || digits.size() - point != 4)
        return false;
    const long long whole = whole_number(digits.substr(0, point), 0);
    const long long fraction = whole_number(digits.substr(point + 1), 0);
    if (whole < 0 || fraction < 0)
        return false;
    // The sign is applied last, to the sum: "-0.500" has a whole part of 0, which could not carry
    // it.
    nanos = (negative ? -1 : 1) * (whole * 1000 + fraction);
    return true;
}

void check_whole(const Reader& reader, const Series& series)
{
    // On the first row add_line() has just created the series but not yet its run, so there is
    // nothing to check.
    if (series.runs.empty())
        return;
    const Captured& run = series.runs.back();
    const auto parents = std::count(run.who.begin(), run.who.end(), 'P');
    if (parents != lines_per_process || run.who.size() != lines_per_run)
        reader.refuse("run " + std::to_string(run.number) + " of " + series.kind->name + " ends with " +
                      std::to_string(parents) + " lines from the parent and " +
                      std::to_string(static_cast<long>(run.who.size()) - parents) + " from the child, not " +
                      std::to_string(lines_per_process) + " of each");
}

// Gives an index, not a pointer or reference, since push_back() may move the series already in the
// batch.
std::size_t series_for(std::vector<Series>& batch, const Kind* kind, const std::string& cpus)
{
    for (std::size_t s = 0; s < batch.size(); ++s)
        if (batch[s].kind == kind && batch[s].cpus == cpus)
            return s;
    batch.push_back({kind, cpus, {}, {}});
    return batch.size() - 1;
}

// `current`: the series of the line before, or batch.size() before the first.
void add_line(const Reader& reader, std::vector<Series>& batch, std::size_t& current, const std::string& line)
{
    const auto f = fields_of(line);
    if (f.size() != 8)
        reader.refuse("not 8 fields separated by tabs: " + line);
    const Kind* kind = kind_named(f[0]);
    if (kind == nullptr)
        reader.refuse("no kind of output is called '" + f[0] + "'");
    if (!f[1].empty() && f[1].find_first_not_of("0123456789,") != std::string::npos)
        reader.refuse("CPUs that are not numbers separated by commas: '" + f[1] + "'");
    const long long number = whole_number(f[2], 1);
    if (number < 0)
        reader.refuse("a run that is not a number from 1: '" + f[2] + "'");
    if (f[3] != "parent" && f[3] != "child")
        reader.refuse("a process that is neither parent nor child: '" + f[3] + "'");
    const long long pid = whole_number(f[4], 1);
    if (pid < 0 || pid_of(f[7]) != pid)
        reader.refuse("a pid that is not the one its line begins with: '" + f[4] + "'");
    long long nanos = 0;
    if (!f[5].empty() && !nanos_from(f[5], nanos))
        reader.refuse("a time that is not µs to the ns, as 52.318: '" + f[5] + "'");
    if (f[6] != "yes" && f[6] != "no")
        reader.refuse("a cut that is neither yes nor no: '" + f[6] + "'");
    const std::size_t s = series_for(batch, kind, f[1]);
    // Run numbers start again in each series, so the series is compared as well as the number. The
    // run that ends here is checked before the new one is pushed, because check_whole() looks at
    // the last run of its series; a refusal therefore names the line after the short run.
    if (s != current || batch[s].runs.empty() || batch[s].runs.back().number != number) {
        if (current < batch.size())
            check_whole(reader, batch[current]);
        batch[s].runs.push_back({});
        batch[s].runs.back().number = static_cast<int>(number);
        batch[s].runs.back().timed = !f[5].empty();
        current = s;
    }
    Captured& run = batch[s].runs.back();
    const bool by_parent = f[3] == "parent";
    (by_parent ? run.parent : run.child) = static_cast<pid_t>(pid);
    // The first row of a run settles whether it is timed; each later row has to agree.
    if (run.timed != !f[5].empty())
        reader.refuse("a line without a time in a run with times, or one with a time in a run without");
    // lines, who and cut_lines grow together, one letter in who for each line; check_whole()
    // counts those letters.
    run.lines.push_back({by_parent, nanos, f[7], f[6] == "yes"});
    run.who += by_parent ? 'P' : 'C';
    run.cut_lines += f[6] == "yes" ? 1 : 0;
}

}  // namespace

std::vector<Series> read_record(const std::string& text, const std::string& name)
{
    std::vector<Series> batch;
    Reader reader{name};
    std::size_t current = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ++reader.line_number;
        if (reader.line_number == 1) {
            // Tested before the general comparison, which would also refuse this head but without
            // saying why.
            if (line == head_without_cuts)
                reader.refuse("a record from an older split-picture, whose head has no column cut: which of its "
                              "lines were cut in two it does not say; draw its runs again");
            if (line != record_header)
                reader.refuse("not the head of a record of split-picture's runs, which names its columns");
            continue;
        }
        add_line(reader, batch, current, line);
    }
    if (reader.line_number == 0)
        throw Failure(name + ": empty, not a record of split-picture's runs");
    // No row follows the last run to set off its check, so it is made here. A record with a head
    // alone has no series and gives an empty batch.
    if (current < batch.size())
        check_whole(reader, batch[current]);
    return batch;
}

}  // namespace picture
