; AHEAD: a program busy for a moment, for the tests of keys typed ahead. It
; reads no key until the BIOS keyboard buffer holds four, counted from its
; head and tail (0040:001A, 001C) within its bounds (0040:0080, 0082), and
; shows on row 25 how many wait ("AHEAD WAITING nn", in hex); meanwhile it
; calls neither DOS nor the BIOS, as a program that computes. Then it takes
; the four through the BIOS (INT 16h AH=00h), writes their codes on
; standard output, scan code high, character low ("KEYS 1474 1265 2D78
; 1579" and a line end) and ends.
        cpu     386
        org     100h

Wanted          equ     4
StatusRow       equ     24 * 160

        push    40h
        pop     fs
.wait:  mov     ax, [fs:1Ch]            ; tail - head, round the buffer's end
        sub     ax, [fs:1Ah]
        jns     .count
        add     ax, [fs:82h]
        sub     ax, [fs:80h]
.count: shr     ax, 1
        push    ax
        mov     di, StatusRow
        mov     si, waiting
        cld
        call    text_show
        pop     ax
        call    text_hex8
        cmp     al, Wanted
        jb      .wait

        mov     dx, keys
        call    print
        mov     cx, Wanted
.key:   xor     ah, ah
        int     16h
        push    ax
        mov     dl, ' '
        mov     ah, 02h
        int     21h
        pop     ax
        call    print_hex16
        loop    .key
        call    print_line_end
        mov     ax, 4C00h
        int     21h

%include "probe.inc"

waiting:        db      "AHEAD WAITING ", 0
keys:           db      "KEYS$"
