; DISKCLK: the clock watched through long disk transfers. It reads 32
; sectors of the first hard disk with INT 13h (AH=02h) again and again, with
; interrupts enabled, for 36 timer ticks (about two seconds), and counts
; the ticks of its own INT 08h: all of them, and those that came while an
; INT 13h call was running. A disk BIOS entered with interrupts enabled
; lets the clock run on through its transfer; one entered with them off
; holds every tick back until the call is over. It prints
;   DISKCLK TICKS tttt IN CALLS nnnn CALLS cccc
; (hex) on standard output and ends.
        cpu     386
        org     100h

Ticks           equ     36

start:
        mov     al, 08h
        mov     dx, new08
        mov     di, old08
        call    hook_vector
.again: sti
        mov     byte [in_call], 1
        mov     ax, 0220h               ; 32 sectors from C/H/S 0/0/1
        mov     cx, 0001h
        mov     dx, 0080h
        mov     bx, buffer
        int     13h
        mov     byte [in_call], 0
        sti
        inc     word [calls]
        cmp     word [ticks], Ticks
        jb      .again
        mov     al, 08h
        mov     di, old08
        call    unhook_vector
        cld
        mov     di, line_ticks
        mov     ax, [ticks]
        call    put_hex
        mov     di, line_in
        mov     ax, [in_calls]
        call    put_hex
        mov     di, line_calls
        mov     ax, [calls]
        call    put_hex
        mov     dx, line
        call    print
        mov     ax, 4C00h
        int     21h

new08:  inc     word [cs:ticks]
        cmp     byte [cs:in_call], 0
        je      .on
        inc     word [cs:in_calls]
.on:    jmp     far [cs:old08]

%include "probe.inc"

line:           db      "DISKCLK TICKS "
line_ticks:     db      "0000 IN CALLS "
line_in:        db      "0000 CALLS "
line_calls:     db      "0000", 0Dh, 0Ah, "$"
old08:          dd      0
ticks:          dw      0
in_calls:       dw      0
calls:          dw      0
in_call:        db      0

        align   16
buffer:                                 ; 16 KB of sectors, inside our 64 KB
