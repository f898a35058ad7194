# SPDX-License-Identifier: MIT
"""The generic mutants of one file, for tools/mutate.

A mutant replaces the lines [start, end) of a file with `after` (a list of
lines, empty for a deletion).  Its key is the file, the mutated line's text
without its indentation, and the mutation's words: no line number, so that an
entry of tools/mutate-equivalents still holds after the lines above it move.
"""

import re
from dataclasses import dataclass, field


@dataclass
class Mutant:
    path: str
    start: int  # 0-based index of the first line replaced
    end: int
    mutation: str
    after: list = field(default_factory=list)
    before: str = ""
    at: int = None  # the line shown, where it is not the first one replaced

    @property
    def line(self):
        return self.at or self.start + 1

    @property
    def key(self):
        return (self.path, self.before.strip(), self.mutation)


def kind_of(path, text):
    name = path.rsplit("/", 1)[-1]
    first = text.split("\n", 1)[0]
    if name.endswith((".cpp", ".h", ".hpp", ".cc")):
        return "cpp"
    if name == "CMakeLists.txt" or name.endswith(".cmake"):
        return "cmake"
    if name.endswith(".py") or (first.startswith("#!") and "python" in first):
        return "python"
    if name.endswith(".sh") or (first.startswith("#!") and re.search(r"\b(ba)?sh\b", first)):
        return "shell"
    if path == "doc/measured.md" or name.endswith(".runs"):
        return "record"
    if name.endswith(".md") or re.fullmatch(r"man/.*\.[1-8]", path) or name == "LICENSE":
        return "prose"
    if name.endswith(".svg"):
        return "picture"
    if name == "debian-packages":
        return "words"
    return "other"


# Each pattern, and what it becomes; a pattern's first group is what changes.
COMPARISONS = {
    "cpp": [(" == ", " != "), (" != ", " == "), (" < ", " <= "), (" <= ", " < "), (" > ", " >= "),
            (" >= ", " > "), (" && ", " || "), (" || ", " && ")],
    "python": [(" == ", " != "), (" != ", " == "), (" < ", " <= "), (" <= ", " < "), (" > ", " >= "),
               (" >= ", " > "), (" and ", " or "), (" or ", " and "), (" in ", " not in ")],
    "shell": [(" -eq ", " -ne "), (" -ne ", " -eq "), (" -lt ", " -le "), (" -le ", " -lt "),
              (" -gt ", " -ge "), (" -ge ", " -gt "), (" && ", " || "), (" || ", " && ")],
    "cmake": [(" LESS ", " LESS_EQUAL "), (" LESS_EQUAL ", " LESS "), (" GREATER ", " GREATER_EQUAL "),
              (" GREATER_EQUAL ", " GREATER "), (" AND ", " OR "), (" OR ", " AND ")],
}
SHELL_TESTS = [(" = ", " != "), (" != ", " = "), (" -n ", " -z "), (" -z ", " -n ")]
ARITHMETIC = [(" + ", " - "), (" - ", " + "), (" * ", " / "), (" / ", " * "), (" % ", " * ")]
CPP_ARITHMETIC = [("++", "--"), ("--", "++"), (" += ", " -= "), (" -= ", " += ")]
# C++'s (void)!call() negates a result only to throw it away, quieting the warning of an unused one.
NEGATIONS = {"cpp": r"(?<!\(void\))!(?=[\w(])", "python": r"\bnot ", "shell": r"(?<= )! ", "cmake": r"\bNOT "}
INTEGER = re.compile(r"(?<![\w.$#])\d+(?![\w.]|\.\d)")
OPTION = re.compile(r"(?<=[\s(])(--?[A-Za-z][^\s\"')]*|LINKER:[^\s\"')]+)")
SHELL_TEST_OPERATORS = {"-eq", "-ne", "-lt", "-le", "-gt", "-ge", "-n", "-z", "-f", "-d", "-e", "-x", "-t",
                        "-s", "-r", "-w", "-o", "-a", "-L", "-h", "-p", "-S", "-nt", "-ot"}
CMAKE_BLOCKS = {"if", "elseif", "else", "endif", "foreach", "endforeach", "while", "endwhile", "function",
                "endfunction", "macro", "endmacro", "block", "endblock"}
SHELL_STRUCTURE = re.compile(
    r"(then|fi|do|done|esac|else|;;|\{|\}|\(|\)|EOF|[^()]*\)|case .* in|if .*|elif .*|while .*|until .*|for .*"
    r"|.*\{|.*<<-?\s*'?\"?\w+'?\"?.*|.*\\|.*;;)")


def ordinal(count):
    return "" if count == 1 else f" (#{count})"


