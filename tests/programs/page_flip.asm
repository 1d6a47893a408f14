; FLIP m: a foreground program that shows text page 1, for the resident
; tests, as programs that draw off screen and flip pages do. It sets text
; mode m (hex: 3, colour at B800:0000, or 7, monochrome at B000:0000)
; through the BIOS, paints page 0 with a pattern of its own (cell i:
; character i * 3 + 1, attribute i * 7 + 2) and its cursor at row 6,
; column 11, paints page 1 (4096 bytes on) with KEYREC's page and status
; row and its cursor at row 17, column 42 (tests/e2e/resident.py
; keyrec_page computes it), shows page 1 (INT 10h AH=05h) and reads keys
; through the BIOS, showing them on page 1's row 25 as KEYREC does, until
; Esc, which shows page 0, sets mode 3 again and ends it.
        cpu     386
        org     100h

KeyCount        equ     12
Escape          equ     011Bh
PageParagraphs  equ     100h            ; 4096 bytes a page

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
        mov     ah, 02h                 ; its cursor: row 17, column 42
        mov     bh, 1
        mov     dx, 16 * 256 + 41
        int     10h
        call    show
        mov     ax, 0501h               ; page 1 shown
        int     10h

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
        mov     ax, 0500h
        int     10h
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h

; show: "KEYS nnn:" and " XXXX" for each of the last keys on page 1's row
; 25 in attribute 70h.
show:   push    ds
        pop     es
        cld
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
.row:   mov     es, [page1]
        mov     di, 24 * 160
        mov     si, status
        mov     cx, 80
        mov     ah, 70h
.put:   lodsb
        stosw
        loop    .put
        ret

%include "probe.inc"

mode:   db      0
page0:  dw      0
page1:  dw      0
count:  dw      0
last:   times KeyCount dw 0
status: times 80 db ' '
