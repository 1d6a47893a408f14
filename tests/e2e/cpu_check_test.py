#!/usr/bin/env python3
"""ROWKEEP.COM's processor check, the first thing it runs.

No emulator here is an 8086 or an 80286 (QEMU's oldest model is a 486,
Bochs's a Pentium-class machine), so the check's own bytes are run here on
a small 8086 interpreter from the .COM's entry, with FLAGS bits 12-15 as
each processor keeps them: always set (8086/8088/80186), always clear
(80286 in real mode), as written (80386 in real mode) and with IOPL fixed
(80386 in V86 mode, under an EMS manager). The interpreter knows only
8086 instructions and DOS's character output and end of process: any
other instruction, prefix or call fails the run. On the older processors
the message must come out whole and the process end with nothing else
done; on an 80386 the check must come back with the flags as they were.

The same bytes disassembled must hold no operand- or address-size prefix
and no instruction beyond the 8086's. And on QEMU (a 486 or later) the
program still installs."""

import os
import re
import subprocess

from checks import run_checks
from machines import PLAIN, arguments, machine
from prompt import wait_prompt

args = arguments()
COM = os.path.join(args.dos, "ROWKEEP.COM")
ELF = COM + ".elf"
MESSAGE = b"ROWKEEP needs an 80386 or later\r\n"


def symbols():
    out = subprocess.run(["nm", ELF], check=True, capture_output=True, text=True).stdout
    return {p[2]: int(p[0], 16) for p in (line.split() for line in out.splitlines()) if len(p) == 3}


SYMBOLS = symbols()
with open(COM, "rb") as f:
    IMAGE = f.read()


# ------------------------------------------------------------ the processor

class Stop(Exception):
    pass


