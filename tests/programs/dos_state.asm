; DOSSTATE: the DOS state a program owns, shown on row 25 while it runs, so
; that a test can see it is the same after a pop-up as before.
; It sets its DTA to CS:0400h, provokes a known extended error (opening
; C:\NO\SUCH.TXT: error 3, path not found), then loops: its PSP by
; AH=51h and AH=62h, its DTA by AH=2Fh, the extended error by AH=59h, and
; AH=0Bh (which DOS answers with a Ctrl-C check: a Ctrl-Break or Ctrl-C
; left over would end the program here with ^C). Each pass shows
;   CS=cccc PSP=pppp/pppp DTA=ssss:oooo ERR=aaaa bbbb cc PASS nnnn BRK=nn
; and then waits for the next timer tick (no DOS call while it waits).
; It also takes INT 1Bh (Ctrl-Break, from the BIOS's INT 09h), as many
; programs do, counting each call before passing it on: BRK=nn at the end.
; Esc (read through INT 16h) ends it with "DOSSTATE DONE", INT 1Bh given
; back (DOS does not restore that vector).
        cpu     386
        org     100h

STATUS  equ     24 * 160

start:
        mov     al, 1Bh
        mov     dx, new1b
        mov     di, old1b
        call    hook_vector
        mov     ah, 1Ah
        mov     dx, 0400h
        int     21h
        mov     ax, 3D00h
        mov     dx, missing
        int     21h

pass:   mov     di, STATUS
        mov     si, cs_text
        call    text_show
        mov     ax, cs
        call    text_hex16
        mov     si, psp_text
        call    text_show
        mov     ah, 51h
        int     21h
        mov     ax, bx
        call    text_hex16
        mov     si, slash_text
        call    text_show
        mov     ah, 62h
        int     21h
        mov     ax, bx
        call    text_hex16
        mov     si, dta_text
        call    text_show
        push    es
        mov     ah, 2Fh
        int     21h
        mov     ax, es
        pop     es
        call    text_hex16
        mov     si, colon_text
        call    text_show
        mov     ax, bx
        call    text_hex16
        mov     si, err_text
        call    text_show
        push    ds
        push    es
        push    di
        mov     ah, 59h                 ; destroys CL, DX, SI, DI, BP, DS, ES
        xor     bx, bx
        int     21h
        pop     di
        pop     es
        pop     ds
        call    text_hex16
        mov     si, space_text
        call    text_show
        mov     ax, bx
        call    text_hex16
        mov     si, space_text
        call    text_show
        mov     al, ch
        call    text_hex8
        mov     ah, 0Bh
        int     21h
        mov     si, pass_text
        call    text_show
        inc     word [passes]
        mov     ax, [passes]
        call    text_hex16
        mov     si, break_text
        call    text_show
        mov     al, [breaks]
        call    text_hex8

        push    ds                      ; the next tick, without DOS
        push    0040h
        pop     ds
        mov     ax, [6Ch]
.tick:  cmp     ax, [6Ch]
        je      .tick
        pop     ds
        mov     ah, 01h
        int     16h
        jz      pass
        mov     ah, 00h
        int     16h
        cmp     al, 1Bh
        jne     pass
        mov     al, 1Bh
        mov     di, old1b
        call    unhook_vector
        mov     dx, bye
        call    print
        mov     ax, 4C00h
        int     21h

new1b:
        inc     byte [cs:breaks]
        jmp     far [cs:old1b]

%include "probe.inc"

missing:        db      "C:\NO\SUCH.TXT", 0
cs_text:        db      "CS=", 0
psp_text:       db      " PSP=", 0
slash_text:     db      "/", 0
dta_text:       db      " DTA=", 0
colon_text:     db      ":", 0
err_text:       db      " ERR=", 0
space_text:     db      " ", 0
pass_text:      db      " PASS ", 0
bye:            db      "DOSSTATE DONE", 13, 10, "$"
break_text:     db      " BRK=", 0
passes:         dw      0
breaks:         db      0
old1b:          dd      0
