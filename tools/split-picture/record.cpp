// SPDX-License-Identifier: MIT
#include "record.h"

#include "failure.h"

#include <sstream>

namespace picture {

std::string record_of(const std::string& program, int runs, const std::vector<Series>& batch)
{
    std::ostringstream out;
    out << "# split-picture: " << runs << " runs of " << program << " on each kind of output.\n"
        << "# Each run is a line \"== KIND run N parent PID child PID reads N\", then its output, each line\n"
        << "# after the time it arrived in microseconds after the parent's first line (\"-\" for a file,\n"
        << "# which is read only after the run).\n";
    for (const auto& series : batch)
        for (const auto& run : series.runs) {
            out << "== " << series.kind->name << " run " << run.number << " parent " << run.parent << " child "
                << run.child << " reads " << run.reads << "\n";
            for (const auto& line : run.lines)
                out << (run.timed ? std::to_string(line.micros) : std::string("-")) << " " << line.text << "\n";
        }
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

Captured run_head(const Reader& reader, const std::string& line, std::string& kind)
{
    std::istringstream head(line.substr(3));
    std::string run_word;
    std::string parent_word;
    std::string child_word;
    std::string reads_word;
    Captured run;
    head >> kind >> run_word >> run.number >> parent_word >> run.parent >> child_word >> run.child >> reads_word >>
        run.reads;
    if (!head || run_word != "run" || parent_word != "parent" || child_word != "child" || reads_word != "reads")
        reader.refuse("not a run's head: " + line);
    return run;
}

void add_line(const Reader& reader, Captured& run, const std::string& line)
{
    const auto space = line.find(' ');
    if (space == std::string::npos)
        reader.refuse("a line of output without its time: " + line);
    const std::string time = line.substr(0, space);
    const std::string text = line.substr(space + 1);
    run.timed = time != "-";
    long long micros = 0;
    if (run.timed) {
        std::size_t used = 0;
        try {
            micros = std::stoll(time, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != time.size() || time.empty())
            reader.refuse("a time that is not a number: " + line);
    }
    const bool by_parent = pid_of(text) == run.parent;
    run.lines.push_back({by_parent, micros, text});
    run.who += by_parent ? 'P' : 'C';
}

}  // namespace

std::vector<Series> read_record(const std::string& text, const std::string& name)
{
    std::vector<Series> batch(kinds().size());
    for (std::size_t k = 0; k < batch.size(); ++k)
        batch[k].kind = &kinds()[k];
    Reader reader{name};
    Captured* run = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ++reader.line_number;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("== ", 0) == 0) {
            std::string kind;
            Captured head = run_head(reader, line, kind);
            const Kind* known = kind_named(kind);
            if (known == nullptr)
                reader.refuse("no kind of output is called '" + kind + "'");
            auto& series = batch[static_cast<std::size_t>(known - kinds().data())];
            series.runs.push_back(std::move(head));
            run = &series.runs.back();
        } else if (run == nullptr) {
            reader.refuse("output before any run's head: " + line);
        } else {
            add_line(reader, *run, line);
        }
    }
    return batch;
}

}  // namespace picture
