; BUSYHOLD m [ticks]: holds one condition under which a resident pop-up
; must not wake, and clears it a number of timer ticks (default 8) after it
; has itself seen Alt-A arrive while the condition held. All its timing is
; in guest ticks, so a test on a slow host sees the same order of events.
;
;   V   keeps calling INT 10h (AH=09h, 2000 cells on the hidden page 7)
;   D   keeps calling INT 13h (AH=02h, 32 sectors of the first hard disk)
;       Between two calls a wake-up is allowed; each call is long and the
;       gap a few instructions, so that the ticks fall inside the calls.
;   P   print-screen runs: byte 0050:0000 is 1
;   I   a hardware interrupt stays in service: the RTC's periodic interrupt
;       (IRQ 8) is taken once and its handler waits, interrupts enabled,
;       without an EOI. IRQ 0 and IRQ 1 outrank IRQ 8 (and the cascade,
;       IRQ 2), so the timer and the keyboard still run, and a resident
;       INT 08h, 09h or 28h finds the in-service bits of IRQ 2 and IRQ 8
;       set; the BIOS's own EOI for IRQ 0 clears only IRQ 0's.
;   S   DOS leaving a call, as FreeDOS 1.3 does: InDOS already 0, DOS's
;       data segment in DS and SS, SP at the top of its disk stack (the
;       swappable data area + 600h), interrupts enabled
;   N   DOS entering a call: InDOS still 0, DOS's data segment in DS (it
;       has stored its caller's frame), the caller's stack
;   E   a DOS critical error: it creates B:\CE.TXT (the test has write-
;       protected B:), so DOS asks "Abort, Retry, Fail?" and waits for a
;       key; the answer F goes into the BIOS keyboard buffer from our
;       INT 08h, and again each tick while DOS still asks.
;   K   InDOS 1 with no idle call: it waits for a key through DOS (AH=08h)
;       and its INT 28h, the first time DOS calls it from that wait, works
;       on (interrupts enabled, DS its own) until the condition clears, as
;       a resident program doing its work from DOS's idle call does; DOS
;       calls INT 28h again once it returns
;   T   InDOS 2 and INT 28h: the same wait, but from that INT 28h it writes
;       one character through DOS (AH=40h, to standard output: DOS is in
;       two calls now), and from the video BIOS call that DOS makes for it
;       calls INT 28h itself again and again until the condition clears
;   For K and T the key that ends DOS's wait (Esc) also ends the program.
;   R   DOS calls ending while DOS is busy: InDOS raised (as by a call in
;       progress that a resident hook did not see begin: one that passed
;       it straight on, as EXEC does, or came in below it), and DOS asked
;       for the PSP (AH=62h, which it answers at any time) again and again
;
; Row 25 (written straight to the text page, no BIOS call):
;   col 0   BUSYHOLD m
;   col 12  HOLDING | CLEARED
;   col 21  KEY tttt       our tick at which Alt-A came while it held
;   col 31  AFTER nnnn     ticks from that key to the clearing
;   col 43  BEEP tttt      the first tick after the key that found the
;                          speaker on (port 61h bits 0 and 1): a lapse beep
;   col 60  iiee           K, T: InDOS and the critical-error flag as the
;                          work in DOS's idle call last saw them
;   col 72  tttt           our tick counter, shown by the main loop
; "CLEARED" goes up while the condition still holds (from INT 08h, before
; the condition ends), so a pop-up that shows HOLDING woke too soon.
; After clearing it waits for Esc (INT 16h), undoes its hooks and ends.
        cpu     386
        org     100h

STATUS  equ     24 * 160

start:
        call    tail_letter
        mov     [mode], al
        xor     bx, bx
        call    skip_blanks
        lodsb
.digit: sub     al, '0'
        jb      .number
        cmp     al, 9
        ja      .number
        imul    bx, bx, 10
        add     bl, al
        adc     bh, 0
        lodsb
        jmp     .digit
.number:
        test    bx, bx
        jz      .default
        mov     [hold], bx