def code_spans(kind, lines):
    """For each line, how much of it is code: the rest is a comment."""
    spans, in_block = [], False
    for line in lines:
        if kind == "cpp":
            stripped = line.strip()
            if in_block:
                spans.append(0)
                in_block = "*/" not in line
                continue
            if stripped.startswith("/*"):
                in_block = "*/" not in stripped
                spans.append(0)
                continue
            spans.append(comment_start(line, "//", "\"'"))
        elif kind == "python" and (in_block or line.strip().startswith('"""')):
            # A docstring is for the reader, as a comment is.
            quotes = line.count('"""')
            spans.append(0)
            in_block = (in_block and quotes == 0) or (not in_block and quotes == 1)
        elif kind in ("shell", "python"):
            spans.append(comment_start(line, "#", "\"'"))
        elif kind in ("cmake", "words", "other"):
            spans.append(comment_start(line, "#", '"'))
        else:
            spans.append(len(line))
    return spans


def comment_start(line, marker, quotes):
    quote, index = None, 0
    while index < len(line):
        char = line[index]
        if quote:
            if char == "\\" and quote == '"':
                index += 1
            elif char == quote:
                quote = None
        elif char in quotes:
            quote = char
        elif line.startswith(marker, index) and (marker == "//" or index == 0 or line[index - 1] in " \t"):
            return index
        index += 1
    return len(line)


def mask_strings(code):
    """The code with its double-quoted strings blanked, so that no operator inside one is mutated."""
    return re.sub(r'"(\\.|[^"\\])*"', lambda match: " " * len(match.group(0)), code)


def replacements(path, index, line, code, pairs, masked=True):
    searched = mask_strings(code) if masked else code
    for pattern, replacement in pairs:
        count = 0
        for match in re.finditer(re.escape(pattern), searched):
            count += 1
            if pattern.strip() in "+-" and ('"' in (line[match.start() - 1:match.start()], line[match.end()])):
                continue  # strings are joined, not added: the mutant would not build
            after = line[:match.start()] + replacement + line[match.end():]
            yield Mutant(path, index, index + 1, f"'{pattern.strip()}' -> '{replacement.strip()}'{ordinal(count)}",
                         [after])


def negations(path, index, line, code, kind):
    count = 0
    for match in re.finditer(NEGATIONS[kind], mask_strings(code)):
        count += 1
        after = line[:match.start()] + line[match.end():]
        yield Mutant(path, index, index + 1, f"drop '{match.group(0).strip()}'{ordinal(count)}", [after])


def integers(path, index, line, code, both_ways):
    counts = {}
    for match in INTEGER.finditer(code):
        number = int(match.group(0))
        counts[number] = counts.get(number, 0) + 1
        moves = [number + 1, number - 1] if both_ways and number > 0 else [number + 1]
        for moved in moves:
            after = line[:match.start()] + str(moved) + line[match.end():]
            yield Mutant(path, index, index + 1, f"{number} -> {moved}{ordinal(counts[number])}", [after])


def options(path, index, line, code, kind):
    counts = {}
    in_test = kind == "shell" and re.search(r"(\[|\btest) ", code)
    for match in OPTION.finditer(mask_strings(code) if kind == "cmake" else code):
        word = match.group(0)
        if word == "--" or (in_test and word in SHELL_TEST_OPERATORS):
            continue
        counts[word] = counts.get(word, 0) + 1
        after = (line[:match.start()].rstrip(" ") + " " + line[match.end():].lstrip(" ")).rstrip(" ")
        yield Mutant(path, index, index + 1, f"drop option {word}{ordinal(counts[word])}", [after])


def words(path, index, line, code):
    if ":" not in code:
        return
    head, tail = code.split(":", 1)
    for match in re.finditer(r"\S+", tail):
        start, end = len(head) + 1 + match.start(), len(head) + 1 + match.end()
        after = (line[:start].rstrip(" ") + " " + line[end:].lstrip(" ")).rstrip(" ")
        yield Mutant(path, index, index + 1, f"drop {match.group(0)}", [after])


def deletable(path, kind, lines, spans, index, previous):
    """Whether the line is a whole statement, so that deleting it leaves code that still parses."""
    code = lines[index][:spans[index]].strip()
    if not code or lines[index].lstrip().startswith("#!"):
        return False
    if kind == "cpp":
        return (code.endswith(";") and not code.startswith(("}", "#", ")")) and "{" not in code
                and (previous is None or previous.endswith((";", "{", "}", ":")) or previous.startswith("#")))
    if kind == "python":
        return (not code.endswith((":", ",", "(", "[", "{", "\\")) and not code.startswith((")", "]", "}"))
                and (previous is None or not previous.endswith((",", "(", "[", "{", "\\"))))
    if kind == "shell":
        return not SHELL_STRUCTURE.fullmatch(code) and not (previous or "").endswith("\\")
    return kind in ("other", "words") and not path.endswith(".json")


