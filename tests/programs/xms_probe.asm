; XMSPROBE: the XMS driver as a program sees it.
;   XMSPROBE F label   "label XMSFREE=kkkk" (hex KB free in all, from
;                      function 08h), or "label XMSFREE=NONE" without a
;                      driver, on standard output.
;   XMSPROBE A         takes all free XMS and stays resident with it, as a
;                      RAM disk or a cache in XMS would: "XMSPROBE HOLDS
;                      kkkk KB AT ssss".
;   XMSPROBE K hhhh    frees the block with handle hhhh (hex), as a
;                      program that frees a handle not its own would:
;                      "XMSPROBE FREED hhhh" or "XMSPROBE KEPT hhhh".
;   XMSPROBE H         hooks the driver's entry by the documented convention
;                      (its far jump over the first five bytes of the last
;                      hook in the chain) and stays resident: "XMSPROBE
;                      HOOKED AT ssss".
;   XMSPROBE S         likewise, but its hook enables interrupts and waits
;                      for a timer tick before it goes on: loaded before
;                      ROWKEEP, it makes every driver call last a tick with
;                      interrupts on, inside the calls ROWKEEP's own hook
;                      counts (a driver that copies with interrupts off would
;                      otherwise never let a tick in): "XMSPROBE HOOKED AT
;                      ssss".
;   XMSPROBE L         moves 64 KB to a block of its own and back, round
;                      after round, each time with other bytes, and checks
;                      them; "XMSLOOP rrrr" at the top left counts rounds.
;                      While a call is in the driver the screen's last cell
;                      shows 'D' (written with interrupts off just before the
;                      call, and '.' after it, likewise), so that a pop-up
;                      opened meanwhile shows it. Q ends it: "XMSLOOP OK rrrr"
;                      or "XMSLOOP BAD rrrr" (the round whose bytes came back
;                      wrong), "XMSLOOP NONE" without a driver or a block.
;                      Each round also calls DOS once (its end is a moment a
;                      pop-up may open outside the driver).
; It holds all memory, as DOS gives a .COM; its 64 KB buffer lies 64 KB
; above its PSP.

        cpu     386
        bits    16
        org     100h

LastCell        equ     (25 * 80 - 1) * 2

start:  mov     ax, 4300h
        int     2Fh
        cmp     al, 80h
        jne     no_driver
        mov     ax, 4310h
        int     2Fh
        mov     [driver], bx
        mov     [driver + 2], es
        push    cs
        pop     es
        call    tail_letter
        cmp     al, 'L'
        je      loop_moves
        cmp     al, 'A'
        je      take_all
        cmp     al, 'K'
        je      free_handle
        cmp     al, 'H'
        je      hook_entry
        cmp     al, 'S'
        jne     .not_slow
        mov     word [hook_code], slow_hook
        jmp     hook_entry
.not_slow:
; F label: the label, then the free KB.
        call    skip_blanks
        call    print_word
        mov     ah, 08h
        call    far [driver]
        push    dx
        mov     dx, MsgFree
        call    print
        pop     ax
        call    print_hex16
        call    print_line_end
        mov     ax, 4C00h
        int     21h

no_driver:
        call    tail_letter
        cmp     al, 'L'
        je      .loop
        call    skip_blanks
        call    print_word
        mov     dx, MsgFreeNone
        call    print
        call    print_line_end
        mov     ax, 4C00h
        int     21h
.loop:  mov     dx, MsgNone
        call    print
        call    print_line_end
        mov     ax, 4C01h
        int     21h

; print_word: the characters from SI up to a blank or CR. Modifies: AX, DL, SI.
print_word:
.next:  lodsb
        cmp     al, ' '
        jbe     .out
        mov     dl, al
        mov     ah, 02h
        int     21h
        jmp     .next
.out:   ret

free_handle:
        xor     dx, dx                  ; four hex digits
        mov     cx, 4
.digit: call    skip_blanks
        lodsb
        call    hex_value
        shl     dx, 4
        or      dl, al
        loop    .digit
        push    dx
        mov     ah, 0Ah
        call    far [driver]
        pop     dx
        cmp     ax, 1
        mov     bx, MsgFreed
        je      .said
        mov     bx, MsgKept
.said:  xchg    dx, bx
        call    print
        mov     ax, bx
        call    print_hex16
        call    print_line_end
        mov     ax, 4C00h
        int     21h

; The hook: past the far jumps hookers wrote, our far jump over the five
; bytes of the short jump there; ours runs them (copied) and goes on where
; their jump led.
hook_entry:
        les     bx, [driver]
.far:   cmp     byte [es:bx], 0EAh
        jne     .short
        les     bx, [es:bx + 1]
        jmp     .far
.short: cmp     byte [es:bx], 0EBh
        jne     no_driver.loop
        movsx   ax, byte [es:bx + 1]
        add     ax, bx
        add     ax, 2
        mov     [next], ax
        mov     [next + 2], es
        cli
        mov     byte [es:bx], 0EAh
        mov     ax, [hook_code]
        mov     word [es:bx + 1], ax
        mov     [es:bx + 3], cs
        sti
        push    cs
        pop     es
        mov     bx, MsgHooked
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        jmp     stay_resident