.default:
        mov     ax, 0003h               ; a clean screen, the cursor at the top
        int     10h
        mov     ah, 34h                 ; InDOS; the critical-error flag is the byte before
        int     21h
        dec     bx
        mov     [errmode], bx
        mov     [errmode+2], es
        push    cs
        pop     es

        mov     al, [mode]
        mov     [title_mode], al
        mov     si, title
        mov     di, STATUS
        call    text_show

        mov     al, 08h
        mov     dx, new08
        mov     di, old08
        call    hook_vector
        mov     al, 09h
        mov     dx, new09
        mov     di, old09
        call    hook_vector

        mov     al, [mode]
        cmp     al, 'V'
        je      hold_video
        cmp     al, 'D'
        je      hold_disk
        cmp     al, 'P'
        je      hold_print
        cmp     al, 'I'
        je      hold_irq
        cmp     al, 'S'
        je      hold_dos_stack
        cmp     al, 'N'
        je      hold_dos_data
        cmp     al, 'E'
        je      hold_error
        cmp     al, 'K'
        je      hold_idle
        cmp     al, 'T'
        je      hold_idle
        cmp     al, 'R'
        je      hold_raised
        jmp     finish

; ---------------------------------------------------------------- the holds

hold_video:
        call    holding
.again: mov     ax, 092Eh
        mov     bx, 0707h               ; page 7, never shown
        mov     cx, 2000
        int     10h
        cmp     byte [cleared], 0
        je      .again
        jmp     idle

hold_disk:
        call    holding
.again: mov     ax, 0220h               ; 32 sectors from C/H/S 0/0/1
        mov     cx, 0001h
        mov     dx, 0080h
        mov     bx, buffer
        int     13h
        cmp     byte [cleared], 0
        je      .again
        jmp     idle

hold_print:
        push    ds
        push    0050h
        pop     ds
        mov     byte [0], 1
        pop     ds
        call    holding
.again: cmp     byte [cleared], 0       ; INT 08h puts 0050:0000 back to 0
        je      .again
        jmp     idle

hold_irq:
        mov     al, 70h
        mov     dx, new70
        mov     di, old70
        call    hook_vector
        cli
        in      al, 0A1h
        mov     [mask_slave], al
        and     al, 0FEh                ; IRQ 8 on
        out     0A1h, al
        in      al, 21h
        mov     [mask_master], al
        and     al, 0FBh                ; the cascade on
        out     21h, al
        mov     al, 8Bh                 ; RTC register B: the periodic interrupt on
        out     70h, al
        in      al, 71h
        or      al, 40h
        mov     ah, al
        mov     al, 8Bh
        out     70h, al
        mov     al, ah
        out     71h, al
        mov     al, 0Dh
        out     70h, al
        sti
.again: cmp     byte [cleared], 0       ; the handler waits until then
        je      .again
        cli
        mov     al, [mask_slave]
        out     0A1h, al
        mov     al, [mask_master]
        out     21h, al
        sti
        mov     al, 70h
        mov     di, old70
        call    unhook_vector
        jmp     idle

hold_dos_stack:
        push    ds
        mov     ax, 5D06h               ; DS:SI: DOS's swappable data area
        int     21h
        mov     ax, ds
        pop     ds
        add     si, 600h
        mov     [dos_data], ax
        cli
        mov     [own_sp], sp
        mov     ss, ax
        mov     sp, si
        sti
        call    holding
        mov     ds, [dos_data]
.again: cmp     byte [cs:cleared], 0
        je      .again
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:own_sp]
        sti
        mov     ds, ax
        jmp     idle

hold_dos_data:
        call    holding
        mov     ds, [errmode+2]
.again: cmp     byte [cs:cleared], 0
        je      .again
        push    cs
        pop     ds
        jmp     idle

hold_error:
        call    holding
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, error_file
        int     21h
        jc      .result
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 1
        mov     dx, title
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 0
.result:
        mov     di, STATUS - 160
        mov     si, result_text
        push    ax
        call    text_show
        pop     ax
        call    text_hex16
        jmp     idle

hold_raised:
        les     bx, [errmode]           ; InDOS is the byte after the flag
        cli
        inc     byte [es:bx + 1]
        call    holding
        sti
.again: push    bx
        mov     ah, 62h
        int     21h
        pop     bx
        cmp     byte [cleared], 0
        je      .again
        cli
        dec     byte [es:bx + 1]
        sti
        push    cs
        pop     es
        jmp     idle

hold_idle:
        mov     al, 28h
        mov     dx, new28
        mov     di, old28
        call    hook_vector
        cmp     byte [mode], 'T'
        jne     .wait
        mov     al, 10h
        mov     dx, new10
        mov     di, old10
        call    hook_vector
