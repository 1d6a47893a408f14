/* Facts of the PC and of DOS that the assembly and the C++ share: places
   in the BIOS data area, in a PSP and in a memory control block, and the
   order of the register block. Plain #defines, so that a .S file reads
   them through the C preprocessor; each is written here and nowhere else. */
#ifndef ROWKEEP_PLATFORM_PC_H
#define ROWKEEP_PLATFORM_PC_H

/* ---- the BIOS data area, segment 40h ---- */
#define BiosDataSegment 0x0040
#define BiosPrinterPorts 0x08      /* 3 words: LPT1..LPT3 base ports */
#define BiosShiftFlags 0x17        /* byte: shift and lock states */
#define BiosKeyboardHead 0x1A      /* word: offset of the next key */
#define BiosKeyboardTail 0x1C      /* word: offset of the free slot */
#define BiosVideoMode 0x49         /* byte */
#define BiosColumns 0x4A           /* word: text columns of the mode */
#define BiosPageStart 0x4E         /* word: the shown page's offset in video memory */
#define BiosCursor 0x50            /* 8 words: each page's cursor, column low, row high */
#define BiosActivePage 0x62        /* byte: the page shown */
#define BiosCrtPort 0x63           /* word: CRT controller base port */
#define BiosTickCount 0x6C         /* dword: timer ticks since midnight */
#define BiosBreakFlag 0x71         /* byte: bit 7 set by the BIOS at Ctrl-Break */
#define BiosKeyboardStart 0x80     /* word: the keyboard buffer's first slot */
#define BiosKeyboardEnd 0x82       /* word: ... and its end */
#define BiosDefaultKeyboardStart 0x1E /* where the buffer lies on a BIOS */
#define BiosDefaultKeyboardEnd 0x3E   /* without 80h/82h */
#define PrintScreenSegment 0x0050  /* byte 0 is 1 while print-screen runs */

/* ---- a PSP ---- */
#define PspParent 0x16             /* word: the parent's PSP */
#define PspEnvironment 0x2C        /* word: the environment's segment */
#define PspPrevious 0x38           /* dword: the PSP current at its EXEC (FFFFFFFFh: unknown) */
#define PspReserved 0x53           /* 9 bytes (53h-5Bh) that no DOS uses */
#define PspCommandLength 0x80      /* byte: the command tail's length */
#define PspCommandLine 0x81        /* ... and its text */

/* ---- a memory control block, the paragraph before its memory ---- */
#define McbOwner 1                 /* word: the owning PSP, 0 when free */
#define McbSize 3                  /* word: its size in paragraphs */

/* ---- the register block (RegisterWords, platform/interrupts.h) ---- */
#define RegisterFlags 0
#define RegisterAX 2
#define RegisterBX 4
#define RegisterCX 6
#define RegisterDX 8
#define RegisterSI 10
#define RegisterDI 12
#define RegisterBP 14
#define RegisterDS 16
#define RegisterES 18
#define RegisterBlockWords 10

#endif