class Cpu:
    """An 8086 running a .COM loaded at CS:0100, DS = ES = SS = CS, as DOS
    starts one. `flags_high` says what FLAGS bits 12-15 do: 'set', 'clear',
    'free' or 'v86' (IOPL stays as it was, NT is free)."""

    REGS = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]

    def __init__(self, image, flags_high, stop_at=None):
        self.memory = bytearray(0x10000)
        self.memory[0x100:0x100 + len(image)] = image
        self.r = dict.fromkeys(self.REGS, 0)
        self.r["sp"] = 0xFFFE
        self.ip = 0x100
        self.flags_high = flags_high
        self.flags = 0
        self.set_flags(0x0202)
        self.output = bytearray()
        self.exit_code = None
        self.stop_at = stop_at

    def set_flags(self, value):
        """FLAGS as the processor keeps them after a POPF of `value`."""
        high = {"set": 0xF000,                       # 8086, 8088, 80186
                "clear": 0,                          # 80286 in real mode
                "free": value & 0x7000,              # 80386: IOPL and NT, bit 15 reserved
                "v86": (self.flags & 0x3000) | (value & 0x4000),   # IOPL kept (0 here), NT free
                }[self.flags_high]
        self.flags = (value & 0x0FD5) | 0x0002 | high

    def _zf(self, result, width=16):
        mask = (1 << width) - 1
        self.flags = (self.flags & ~0x08C5) | (0x40 if result & mask == 0 else 0) \
            | (0x80 if result & (1 << (width - 1)) else 0)

    # memory and stack
    def byte(self):
        b = self.memory[self.ip]
        self.ip = (self.ip + 1) & 0xFFFF
        return b

    def word(self):
        return self.byte() | self.byte() << 8

    def push(self, value):
        self.r["sp"] = (self.r["sp"] - 2) & 0xFFFF
        self.memory[self.r["sp"]:self.r["sp"] + 2] = (value & 0xFFFF).to_bytes(2, "little")

    def pop(self):
        value = int.from_bytes(self.memory[self.r["sp"]:self.r["sp"] + 2], "little")
        self.r["sp"] = (self.r["sp"] + 2) & 0xFFFF
        return value

    def reg8(self, n):
        return (self.r[self.REGS[n & 3]] >> (8 if n & 4 else 0)) & 0xFF

    def set_reg8(self, n, value):
        name, shift = self.REGS[n & 3], 8 if n & 4 else 0
        self.r[name] = (self.r[name] & ~(0xFF << shift)) | (value & 0xFF) << shift

    def modrm_regs(self, what):
        m = self.byte()
        if m >> 6 != 3:
            raise Stop("%s with a memory operand at %04X" % (what, self.ip - 2))
        return (m >> 3) & 7, m & 7

    def jump8(self, taken):
        d = self.byte()
        if taken:
            self.ip = (self.ip + (d - 256 if d > 127 else d)) & 0xFFFF

    def step(self):
        at = self.ip
        op = self.byte()
        r = self.r
        if op == 0xFC:                       # cld
            self.flags &= ~0x0400
        elif op == 0x9C:                     # pushf
            self.push(self.flags)
        elif op == 0x9D:                     # popf
            self.set_flags(self.pop())
        elif 0x50 <= op <= 0x57:             # push reg16
            self.push(r[self.REGS[op - 0x50]])
        elif 0x58 <= op <= 0x5F:             # pop reg16
            r[self.REGS[op - 0x58]] = self.pop()
        elif op == 0x89:                     # mov r/m16, reg16 (registers)
            src, dst = self.modrm_regs("mov")
            r[self.REGS[dst]] = r[self.REGS[src]]
        elif op == 0x88:                     # mov r/m8, reg8 (registers)
            src, dst = self.modrm_regs("mov")
            self.set_reg8(dst, self.reg8(src))
        elif 0xB0 <= op <= 0xB7:             # mov reg8, imm8
            self.set_reg8(op - 0xB0, self.byte())
        elif 0xB8 <= op <= 0xBF:             # mov reg16, imm16
            r[self.REGS[op - 0xB8]] = self.word()
        elif op == 0x25:                     # and ax, imm16
            r["ax"] &= self.word()
            self._zf(r["ax"])
        elif op == 0x0D:                     # or ax, imm16
            r["ax"] |= self.word()
            self._zf(r["ax"])
        elif op == 0x3D:                     # cmp ax, imm16
            self._zf(r["ax"] - self.word())
        elif op == 0xA9:                     # test ax, imm16
            self._zf(r["ax"] & self.word())
        elif op == 0x84:                     # test r/m8, reg8 (registers)
            a, b = self.modrm_regs("test")
            self._zf(self.reg8(a) & self.reg8(b), 8)
        elif op == 0xAC:                     # lodsb (DF clear)
            if self.flags & 0x0400:
                raise Stop("lodsb with DF set")
            self.set_reg8(0, self.memory[r["si"]])
            r["si"] = (r["si"] + 1) & 0xFFFF
        elif op == 0x74:                     # je/jz short
            self.jump8(self.flags & 0x40)
        elif op == 0x75:                     # jne/jnz short
            self.jump8(not self.flags & 0x40)
        elif op == 0xEB:                     # jmp short
            self.jump8(True)
        elif op == 0xE9:                     # jmp near
            d = self.word()
            self.ip = (self.ip + d) & 0xFFFF
        elif op == 0xE8:                     # call near
            d = self.word()
            self.push(self.ip)
            self.ip = (self.ip + d) & 0xFFFF
        elif op == 0xC3:                     # ret
            self.ip = self.pop()
        elif op == 0xCD:                     # int
            self.interrupt(self.byte(), at)
        else:
            raise Stop("%02X at %04X is not an instruction this check may use"
                       % (op, at))

    def interrupt(self, number, at):
        ah = self.r["ax"] >> 8
        if number == 0x21 and ah == 0x02:
            self.output.append(self.r["dx"] & 0xFF)
        elif number == 0x21 and ah == 0x4C:
            self.exit_code = self.r["ax"] & 0xFF
            raise Stop(None)
        else:
            raise Stop("INT %02Xh AH=%02Xh at %04X" % (number, ah, at))

    def run(self, limit=100000):
        for _ in range(limit):
            if self.stop_at is not None and self.ip == self.stop_at:
                return None
            try:
                self.step()
            except Stop as e:
                return e.args[0]
        return "no end after %d instructions" % limit


