#!/usr/bin/env python3
"""What README.md and the manual (doc/ROWKEEP.TXT) quote, against what the
build and the program say: python3 quotes_test.py --dos build/dos

Figures. Every figure written with a thousands comma in either text, and
the KB figures named below, is claimed by a rule of FIGURES: the words
around it say which figure it is, and the figure must be the build's, as
tests/e2e/figures.py derives it from the ELF linked beside each .COM (that
module says how each follows from the link's symbols; the size report
checks the resident bytes it measures on every PC against the same
figure). A figure no rule claims fails too, so a new one cannot be written
by hand unchecked; a rule that claims nothing fails, so a reworded text is
looked at again. "about N KB" is N as the bytes round to whole KB.

Texts. Every text in double quotes in either (and README's `Run-time
Error ...`, `Error # ...` and `Syntax:`), and each message of the manual's
table, is what ROWKEEP.COM says: its words are among the texts the .COM
holds (between NULs and line ends), whole or as the end of one, others
and the start of one, as the program writes them out one after another;
XX, XXXX, NN, N and "..." (and, failing that, a number) stand for what
varies. The manual's /? listing, help window and print menu are the
program's lines in their order; its banner's lines are the program's.
A few quotes are no words of ROWKEEP's (NOT_SAID, each with its reason).

Each failure names the file and line of the quote and what is true."""

import argparse
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from figures import EMS_PAGE, Figures  # noqa: E402

TEXTS = ["README.md", "doc/ROWKEEP.TXT"]
NUMBER = r"(\d{1,3}(?:,\d{3})*|\d+)"


def kb(figure):
    return int(figure / 1024 + 0.5)