.wait:  call    holding
        mov     ah, 08h                 ; DOS waits for a key
        int     21h
        mov     al, 28h
        mov     di, old28
        call    unhook_vector
        cmp     byte [mode], 'T'
        jne     finish
        mov     al, 10h
        mov     di, old10
        call    unhook_vector
        jmp     finish

; ---------------------------------------------------------------- the end

idle:   mov     ax, [ticks]
        mov     di, STATUS + 72 * 2
        call    text_hex16
        mov     ah, 01h
        int     16h
        jz      idle
        mov     ah, 00h
        int     16h
        cmp     al, 1Bh
        jne     idle
finish: mov     al, 08h
        mov     di, old08
        call    unhook_vector
        mov     al, 09h
        mov     di, old09
        call    unhook_vector
        mov     dx, bye
        call    print
        mov     ax, 4C00h
        int     21h

; ------------------------------------------------------------- hook handlers

; The RTC's periodic interrupt, taken once: acknowledged at the RTC and
; turned off there, then held in service until the condition clears.
new70:
        push    ax
        push    ds
        push    cs
        pop     ds
        mov     al, 0Ch
        out     70h, al
        in      al, 71h
        mov     al, 0Bh
        out     70h, al
        in      al, 71h
        and     al, 0BFh
        mov     ah, al
        mov     al, 0Bh
        out     70h, al
        mov     al, ah
        out     71h, al
        mov     al, 0Dh
        out     70h, al
        cmp     byte [holding_now], 0
        jne     .eoi                    ; once only
        call    holding
        sti
.wait:  cmp     byte [cleared], 0
        je      .wait
        cli
.eoi:   mov     al, 20h
        out     0A0h, al
        out     20h, al
        pop     ds
        pop     ax
        iret