def after_check():
    """The address the check returns to: right after the call in StartProgram."""
    start = SYMBOLS["StartProgram"]
    code = IMAGE[start - 0x100:start - 0x100 + 16]
    at = code.index(b"\xe8")
    return start + at + 3


def on_old_processor(flags_high):
    def check():
        cpu = Cpu(IMAGE, flags_high)
        problem = cpu.run()
        if problem:
            raise AssertionError("the check did not end the program: %s; printed %r"
                                 % (problem, bytes(cpu.output)))
        if bytes(cpu.output) != MESSAGE:
            raise AssertionError("printed %r, expected %r" % (bytes(cpu.output), MESSAGE))
        if cpu.exit_code == 0:
            raise AssertionError("ended with code 0")
    return check


def on_386(flags_high):
    def check():
        back = after_check()
        cpu = Cpu(IMAGE, flags_high, stop_at=back)
        before = cpu.flags
        problem = cpu.run()
        if problem or cpu.ip != back:
            raise AssertionError("the check did not come back on an 80386 (%s), IP %04X; printed %r"
                                 % (problem, cpu.ip, bytes(cpu.output)))
        if cpu.output:
            raise AssertionError("printed %r on an 80386" % bytes(cpu.output))
        if cpu.flags & ~0x0400 != before:
            raise AssertionError("FLAGS %04X after the check, %04X before" % (cpu.flags, before))
        if cpu.r["sp"] != 0xFFFE:
            raise AssertionError("SP %04X after the check" % cpu.r["sp"])
    return check


# ------------------------------------------------------------ the bytes

ALLOWED = {"jmp", "cld", "call", "pushf", "popf", "push", "pop", "mov", "and", "or", "cmp", "test",
           "je", "jne", "ret", "lods", "int"}


def disassembled(start, stop):
    out = subprocess.run(["objdump", "-d", "-M", "i8086", "--start-address=%#x" % start,
                          "--stop-address=%#x" % stop, ELF],
                         check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S+)?\s*(.*)$", line)
        if m and m.group(3):
            found.append((int(m.group(1), 16), bytes.fromhex(m.group(2)), m.group(3), m.group(4)))
    return found


def only_8086_bytes():
    start = SYMBOLS["StartProgram"]
    ranges = [(SYMBOLS["_start"], SYMBOLS["_start"] + 3), (start, after_check()),
              (SYMBOLS["CheckProcessor"], SYMBOLS["CheckProcessorEnd"])]
    bad = []
    count = 0
    for low, high in ranges:
        for at, code, mnemonic, operands in disassembled(low, high):
            count += 1
            if code[0] in (0x66, 0x67) or code[0] == 0x0F or mnemonic not in ALLOWED:
                bad.append("%04X: %s %s %s" % (at, code.hex(" "), mnemonic, operands))
            if mnemonic.startswith("j") and mnemonic != "jmp" and len(code) != 2:
                bad.append("%04X: %s: not a short jump" % (at, code.hex(" ")))
    if bad or count < 20:
        raise AssertionError("%d instructions; not 8086 code:\n%s" % (count, "\n".join(bad)))


def installs_on_qemu():
    with machine(args, PLAIN, ["ROWKEEP"]) as dos:
        page, _ = wait_prompt(dos)
        text = bytes(page[0::2])
        if b"RowKeep available as ALT-A" not in text or b"needs an 80386" in text:
            raise AssertionError("ROWKEEP did not install on QEMU's processor")


checks = [("only 8086 instructions before and in the check", only_8086_bytes),
          ("8086: the message, and the program ends", on_old_processor("set")),
          ("80286: the message, and the program ends", on_old_processor("clear")),
          ("80386 in real mode: the check comes back", on_386("free")),
          ("80386 in V86 mode: the check comes back", on_386("v86")),
          ("installs on QEMU's processor", installs_on_qemu)]
run_checks(checks)
