#!/usr/bin/env python3
"""ROWKEEP.COM on a third PC: FreeDOS 1.3 in Bochs, with Bochs's own BIOS
and the LGPL VGA BIOS, with EMS (HIMEMX + JEMM386) and without, as FreeDOS
1.3 installs itself (JEMMEX without EMS, the shell in upper memory), and
the older FreeDOS floppy with its EMM386, which puts the page frame at E000
(where the bytes of INT 30h and 31h, DOS's far jump, read as pointers into
its first 32 KB). The same checks as on QEMU, run over a BochsMachine:

- the main path: the banner, pop-ups at the prompt and over KEYREC with
  tag, untag, help and the print menu (condensed, then plain), E with the
  screen and cursor exact, C:\\SAVED.TXT and LPT1 byte for byte;
- the second start: its box, the screen back, no second copy;
- X: refused over a later program (KEYREC), done at the prompt with the
  largest free block back; as installed also refused in a second shell
  (with /U's reason there), done by /U at the prompt and in a batch
  file's PAUSE;
- PATTERN's memory intact through pop-ups of every kind of work;
- without EMS, PATTERN /A's data in blocks from DOS, where the pop-up runs."""

from checks import run_checks
from machines import BOCHS_INSTALLED, BOCHS_MODES, BOCHS_PLAIN
from rowkeep_place_test import data_blocks
from rowkeep_removal_test import kept_over_later_program, removed_at_prompt, removed_in_batch, second_shell
from rowkeep_swap_test import POPUP_WORK, pattern_popups
from rowkeep_test import main_path, second_start

# Every kind of pop-up work twice: each pop-up costs more on Bochs.
PATTERN_POPUPS = 2 * len(POPUP_WORK)

checks = []
for mode in BOCHS_MODES + [BOCHS_INSTALLED]:
    checks += [("main path on %s" % mode, main_path(mode)),
               ("second start on %s" % mode, second_start(mode)),
               ("X over a later program keeps it on %s" % mode, kept_over_later_program(mode)),
               ("X at the prompt removes it on %s" % mode, removed_at_prompt(mode)),
               ("PATTERN's memory through %d pop-ups on %s" % (PATTERN_POPUPS, mode),
                pattern_popups(mode, PATTERN_POPUPS))]
checks += [("PATTERN's data in blocks from DOS on %s" % m, data_blocks(m)) for m in (BOCHS_PLAIN, BOCHS_INSTALLED)]
checks += [("X and /U in a second shell keep it, /U at the prompt removes it on %s" % BOCHS_INSTALLED,
            second_shell(BOCHS_INSTALLED)),
           ("X in a batch file's PAUSE removes it on %s" % BOCHS_INSTALLED, removed_in_batch(BOCHS_INSTALLED))]

run_checks(checks, parallel=4)