; Alt-A (the A key's make code with Alt held) while the condition holds:
; the tick it came at. The key goes on to the BIOS (and the resident hook).
new09:
        push    ax
        push    ds
        in      al, 60h
        cmp     al, 1Eh
        jne     .chain
        push    0040h
        pop     ds
        test    byte [17h], 08h
        jz      .chain
        push    cs
        pop     ds
        cmp     byte [key_seen], 0
        jne     .chain
        call    still_holding
        jz      .chain
        mov     byte [key_seen], 1
        mov     ax, [ticks]
        mov     [key_tick], ax
        push    es
        push    di
        push    si
        push    cs
        pop     es
        mov     di, STATUS + 21 * 2
        mov     si, key_text
        call    text_show
        mov     ax, [key_tick]
        call    text_hex16
        pop     si
        pop     di
        pop     es
.chain: pop     ds
        pop     ax
        jmp     far [cs:old09]

; Counts ticks; [hold] ticks after the key it clears the condition. Runs
; before the resident INT 08h it chains to, so that a tick that clears it
; is one the resident handler may already wake on.
new08:
        push    ax
        push    ds
        push    cs
        pop     ds
        inc     word [ticks]
        cmp     byte [key_seen], 0
        je      .chain
        cmp     byte [beep_seen], 0
        jne     .beeped
        in      al, 61h                 ; the speaker on, gated by timer 2
        and     al, 03h
        cmp     al, 03h
        jne     .beeped
        mov     byte [beep_seen], 1
        push    es
        push    di
        push    si
        push    cs
        pop     es
        mov     di, STATUS + 43 * 2
        mov     si, beep_text
        call    text_show
        mov     ax, [ticks]
        call    text_hex16
        pop     si
        pop     di
        pop     es
.beeped:
        cmp     byte [cleared], 0
        jne     .answer
        mov     ax, [ticks]
        sub     ax, [key_tick]
        cmp     ax, [hold]
        jb      .chain
        push    es
        push    di
        push    si
        push    cs
        pop     es
        mov     di, STATUS + 12 * 2
        mov     si, cleared_text
        call    text_show
        mov     di, STATUS + 31 * 2
        mov     si, after_text
        call    text_show
        mov     ax, [ticks]
        sub     ax, [key_tick]
        call    text_hex16
        pop     si
        pop     di
        pop     es
        mov     byte [cleared], 1
        cmp     byte [mode], 'P'
        jne     .answer
        push    0050h
        pop     ds
        mov     byte [0], 0
        push    cs
        pop     ds
.answer:
        cmp     byte [mode], 'E'
        jne     .chain
        call    still_holding
        jz      .chain
        push    bx
        push    si
        push    0040h
        pop     ds
        mov     bx, [1Ch]               ; the buffer's tail
        cmp     bx, [1Ah]
        jne     .full                   ; the last answer not yet read
        mov     si, bx
        add     bx, 2
        cmp     bx, [82h]
        jb      .in
        mov     bx, [80h]
.in:    mov     word [si], 2166h        ; 'f'
        mov     [1Ch], bx
.full:  pop     si
        pop     bx
.chain: pop     ds
        pop     ax
        jmp     far [cs:old08]

; DOS's idle call (K, T), the first time: works until the condition
; clears, with DS its own (T: writes a character through DOS first, and
; the video call that makes is where it works). Nested calls from there
; and every later one go on at once.
new28:  cmp     byte [cs:in28], 0
        jne     .chain
        cmp     byte [cs:cleared], 0
        jne     .chain
        mov     byte [cs:in28], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        push    cs
        pop     ds
        sti
        cmp     byte [mode], 'T'
        je      .nested
.work:  call    show_dos
        cmp     byte [cleared], 0
        je      .work
        jmp     .done
.nested:
        mov     ah, 40h
        mov     bx, 1
        mov     cx, 1
        mov     dx, dot
        int     21h
.done:  pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     byte [cs:in28], 0
.chain: jmp     far [cs:old28]

; The video BIOS, called by DOS for the character written from new28 (T):
; calls INT 28h until the condition clears, DS its own.
new10:  cmp     byte [cs:in28], 0
        je      .chain
        cmp     byte [cs:cleared], 0
        jne     .chain
        push    ds
        push    cs
        pop     ds
        sti
.work:  call    show_dos
        int     28h
        cmp     byte [cleared], 0
        je      .work
        pop     ds
.chain: jmp     far [cs:old10]

; ------------------------------------------------------------------ helpers

; holding: the condition now holds; row 25 says so.
holding:
        push    es
        push    di
        push    si
        push    cs
        pop     es
        mov     byte [holding_now], 1
        mov     di, STATUS + 12 * 2
        mov     si, holding_text
        call    text_show
        pop     si
        pop     di
        pop     es
        ret

; still_holding: DS = CS. ZF clear while the condition holds (for E: while
; DOS is in its critical-error handler). Modifies: AX, flags.
still_holding:
        cmp     byte [mode], 'E'
        jne     .ours
        push    ds
        push    bx
        lds     bx, [errmode]
        cmp     byte [bx], 0
        pop     bx
        pop     ds
        ret
.ours:  cmp     byte [cleared], 1
        je      .no
        cmp     byte [holding_now], 0
        ret
.no:    cmp     al, al                  ; ZF set
        ret

; show_dos: InDOS and the critical-error flag on row 25 (K, T). DS = CS.
show_dos:
        push    ax
        push    bx
        push    di
        push    es
        les     bx, [errmode]
        mov     ax, [es:bx]             ; the flag, then InDOS
        xchg    al, ah
        mov     di, STATUS + 60 * 2
        call    text_hex16
        pop     es
        pop     di
        pop     bx
        pop     ax
        ret

%include "probe.inc"

; -------------------------------------------------------------------- data

title:          db      "BUSYHOLD "
title_mode:     db      "?", 0
holding_text:   db      "HOLDING", 0
cleared_text:   db      "CLEARED", 0
key_text:       db      "KEY ", 0
after_text:     db      "AFTER ", 0
beep_text:      db      "BEEP ", 0
result_text:    db      "RESULT ", 0
error_file:     db      "B:\CE.TXT", 0
dot:            db      "."
bye:            db      "BUSYHOLD DONE", 13, 10, "$"

mode:           db      0
hold:           dw      8
ticks:          dw      0
key_tick:       dw      0
key_seen:       db      0
beep_seen:      db      0
cleared:        db      0
holding_now:    db      0
mask_slave:     db      0
mask_master:    db      0
errmode:        dd      0
dos_data:       dw      0
own_sp:         dw      0
old08:          dd      0
old09:          dd      0
old70:          dd      0
old28:          dd      0
old10:          dd      0
in28:           db      0

        align   16
buffer:                                 ; 16 KB of sectors, inside our 64 KB
