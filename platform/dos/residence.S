/* The program's side of the switch into and out of the resident kernel
   (platform/dos/kernel.S, kernel_contract.h): the first sleep, which ends
   the process resident, and the far jumps of every later sleep and of the
   end. They live with the program, not in the kernel: each of them leaves
   a far return frame on the program's own stack, and every wake-up comes
   back through it, in whatever segment the program then runs. */
#include "platform/dos/kernel_contract.h"
#include "platform/pc.h"

        .code16
        .section .text, "ax", @progbits

/* KernelPlaceStore(mode in AL). The chosen store's routines, linked at
   the kernel's slot and laid one after the other in the file in the order
   of the modes (com.ld; the whole one lies in the slot already), copied
   into the slot, and for the swap file and XMS the place rule after them,
   while the program still runs where DOS loaded it. Returns (retl) the
   paragraphs from the PSP to their end (with XMS, to its frames' end). */
        .globl KernelPlaceStore
KernelPlaceStore:
        pushw   %si
        pushw   %di
        movzbw  %al, %si
        pushw   %si
        shlw    %si
        movw    StoreRoutines + 2(%si), %cx
        movw    StoreRoutines(%si), %si
        subw    %si, %cx
        movw    $__store_slot, %di
        rep movsb
        popw    %ax
        cmpb    $KernelSwapFile, %al
        jb      1f
        movw    $__load_start_store_place, %si
        movw    $__store_place_bytes, %cx
        rep movsb
        cmpb    $KernelSwapXms, %al
        jne     1f
        movw    $__xms_frames_end, %di
1:      leaw    15(%di), %ax
        shrw    $4, %ax
        popw    %di
        popw    %si
        retl
        .if KernelSwapWhole != 0 || KernelSwapEms != 1 || KernelSwapFile != 2 || KernelSwapXms != 3
        .error "StoreRoutines lists the stores in the order of their modes"
        .endif
StoreRoutines:
        .word   __load_start_store_whole, __load_start_store_ems
        .word   __load_start_store_file, __load_start_store_xms, __load_stop_store_xms

/* TakeHotKeysFromBuffer(hot key's scan code in AL). Takes every hot key
   (its scan code, no character: what the BIOS stores for an Alt
   combination) out of the BIOS keyboard buffer, the other keys kept in
   order. Returns (retl) AL = 1 when there was one. Interrupts off. */
        .globl TakeHotKeysFromBuffer
TakeHotKeysFromBuffer:
        pushw   %bx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %es
        movw    $BiosDataSegment, %dx
        movw    %dx, %ds
        movw    %dx, %es
        movb    %al, %dh                /* the scan code; DL: found */
        movw    BiosKeyboardStart, %bx
        movw    BiosKeyboardEnd, %cx
        testw   %bx, %bx                /* BIOSes before the AT keep no bounds */
        jz      1f
        testw   %cx, %cx
        jnz     2f
1:      movw    $BiosDefaultKeyboardStart, %bx
        movw    $BiosDefaultKeyboardEnd, %cx
2:      movw    BiosKeyboardHead, %si   /* SI: the key looked at, DI: where */
        movw    %si, %di                /* the next one kept goes */
        movb    $0, %dl
3:      cmpw    BiosKeyboardTail, %si
        je      6f
        lodsw
        cmpw    %cx, %si
        jne     4f
        movw    %bx, %si
4:      testb   %al, %al
        jnz     5f
        cmpb    %dh, %ah
        jne     5f
        movb    $1, %dl                 /* a hot key: dropped */
        jmp     3b
5:      stosw
        cmpw    %cx, %di
        jne     3b
        movw    %bx, %di
        jmp     3b
6:      movw    %di, BiosKeyboardTail
        xchgw   %ax, %dx                /* AL: found */
        popw    %es
        popw    %ds
        popw    %di
        popw    %si
        popw    %bx
        retl

/* KernelEnterResidence(paragraphs in AX). Called by the program for its
   first sleep, with the store chosen and the hooks in, while it still runs
   where DOS loaded it (CS is the kernel's segment): has StoreImage (C++)
   note its place to come back to and put the image, with that place, into
   the store, and ends the process resident, keeping `paragraphs` from the
   PSP on. Returns (retl) true at the first wake-up; at once false when the
   store could not take the image. */
        .globl KernelEnterResidence
KernelEnterResidence:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %cs
        pushw   $Resumed
        pushw   %ax
        movw    %sp, %ax
        addw    $2, %ax                 /* the frame */
        calll   StoreImage
        popw    %dx
        testb   %al, %al
        jz      1f
        cli                             /* no wake-up before DOS has us resident */
        orb     $KernelStateResident, KernelHandOver + HandOverState
        movw    $0x3100, %ax
        int     $0x21
1:      addw    $4, %sp
        jmp     2f

/* Where every wake-up comes back: the kernel returns far through the frame,
   with CS = DS = ES = SS where the program now runs. */
Resumed:
        movzwl  %sp, %esp
        call    CleanRegisters          /* the door's block, in this segment */
        movb    $1, %al
2:      popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

/* KernelSwitchToSleep(kernel segment in AX). Has SleepImage (C++) note
   the place to come back to and keep what changes of the image, then
   gives control back to the interrupted program; returns (retl) at the
   next wake-up. */
        .globl KernelSwitchToSleep
KernelSwitchToSleep:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %cs
        pushw   $Resumed
        pushw   %ax
        movw    %sp, %ax
        addw    $2, %ax                 /* the frame */
        calll   SleepImage
        pushw   $KernelSleepEntry       /* far, to the kernel's segment on the stack */
        lretw

/* KernelLeave(kernel segment in AX). The end of the program: never
   returns. */
        .globl KernelLeave
KernelLeave:
        pushw   %ax
        pushw   $KernelLeaveEntry
        lretw

        .section .note.GNU-stack, "", @progbits