our_hook:
        db      0EBh, 03h, 90h, 90h, 90h
        jmp     far [cs:next]

slow_hook:
        db      0EBh, 03h, 90h, 90h, 90h
        push    ax
        push    es
        push    40h
        pop     es
        sti
        mov     ax, [es:6Ch]            ; the BIOS tick count
.tick:  cmp     ax, [es:6Ch]
        je      .tick
        pop     es
        pop     ax
        jmp     far [cs:next]

take_all:
.more:  mov     ah, 08h                 ; the largest free block, KB
        call    far [driver]
        test    ax, ax
        jz      .held
        mov     dx, ax
        push    dx
        mov     ah, 09h
        call    far [driver]
        pop     dx
        cmp     ax, 1
        jne     .held
        add     [held], dx
        jmp     .more
.held:  mov     dx, MsgHolds
        call    print
        mov     ax, [held]
        call    print_hex16
        mov     bx, MsgHoldsAt
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        jmp     stay_resident

loop_moves:
        mov     ah, 09h                 ; 64 KB
        mov     dx, 64
        call    far [driver]
        cmp     ax, 1
        jne     no_driver.loop
        mov     [to_handle], dx
        mov     [from_handle_2], dx
        mov     ax, cs
        add     ax, 1000h
        mov     [buffer], ax
        mov     [from_offset + 2], ax
        mov     [to_offset_2 + 2], ax
.round: inc     word [rounds]
        mov     es, [buffer]            ; the round's bytes: each word its
        xor     di, di                  ; offset plus the round
        mov     cx, 8000h
        mov     ax, [rounds]
.fill:  stosw
        add     ax, 2
        loop    .fill
        mov     si, move_out
        call    xms_move
        xor     di, di                  ; nothing of them left here
        mov     cx, 8000h
        xor     ax, ax
        rep     stosw
        mov     si, move_in
        call    xms_move
        xor     di, di
        mov     cx, 8000h
        mov     ax, [rounds]
.check: scasw
        jne     .bad
        add     ax, 2
        loop    .check
        push    cs
        pop     es
        call    show_rounds
        mov     ah, 0Bh                 ; a DOS call a round: its end is
        int     21h                     ; a moment outside the driver
        mov     ah, 01h                 ; Q ends it
        int     16h
        jz      .round
        mov     ah, 00h
        int     16h
        and     al, 0DFh
        cmp     al, 'Q'
        jne     .round
        mov     dx, MsgOk
        jmp     .end
.bad:   push    cs
        pop     es
        mov     dx, MsgBad
.end:   call    print
        mov     ax, [rounds]
        call    print_hex16
        call    print_line_end
        mov     ah, 0Ah
        mov     dx, [to_handle]
        call    far [driver]
        mov     ax, 4C00h
        int     21h

; xms_move: the move at SI, with the screen's last cell 'D' while it is in
; the driver. Modifies: AX, BX, FS.
xms_move:
        push    TextPage
        pop     fs
        cli
        mov     byte [fs:LastCell], 'D'
        mov     ah, 0Bh
        call    far [driver]
        cli
        mov     byte [fs:LastCell], '.'
        sti
        cmp     ax, 1
        jne     loop_moves.bad
        ret

; show_rounds: "XMSLOOP rrrr" at the top left. Modifies: AX, CX, SI, DI, ES.
show_rounds:
        push    TextPage
        pop     es
        xor     di, di
        mov     si, MsgLoop
        mov     cx, 8
        mov     ah, 07h
.char:  lodsb
        stosw
        loop    .char
        mov     ax, [rounds]
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 0Fh
        call    hex_digit
        mov     ah, 07h
        stosw
        pop     ax
        loop    .digit
        push    cs
        pop     es
        ret

MsgFreed:       db      "XMSPROBE FREED $"
MsgKept:        db      "XMSPROBE KEPT $"
MsgHooked:      db      "XMSPROBE HOOKED AT $"
MsgHolds:       db      "XMSPROBE HOLDS $"
MsgHoldsAt:     db      " KB AT $"
MsgFree:        db      " XMSFREE=$"
MsgFreeNone:    db      " XMSFREE=NONE$"
MsgNone:        db      "XMSLOOP NONE$"
MsgOk:          db      "XMSLOOP OK $"
MsgBad:         db      "XMSLOOP BAD $"
MsgLoop:        db      "XMSLOOP "

        align   4
driver:         dd      0
rounds:         dw      0
held:           dw      0
next:           dd      0
hook_code:      dw      our_hook
buffer:         dw      0
move_out:       dd      10000h          ; the buffer to the block
                dw      0
from_offset:    dd      0
to_handle:      dw      0
                dd      0
move_in:        dd      10000h          ; and back
from_handle_2:  dw      0
                dd      0
                dw      0
to_offset_2:    dd      0

%include "probe.inc"
resident_end:
