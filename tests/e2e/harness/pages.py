"""The PC's text page and BIOS data as the harness reads them out of guest
memory, and the page helpers for messages: rows as text, framed dumps, the
cells where two pages differ. Rows and columns are 0-based but in messages."""

ROWS, COLS = 25, 80
PAGE_SIZE = ROWS * COLS * 2
TEXT_PAGE_ADDR = 0xB8000
BIOS_CURSOR_ADDR = 0x450
BIOS_TICKS_ADDR = 0x46C
TICKS_PER_SECOND = 18.2065
TICKS_PER_DAY = 0x1800B0


def _printable(byte):
    """One character cell as text: code page 437, controls shown as '.'."""
    if byte == 0:
        return " "
    if byte < 0x20 or byte == 0x7F:
        return "."
    return bytes([byte]).decode("cp437")


def page_lines(page):
    """The 25 rows of a text page (char/attr pairs) as plain strings.

    Characters 80h-FFh show as their code page 437 glyphs, control
    codes as '.'.
    """
    chars = page[0::2]
    return ["".join(_printable(b) for b in chars[r * COLS:(r + 1) * COLS]).rstrip()
            for r in range(ROWS)]


def page_dump(page):
    """A text page as a framed block of 25 numbered rows, for messages."""
    lines = ["     +" + "-" * COLS + "+"]
    for r, text in enumerate(page_lines(page), 1):
        lines.append("  %2d |%-80s|" % (r, text))
    lines.append("     +" + "-" * COLS + "+")
    return "\n".join(lines)


def page_cell(page, row, col):
    """(char, attr) of a cell, row and col 0-based."""
    i = (row * COLS + col) * 2
    return page[i], page[i + 1]


def page_row_text(page, row):
    """The characters of one row (0-based) as bytes."""
    return bytes(page[row * COLS * 2:(row + 1) * COLS * 2:2])


def format_page_diff(expected, actual, limit=40):
    """List the cells where two pages differ; '' when they are equal.

    Rows and columns count from 1; each cell shows its char (and its code)
    and attribute, expected first.
    """
    diffs = []
    for i in range(0, min(len(expected), len(actual)) - 1, 2):
        if expected[i:i + 2] != actual[i:i + 2]:
            row, col = divmod(i // 2, COLS)
            diffs.append("  row %2d col %2d: expected %r/%02X attr %02X, got %r/%02X attr %02X"
                         % (row + 1, col + 1,
                            _printable(expected[i]), expected[i], expected[i + 1],
                            _printable(actual[i]), actual[i], actual[i + 1]))
    if len(expected) != len(actual):
        diffs.append("  sizes differ: expected %d bytes, got %d" % (len(expected), len(actual)))
    if not diffs:
        return ""
    more = len(diffs) - limit
    shown = diffs[:limit] + (["  ... and %d more cells" % more] if more > 0 else [])
    return "%d cells differ:\n%s" % (len(diffs), "\n".join(shown))
