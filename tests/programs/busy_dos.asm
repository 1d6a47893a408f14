; BUSY: keeps DOS marked busy for 180 timer ticks (about ten seconds), for
; the resident tests: it raises InDOS (INT 21h AH=34h) as a DOS call in
; progress would, shows "BUSY", waits on the BIOS tick count with
; interrupts on, puts InDOS back and shows "IDLE". A hot key pressed
; meanwhile finds DOS busy for all of its wait.
        cpu     386
        org     100h

Ticks   equ     180

        mov     dx, busy
        call    print
        mov     ah, 34h
        int     21h                     ; ES:BX = InDOS
        push    ds
        mov     ax, 40h
        mov     ds, ax
        cli
        inc     byte [es:bx]
        mov     dx, [6Ch]
        sti
.wait:  mov     ax, [6Ch]
        sub     ax, dx
        cmp     ax, Ticks
        jb      .wait
        dec     byte [es:bx]
        pop     ds
        mov     dx, idle
        call    print
        mov     ax, 4C00h
        int     21h

%include "probe.inc"

busy:   db      "BUSY", 0Dh, 0Ah, "$"
idle:   db      "IDLE", 0Dh, 0Ah, "$"
