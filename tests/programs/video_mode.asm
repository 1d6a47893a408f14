; VIDMODE m: a foreground program in video mode m (hex), for the resident
; tests. It sets the mode through the BIOS (INT 10h AH=00h), paints the
; screen with a known pattern and reads keys through the BIOS until Esc,
; which sets mode 3 again and ends it.
;   mode 7 (monochrome text, page at B000:0000): KEYREC's page and status
;     row (tests/e2e/probes.py keyrec_page computes it), the cursor at
;     row 17, column 42;
;   mode 4 (CGA 320x200 in 4 colours, memory at B800:0000): byte i of
;     its 16 KB is (i * 7 + i / 80) mod 256, the keys in its first 26
;     bytes as below;
;   any other mode is taken as 320x200 in 256 colours (13h): byte i of
;     A000:0000 is (i * 7 + i / 320) mod 256, and its first 26 bytes show
;     the keys: their count, then the last twelve codes (words, the newest
;     last, zeros before the first).
        cpu     386
        org     100h

Escape          equ     011Bh

start:
        call    tail_hex
        mov     [mode], bl
        mov     ax, bx
        xor     ah, ah
        int     10h
        cmp     byte [mode], 4
        je      paint_cga
        cmp     byte [mode], 7
        jne     paint_graphics

paint_text:
        mov     ax, 0B000h
        mov     es, ax
        call    keyrec_paint
        mov     ah, 02h                 ; the cursor: row 17, column 42
        xor     bh, bh
        mov     dx, 16 * 256 + 41
        int     10h
        jmp     keys

paint_graphics:
        mov     ax, 0A000h
        mov     es, ax
        xor     di, di
        xor     dx, dx                  ; the row
.row:   xor     cx, cx                  ; the column
.pixel: mov     ax, di
        imul    ax, ax, 7
        add     ax, dx
        stosb
        inc     cx
        cmp     cx, 320
        jb      .pixel
        inc     dx
        cmp     dx, 200
        jb      .row

paint_cga:
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        xor     dx, dx                  ; i / 80
.line:  xor     cx, cx
.byte:  mov     ax, di
        imul    ax, ax, 7
        add     ax, dx
        stosb
        inc     cx
        cmp     cx, 80
        jb      .byte
        inc     dx
        cmp     di, 16384
        jb      .line
        jmp     keys

keys:   call    show
.next:  mov     di, count
        call    keyrec_take
        push    ax
        call    show
        pop     ax
        cmp     ax, Escape
        jne     .next
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; show: the count and the last keys on the screen.
show:   cld
        cmp     byte [mode], 7
        je      .text
        mov     ax, 0A000h
        cmp     byte [mode], 4
        jne     .picture
        mov     ax, 0B800h
.picture:
        mov     es, ax
        xor     di, di
        mov     si, count
        mov     cx, 1 + KeyRecShown
        rep     movsw
        ret
.text:  mov     word [text_segment], 0B000h
        mov     si, count
        jmp     keyrec_status

%include "probe.inc"

mode:   db      0
count:  dw      0
last:   times KeyRecShown dw 0