def cmake_commands(path, lines, spans):
    """Each command that is not a block's own, deleted whole, however many lines it takes."""
    index = 0
    while index < len(lines):
        match = re.match(r"\s*(\w+)\s*\(", lines[index][:spans[index]])
        if not match:
            index += 1
            continue
        depth, end, quoted = 0, index, False
        while end < len(lines):
            for char in lines[end][:spans[end]] if not quoted else lines[end]:
                if char == '"':
                    quoted = not quoted
                elif not quoted:
                    depth += {"(": 1, ")": -1}.get(char, 0)
            end += 1
            if depth <= 0 and not quoted:
                break
        if match.group(1).lower() not in CMAKE_BLOCKS:
            size = end - index
            yield Mutant(path, index, end, "delete the command" + (f" ({size} lines)" if size > 1 else ""))
        index = end if match.group(1).lower() not in CMAKE_BLOCKS else index + 1


def prose_spans(path, lines):
    """Numbers anywhere but in comments; lines to delete only in the blocks of commands the reader runs."""
    spans, in_block, blocks = [], False, []
    for line in lines:
        stripped = line.strip()
        fence = stripped.startswith("```") or stripped in (".EX", ".EE", ".nf", ".fi")
        comment = stripped.startswith(('.\\"', "<!--", "'\\\""))
        spans.append(0 if comment or fence else len(line))
        blocks.append(in_block and not fence and bool(stripped) and not comment)
        if fence:
            in_block = stripped in (".EX", ".nf") or (stripped.startswith("```") and not in_block)
    return spans, blocks


def json_members(path, lines):
    """Each scalar member deleted, and the comma before it when it was the last."""
    for index, line in enumerate(lines):
        if not re.fullmatch(r'\s*"[^"]+":\s*[^\[{]*', line):
            continue
        if line.rstrip().endswith(",") or index == 0 or not lines[index - 1].rstrip().endswith(","):
            yield Mutant(path, index, index + 1, "delete the line")
        else:
            mutant = Mutant(path, index - 1, index + 1, "delete the line", [lines[index - 1].rstrip()[:-1]])
            mutant.before, mutant.at = line, index + 1
            yield mutant


def mutants_of(path, text):
    lines = text.split("\n")
    kind = kind_of(path, text)
    if kind == "record":  # what was measured: a figure changed is another batch's, which no one could tell
        return []
    code_kind = kind in ("cpp", "python", "shell", "cmake")
    if kind == "prose":
        spans, blocks = prose_spans(path, lines)
    else:
        spans, blocks = code_spans(kind, lines), [False] * len(lines)
    found, previous, conditions = [], None, False
    for index, line in enumerate(lines):
        if "SPDX-License-Identifier" in line or (index == 0 and line.startswith("#!")):
            continue
        code = line[:spans[index]]
        if kind == "picture":  # the text a person reads, not the drawing's coordinates
            code = re.sub(r"<[^>]*>?|^[^<>]*>", lambda match: " " * len(match.group(0)), line)
            # When and where the batch ran is what was measured, as a record's figures are.
            conditions = conditions or '<g class="conditions">' in line
            if conditions:
                code = ""
                conditions = "</g>" not in line
        if kind == "cpp" and code.lstrip().startswith("#include"):
            code = ""
        # A listed reason is for the reader, as a comment is (deleting it still spoils its entry).
        if path in ("tools/mutate-equivalents", "tools/mutate-faults") and line.startswith("  why: "):
            code = ""
        if code_kind:
            pairs = COMPARISONS[kind] + (SHELL_TESTS if kind == "shell" and re.search(r"(\[|\btest) ", code) else [])
            if kind == "cpp" or kind == "python" or (kind == "shell" and "((" in code) or "math(" in code:
                pairs = pairs + ARITHMETIC + (CPP_ARITHMETIC if kind == "cpp" else [])
            # CMake's math() takes its expression as a string.
            found += replacements(path, index, line, code, pairs, masked=kind != "cmake")
            found += negations(path, index, line, code, kind)
        if kind in ("shell", "cmake"):
            found += options(path, index, line, code, kind)
        if kind == "words":
            found += words(path, index, line, code)
        found += integers(path, index, line, code, both_ways=code_kind)
        if blocks[index] or (kind != "cmake" and deletable(path, kind, lines, spans, index, previous)):
            found.append(Mutant(path, index, index + 1, "delete the line"))
        if code.strip():
            previous = code.strip()
    if kind == "cmake":
        found += cmake_commands(path, lines, spans)
    if path.endswith(".json"):
        found += json_members(path, lines)
    for mutant in found:
        mutant.before = mutant.before or lines[mutant.start]
    found.sort(key=lambda mutant: mutant.start)
    return found
