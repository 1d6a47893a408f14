/* The first sleep: the step from a running process to a resident one. It
   runs once, so it lives with the program, not in the resident kernel
   (platform/dos/kernel.S), whose store operations it uses. */
        .code16
        .section .text, "ax", @progbits

        .set StateResident, 0x01

/* KernelEnterResidence(paragraphs in AX). Called by the program for its
   first sleep, with the store chosen and the hooks in: keeps the program's
   place to return to, puts the image into the store (both of its slots)
   and ends the process resident, keeping `paragraphs` from the PSP on.
   Returns (retl) at the first wake-up, with KernelWokenBy in EAX; at once
   with 0 when the store could not take the image. */
        .globl KernelEnterResidence
KernelEnterResidence:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movw    %sp, ProgramStack
        pushw   %ax
        cmpb    $0, KernelSwapMode
        je      2f
        call    StoreBegin
        jc      1f
        movb    $1, %al
        call    RegionToStore
        jc      3f
        movb    $0, %al
        call    RegionToStore
3:      pushfw
        call    StoreEnd
        popfw
        jnc     2f
1:      popw    %ax
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        xorl    %eax, %eax
        retl
2:      popw    %dx
        orb     $StateResident, KernelState
        movw    $0x3100, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
