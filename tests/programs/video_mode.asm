; VIDMODE m: a foreground program in video mode m (hex), for the resident
; tests. It sets the mode through the BIOS (INT 10h AH=00h), paints the
; screen with a known pattern and reads keys through the BIOS until Esc,
; which sets mode 3 again and ends it.
;   mode 7 (monochrome text, page at B000:0000): KEYREC's page and status
;     row (tests/e2e/resident.py keyrec_page computes it), the cursor at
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

KeyCount        equ     12
Escape          equ     011Bh

start:
        mov     si, CommandTail
        xor     bx, bx
.digit: lodsb
        cmp     al, ' '
        je      .digit
        cmp     al, 0Dh
        je      .parsed
        call    hex_value
        shl     bl, 4
        or      bl, al
        jmp     .digit
.parsed:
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
        xor     di, di
        xor     cx, cx                  ; the cell
.cell:  mov     ax, cx
        mov     bl, 80
        div     bl                      ; AL = row
        movzx   dx, al                  ; DX = row
        cmp     dx, 12
        jae     .low
        mov     ax, cx                  ; 32 + (cell * 7 + row) mod 224
        imul    ax, ax, 7
        add     ax, dx
        push    dx
        xor     dx, dx
        mov     bx, 224
        div     bx
        mov     al, dl
        add     al, 32
        pop     dx
        jmp     .char
.low:   mov     ax, cx                  ; cell * 11 + 3
        imul    ax, ax, 11
        add     al, 3
.char:  stosb
        mov     ax, cx                  ; cell * 5 + row * 17 + 1
        imul    ax, ax, 5
        imul    dx, dx, 17
        add     ax, dx
        inc     al
        stosb
        inc     cx
        cmp     cx, 24 * 80
        jb      .cell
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
.next:  xor     ah, ah
        int     16h
        mov     si, last + 2
        mov     di, last
        mov     cx, KeyCount - 1
        push    ds
        pop     es
        cld
        rep     movsw
        mov     [last + 2 * (KeyCount - 1)], ax
        inc     word [count]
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
        mov     cx, 1 + KeyCount
        rep     movsw
        ret
.text:  push    ds                      ; "KEYS nnn:" and " XXXX" for each key shown
        pop     es
        mov     di, status
        mov     cx, 80
        mov     al, ' '
        rep     stosb
        mov     di, status
        mov     eax, 'KEYS'
        stosd
        inc     di
        mov     ax, [count]
        xor     dx, dx
        mov     bx, 1000
        div     bx
        mov     ax, dx
        mov     bl, 100
        div     bl
        add     al, '0'
        stosb
        mov     al, ah
        xor     ah, ah
        mov     bl, 10
        div     bl
        add     ax, '00'
        stosw
        mov     al, ':'
        stosb
        mov     cx, [count]             ; the keys shown: at most twelve
        cmp     cx, KeyCount
        jbe     .shown
        mov     cx, KeyCount
.shown: jcxz    .row
        mov     si, KeyCount
        sub     si, cx
        shl     si, 1
        add     si, last
.key:   inc     di
        lodsw
        call    put_hex
        loop    .key
.row:   mov     ax, 0B000h              ; row 25 in attribute 70h
        mov     es, ax
        mov     di, 24 * 160
        mov     si, status
        mov     cx, 80
        mov     ah, 70h
.cell:  lodsb
        stosw
        loop    .cell
        ret

%include "probe.inc"

mode:   db      0
count:  dw      0
last:   times KeyCount dw 0
status: times 80 db ' '
