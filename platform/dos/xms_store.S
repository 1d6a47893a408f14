/* Extended memory (XMS) as the store, the installer's side (xms_store.h),
   in assembly beside the kernel's half (kernel.S, .kernel.store.xms): the
   driver is a far entry whose hook is written as bytes, and the .COM has
   little room. Calls (retl) with the program's registers kept but EAX,
   ECX, EDX; DS = ES = CS, DF clear, as the compiled code keeps them.
   The installation runs where DOS loaded the program, in the kernel's
   segment, so the kernel's XMS routines lie in CS there (once the store
   is in its slot); later calls reach them through KernelSegment. */
#include "platform/dos/kernel_contract.h"

        .code16
        .section .text, "ax", @progbits
        .set FarJump, 0xEA              /* JMP ptr16:16 */
        .set ShortJump, 0xEB            /* a hookable entry's first instruction */

/* TakeExtendedMemory. A driver (INT 2Fh AX=4300h/4310h) of version 2.0 or
   later whose entry can be hooked (the end of the hookers' far jumps is a
   short jump), with a block for both slots: the handle and the mode into
   the hand-over block; AL = 1. AL = 0 with nothing taken otherwise. */
        .globl TakeExtendedMemory
TakeExtendedMemory:
        pushl   %ebx
        movw    $0x4300, %ax
        int     $0x2F
        cmpb    $0x80, %al
        jne     9f
        movw    $0x4310, %ax
        int     $0x2F                   /* ES:BX: the entry */
        movw    %bx, Driver
        movw    %es, Driver+2
1:      cmpb    $FarJump, %es:(%bx)     /* past the hookers before us */
        jne     2f
        lesw    %es:1(%bx), %bx
        jmp     1b
2:      movw    %bx, Hooked
        movw    %es, Hooked+2
        cmpb    $ShortJump, %es:(%bx)
        pushw   %ds
        popw    %es
        jne     9f
        movb    $0x00, %ah              /* the version, in BCD */
        lcall   *Driver
        cmpw    $0x0200, %ax
        jb      9f
        movb    $0x09, %ah              /* both slots */
        movw    $__xms_kilobytes, %dx
        lcall   *Driver
        decw    %ax                     /* AX = 1: taken */
        jnz     9f
        movw    %dx, Kernel + HandOverStoreHandle
        movb    $KernelSwapXms, Kernel + HandOverSwapMode
        incw    %ax
        jmp     8f
9:      xorw    %ax, %ax
8:      popl    %ebx
        retl

/* HookExtendedMemory. Our far jump (to XmsHook) over the first five bytes
   of the hooked code, which go aside; XmsHook chains to where that code's
   short jump led, and the kernel calls the driver through its entry. */
        .globl HookExtendedMemory
HookExtendedMemory:
        pushl   %esi
        pushl   %edi
        pushw   %ds
        ldsw    %cs:Hooked, %si
        movw    $Overwritten, %di
        movsw
        movsw
        movsb
        movsbw  %es:Overwritten+1, %ax  /* the short jump's target */
        addw    %si, %ax
        subw    $3, %ax
        movw    %ax, %es:XmsNext
        movw    %ds, %es:XmsNext+2
        movl    %es:Driver, %eax
        movl    %eax, %es:XmsEntry
        cli
        movb    $FarJump, -5(%si)
        movw    $XmsHook, -4(%si)
        movw    %cs, -2(%si)
        sti
        popw    %ds
        popl    %edi
        popl    %esi
        retl

/* UnhookExtendedMemory. The five bytes back. */
        .globl UnhookExtendedMemory
UnhookExtendedMemory:
        pushl   %esi
        pushl   %edi
        lesw    Hooked, %di
        movw    $Overwritten, %si
        cli
        movsw
        movsw
        movsb
        sti
        pushw   %ds
        popw    %es
        popl    %edi
        popl    %esi
        retl

/* GiveUpExtendedMemory. Before residence: the hook out if it is in, the
   block back to the driver. */
        .globl GiveUpExtendedMemory
GiveUpExtendedMemory:
        cmpb    $0, Overwritten
        je      1f
        calll   UnhookExtendedMemory
1:      movb    $0x0A, %ah
        movw    Kernel + HandOverStoreHandle, %dx
        pushl   %ebx
        lcall   *Driver
        popl    %ebx
        retl

/* ExtendedMemoryHookOurs. AL = 1 when the hook can come out: the hooked
   code still jumps to ours, and nobody wrote a jump over ours. */
        .globl ExtendedMemoryHookOurs
ExtendedMemoryHookOurs:
        pushl   %ebx
        lesw    Hooked, %bx
        xorw    %ax, %ax
        cmpb    $FarJump, %es:(%bx)
        jne     9f
        cmpw    $XmsHook, %es:1(%bx)
        jne     9f
        movw    KernelSegment, %dx
        cmpw    %dx, %es:3(%bx)
        jne     9f
        movw    %dx, %es
        cmpb    $ShortJump, %es:XmsHook
        jne     9f
        incw    %ax
9:      pushw   %ds
        popw    %es
        popl    %ebx
        retl

/* ExtendedMemoryMove(from in AX, count in DX, at in CX). `count` bytes
   (even) of the image from `from` into the block at `at`. AL = 1 when
   the driver moved them. */
        .globl ExtendedMemoryMove
ExtendedMemoryMove:
        pushl   %ebx
        pushl   %esi
        movw    $Move, %si
        movw    %dx, (%si)              /* the length (its high word 0) */
        movw    %ax, 6(%si)             /* from: handle 0, our segment */
        movw    %cs, 8(%si)
        movw    Kernel + HandOverStoreHandle, %ax
        movw    %ax, 10(%si)
        movw    %cx, 12(%si)            /* to: the block, at (its high word 0) */
        movb    $0x0B, %ah
        lcall   *Driver
        popl    %esi
        popl    %ebx
        retl

        .section .bss, "aw", @nobits
Driver:         .fill 2, 2, 0           /* the driver's entry */
Hooked:         .fill 2, 2, 0           /* the code our far jump is written over */
Overwritten:    .fill 5, 1, 0           /* its first five bytes */
        .balign 2
Move:           .fill 8, 2, 0           /* a move: length, from, to */

        .section .note.GNU-stack, "", @progbits