# (what it is, how the build gives it, the words around it with the figure
# as the group NUMBER, the true figure from (ROWKEEP's Figures, WHOLE's)).
FIGURES = [
    ("the kernel with its PSP and EMS's routines", "__resident_ems - 16",
     r"the kernel with its PSP and EMS's routines, %s," % NUMBER, lambda r, w: r.resident["ems"] - 16),
    ("resident while asleep with EMS", "__resident_ems",
     r"%s bytes \(the kernel with its PSP" % NUMBER, lambda r, w: r.resident["ems"]),
    ("resident while asleep with the swap file", "__resident_file",
     r"come back exactly \| %s bytes \|" % NUMBER, lambda r, w: r.resident["file"]),
    ("resident while asleep with EMS", "__resident_ems",
     r"shows ROWKEEP's %s bytes with EMS" % NUMBER, lambda r, w: r.resident["ems"]),
    ("resident while asleep with EMS", "__resident_ems",
     r"keeps %s bytes of conventional memory with EMS" % NUMBER, lambda r, w: r.resident["ems"]),
    ("resident while asleep with the swap file", "__resident_file",
     r"with XMS, %s with the swap file" % NUMBER,
     lambda r, w: r.resident["file"]),
    ("resident while asleep with XMS", "__resident_xms",
     r"with EMS, %s with XMS" % NUMBER, lambda r, w: r.resident["xms"]),
    ("resident while asleep with XMS", "__resident_xms",
     r"Conventional memory used while asleep with XMS: %s bytes" % NUMBER, lambda r, w: r.resident["xms"]),
    ("resident while asleep with XMS", "__resident_xms",
     r"%s bytes with XMS" % NUMBER, lambda r, w: r.resident["xms"]),
    ("resident while asleep with EMS", "__resident_ems",
     r"Conventional memory used while asleep with EMS: %s bytes" % NUMBER, lambda r, w: r.resident["ems"]),
    ("resident while asleep with the swap file", "__resident_file",
     r"Conventional memory used while asleep with the swap file: %s bytes" % NUMBER,
     lambda r, w: r.resident["file"]),
    ("resident while asleep with EMS", "__resident_ems",
     r"which is %s bytes less while ROWKEEP is resident" % NUMBER, lambda r, w: r.resident["ems"]),
    ("the resident budget", "__resident_budget (com.ld's, which its link asserts)",
     r"memory block header is over %s bytes" % NUMBER, lambda r, w: r.budget),
    ("the resident budget", "__resident_budget (com.ld's, which its link asserts)",
     r"budget of %s bytes" % NUMBER, lambda r, w: r.budget),
    ("borrowed while awake", "__swap_bytes",
     r"the %s bytes it runs in" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake", "__swap_bytes",
     r"block of %s bytes" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake", "__swap_bytes",
     r"those %s bytes go to the swap file" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake", "__swap_bytes",
     r"whose %s bytes also go out" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake", "__swap_bytes",
     r"block with %s bytes free of handlers" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake", "__swap_bytes",
     r"needs %s bytes (?:of memory )?to run in" % NUMBER, lambda r, w: r.borrowed),
    ("borrowed while awake, in KB", "__swap_bytes / 1024",
     r"less than %s KB free" % NUMBER, lambda r, w: kb(r.borrowed)),
    ("a program's own block, in KB", "(64 KB + __swap_bytes) / 1024",
     r"(?:its own block: (?:about )?|a program under )%s KB" % NUMBER, lambda r, w: kb(65536 + r.borrowed)),
    ("the swap file", "__swap_file_bytes",
     r"%s bytes: the image and room for what it borrows" % NUMBER, lambda r, w: r.swap_file),
    ("the swap file", "__swap_file_bytes",
     r"room for the file: %s bytes" % NUMBER, lambda r, w: r.swap_file),
    ("written back at each sleep", "__variable_bytes",
     r"the image that can change, %s bytes, is written back" % NUMBER, lambda r, w: r.written_back),
    ("whole", "WHOLE.COM's (__image_end + 15) / 16 x 16 + 16",
     r"right above the kernel \| %s bytes \|" % NUMBER, lambda r, w: w.whole),
    ("whole", "WHOLE.COM's (__image_end + 15) / 16 x 16 + 16",
     r"Memory: about \d+ KB \(%s bytes\)" % NUMBER, lambda r, w: w.whole),
    ("whole, in KB", "WHOLE.COM's whole / 1024",
     r"Memory: about %s KB" % NUMBER, lambda r, w: kb(w.whole)),
    ("the .COM's size", "ROWKEEP.COM's length",
     r"ROWKEEP\.COM is a file of about \d+ KB \(%s bytes\)" % NUMBER, lambda r, w: r.com),
    ("the .COM's size, in KB", "ROWKEEP.COM's length / 1024",
     r"ROWKEEP\.COM is a file of about %s KB" % NUMBER, lambda r, w: kb(r.com)),
    ("the block DOS gives it to start", "__image_end",
     r"a free block of about \d+ KB \(%s bytes: the program with its PSP" % NUMBER, lambda r, w: r.start),
    ("the block DOS gives it to start, in KB", "__image_end / 1024",
     r"a free block of about %s KB \(" % NUMBER, lambda r, w: kb(r.start)),
    ("what /U keeps while it asks, in KB", "__kept_paragraphs x 16 / 1024",
     r"but about %s KB" % NUMBER, lambda r, w: kb(r.kept)),
    ("EMS pages taken", "__ems_pages",
     r"%s pages(?:,| \() ?\d+ KB" % NUMBER, lambda r, w: r.ems_pages),
    ("EMS taken, in KB", "__ems_pages x 16 KB",
     r"\d+ pages(?:,| \() ?%s KB" % NUMBER, lambda r, w: r.ems_pages * EMS_PAGE // 1024),
    ("EMS taken, in KB", "__ems_pages x 16 KB",
     r"the first %s KB of the (?:EMS )?page frame" % NUMBER, lambda r, w: r.ems_pages * EMS_PAGE // 1024),
    ("the program's stack, in KB", "ProgramStackBytes / 1024",
     r"data and %s KB stack" % NUMBER, lambda r, w: r.stack // 1024),
]

# Quotes that are no words of ROWKEEP's, and why.
NOT_SAID = {
    "slow: waited N s for ...": "the test harness's message",
    "installsources 1": "a line of FDNPKG's configuration",
}
PLACEHOLDER = r"\.\.\.|XXXX|XX|NN|\bN\b"


class Text:
    """A document with its white space folded (a phrase may wrap), and the
    line each folded character came from."""

    def __init__(self, name):
        self.name = name
        with open(os.path.join(ROOT, name), "rb") as f:
            self.raw = f.read().decode("cp437").replace("\r\n", "\n")
        folded, self.lines, line = [], [], 1
        for char in self.raw:
            if char.isspace():
                if folded and folded[-1] != " ":
                    folded.append(" ")
                    self.lines.append(line)
                line += char == "\n"
            else:
                folded.append(char)
                self.lines.append(line)
        self.folded = "".join(folded)

    def where(self, at):
        return "%s:%d" % (self.name, self.lines[min(at, len(self.lines) - 1)])


def check_figures(texts, rowkeep, whole):
    faults = []
    for text in texts:
        claimed = set()
        for what, how, pattern, truth in FIGURES:
            for m in re.finditer(pattern, text.folded):
                claimed.add(m.start(1))
                quoted, true = int(m.group(1).replace(",", "")), truth(rowkeep, whole)
                if quoted != true:
                    faults.append("%s: \"%s\" quotes %s as %s; the build says %s (%s)"
                                  % (text.where(m.start()), m.group(0), what, m.group(1), "{:,}".format(true), how))
        for m in re.finditer(r"(?<![\d,.])\d{1,3}(?:,\d{3})+(?![\d,])", text.folded):
            if m.start() not in claimed:
                context = text.folded[max(0, m.start() - 40):m.end() + 40]
                faults.append("%s: %s is a figure no rule checks (\"...%s...\"): name it in FIGURES"
                              % (text.where(m.start()), m.group(0), context))
    for what, how, pattern, truth in FIGURES:
        if not any(re.search(pattern, text.folded) for text in texts):
            faults.append("no text says %r any more (%s): reword the rule or drop it" % (pattern, what))
    return faults


def program_texts(com):
    """The texts ROWKEEP.COM holds, in their order: its bytes split at NULs
    and line ends, those of three characters or more."""
    with open(com, "rb") as f:
        image = f.read()
    return [t.decode("cp437") for t in re.split(rb"[\0\r\n]", image) if len(t) >= 3]


def said(part, texts):
    """Whether the program can write `part`: within one of its texts, or as
    the end of one, whole ones, then the start of one."""
    if any(part in t for t in texts):
        return True
    ends = {i for i in range(1, len(part)) if any(t.endswith(part[:i]) for t in texts)}
    seen = set()
    while ends:
        at = ends.pop()
        if at in seen:
            continue
        seen.add(at)
        rest = part[at:]
        if any(t.startswith(rest) for t in texts):
            return True
        ends |= {at + len(t) for t in texts if rest.startswith(t)}
    return False


def quote_said(quote, texts):
    for variable in (PLACEHOLDER, PLACEHOLDER + r"|\d+"):
        parts = [p.strip() for p in re.split(variable, quote)]
        parts = [p for p in parts if p]
        if parts and all(said(p, texts) or said(p[0].lower() + p[1:], texts) for p in parts):
            return True
    return False


def quotes(text):
    """(where, quote) of every text quoted as the program's."""
    found = [(text.where(m.start(1)), m.group(1)) for m in re.finditer(r'"([^"]+)"', text.folded)]
    found += [(text.where(m.start(1)), m.group(1))
              for m in re.finditer(r"`((?:Run-time Error|Error #|Syntax:)[^`]*)`", text.folded)]
    # The manual's table of messages: each message at the start of its line.
    for n, line in enumerate(text.raw.split("\n"), 1):
        m = re.match(r"  ((?:Error #|Run-time Error) [^,(]*?)\s*(?:,|\(|$)", line)
        if m:
            found.append(("%s:%d" % (text.name, n), m.group(1)))
    return found


def block(text, lead_in):
    """The indented lines after the line ending in `lead_in`, up to a blank
    line, without the indent they share."""
    lines = text.raw.split("\n")
    for n, line in enumerate(lines):
        if line.rstrip().endswith(lead_in):
            out = []
            for after in lines[n + 1:]:
                if not after.strip():
                    if out:
                        break
                    continue
                out.append(after.rstrip())
            indent = min(len(line) - len(line.lstrip()) for line in out)
            return n + 2, [line[indent:] for line in out]
    raise AssertionError("%s has no line ending in %r" % (text.name, lead_in))


def in_order(lines, texts):
    """Whether `lines` are texts of the program one after another (the first
    may end a text, the last start one: the bytes around them need no NUL)."""
    texts = [t.rstrip() for t in texts]
    last = len(lines) - 1
    for i in range(len(texts) - last):
        if (texts[i].endswith(lines[0]) and texts[i + 1:i + last] == lines[1:last]
                and texts[i + last].startswith(lines[last])):
            return True
    return False


def check_texts(texts, manual, program, version):
    faults = []
    for text in texts:
        for where, quote in quotes(text):
            if quote in NOT_SAID:
                continue
            if not quote_said(quote, program):
                faults.append("%s: \"%s\" is not what ROWKEEP.COM says" % (where, quote))
    versioned = lambda lines: [line.replace("x.y", version) for line in lines]   # noqa: E731
    for lead_in, what, mapped in (
            ("ROWKEEP /? reads:", "the /? listing", versioned),
            ("The help window (F1) reads:", "the help window",
             lambda lines: [re.sub(r"^\^ ", "\x18 ", re.sub(r"^v ", "\x19 ", line)) for line in lines]),
            ("P opens the print menu:", "the print menu", None)):
        line, lines = block(manual, lead_in)
        # The print menu's lines are its choices' labels and the abort line,
        # each a text of its own wherever the compiler puts it; the digit
        # each begins with gives their order.
        if not (in_order(mapped(lines), program) if mapped else
                all(any(t.rstrip() == l for t in program) for l in lines) and
                [l[:2] for l in lines] == ["%d)" % (n + 1) for n in range(len(lines))]):
            faults.append("%s:%d: %s is not the program's lines, in its order:\n    %s"
                          % (manual.name, line, what, "\n    ".join(lines)))
    line, lines = block(manual, "the DOS prompt under the banner:")
    for n, row in enumerate(versioned(lines)):
        inner = row.strip("|+= ")
        if inner and not said(inner, program):
            faults.append("%s:%d: the banner's %r is not what ROWKEEP.COM shows" % (manual.name, line + n, inner))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dos", required=True, help="the folder of the built .COM programs")
    args = parser.parse_args()
    texts = [Text(name) for name in TEXTS]
    manual = texts[1]
    with open(os.path.join(ROOT, "shell", "version.h")) as f:
        version = re.search(r'#define\s+ROWKEEP_VERSION\s+"([^"]*)"', f.read()).group(1)
    faults = check_figures(texts, Figures(args.dos), Figures(args.dos, "WHOLE"))
    faults += check_texts(texts, manual, program_texts(os.path.join(args.dos, "ROWKEEP.COM")), version)
    for fault in faults:
        print("FAIL " + fault)
    print("%s: %s" % (" and ".join(TEXTS), "%d quotes wrong" % len(faults) if faults else
                      "every figure and message quoted is the build's"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
