; FLIP m: a foreground program that shows text page 1, for the resident
; tests, as programs that draw off screen and flip pages do. It sets text
; mode m (hex: 3, colour at B800:0000, or 7, monochrome at B000:0000)
; through the BIOS, paints page 0 with a pattern of its own (cell i:
; character i * 3 + 1, attribute i * 7 + 2) and its cursor at row 6,
; column 11, paints page 1 (4096 bytes on) with KEYREC's page and status
; row and its cursor at row 17, column 42 (tests/e2e/probes.py
; keyrec_page computes it), shows page 1 (INT 10h AH=05h) and reads keys
; through the BIOS, showing them on page 1's row 25 as KEYREC does, until
; Esc, which shows page 0, sets mode 3 again and ends it.
        cpu     386
        org     100h

Escape          equ     011Bh
PageParagraphs  equ     100h            ; 4096 bytes a page

start:
        call    tail_hex
        mov     [mode], bl
        mov     ax, bx
        xor     ah, ah
        int     10h
        mov     ax, 0B800h
        cmp     byte [mode], 7
        jne     .colour
        mov     ax, 0B000h
.colour:
        mov     [page0], ax
        add     ax, PageParagraphs
        mov     [page1], ax

        mov     es, [page0]             ; page 0: its own pattern
        xor     di, di
        xor     cx, cx
        cld
.own:   mov     ax, cx
        imul    ax, ax, 3
        inc     al
        stosb
        mov     ax, cx
        imul    ax, ax, 7
        add     al, 2
        stosb
        inc     cx
        cmp     cx, 25 * 80
        jb      .own
        mov     ah, 02h                 ; its cursor: row 6, column 11
        xor     bh, bh
        mov     dx, 5 * 256 + 10
        int     10h

        mov     es, [page1]             ; page 1: KEYREC's
        call    keyrec_paint
        mov     ah, 02h                 ; its cursor: row 17, column 42
        mov     bh, 1
        mov     dx, 16 * 256 + 41
        int     10h
        call    show
        mov     ax, 0501h               ; page 1 shown
        int     10h

.next:  mov     di, count
        call    keyrec_take
        push    ax
        call    show
        pop     ax
        cmp     ax, Escape
        jne     .next
        mov     ax, 0500h
        int     10h
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; show: KEYREC's row 25 on page 1.
show:   mov     ax, [page1]
        mov     [text_segment], ax
        mov     si, count
        jmp     keyrec_status

%include "probe.inc"

mode:   db      0
page0:  dw      0
page1:  dw      0
count:  dw      0
last:   times KeyRecShown dw 0
