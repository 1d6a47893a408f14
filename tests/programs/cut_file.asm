; CUTFILE: cuts bytes off the end of a file, as a disk tool or a user's
; editor may cut a file that ROWKEEP made: a write of no bytes at the new
; end (INT 21h AH=40h, CX=0) sets a file's length there.
;   CUTFILE hhhh path   cuts hhhh (hex) bytes off the file at path, hidden
;                       or not, and prints "CUTFILE LENGTH=hhhhhhhh" (the
;                       length left), or "CUTFILE FAILED eeee" (DOS's error).
        cpu     386
        bits    16
        org     100h

        cld
        mov     si, CommandTail
        call    skip_blanks
        xor     bp, bp
        xor     cx, cx
.digit: lodsb
        call    hex_value
        cmp     al, 15
        ja      .count
        shl     bp, 4
        movzx   ax, al
        or      bp, ax
        inc     cx
        jmp     .digit
.count: jcxz    .usage
        dec     si
        call    skip_blanks
        mov     dx, si                  ; the path, ended by CR: ended by 0 now
.end:   lodsb
        cmp     al, ' '
        ja      .end
        mov     byte [si - 1], 0
        cmp     dx, si
        je      .usage
        mov     ax, 3D02h               ; read and write
        int     21h
        jc      .failed
        mov     bx, ax
        mov     ax, 4202h               ; from the end, back by the count
        mov     cx, -1
        mov     dx, bp
        neg     dx
        jnz     .seek
        xor     cx, cx                  ; (a count of 0: the end itself)
.seek:  int     21h
        jc      .failed
        push    dx
        push    ax
        mov     ah, 40h
        xor     cx, cx                  ; no bytes: the length ends here
        int     21h
        jc      .failed
        mov     ah, 3Eh
        int     21h
        jc      .failed
        mov     dx, MsgLength
        call    print
        pop     cx                      ; the length left: CX low, AX high
        pop     ax
        call    print_hex16
        mov     ax, cx
        call    print_hex16
        call    print_line_end
        mov     ax, 4C00h
        int     21h
.failed:
        mov     dx, MsgFailed
        call    print
        call    print_hex16
        call    print_line_end
        mov     ax, 4C01h
        int     21h
.usage: mov     dx, MsgUsage
        call    print
        mov     ax, 4C01h
        int     21h

MsgLength:      db      "CUTFILE LENGTH=$"
MsgFailed:      db      "CUTFILE FAILED $"
MsgUsage:       db      "CUTFILE hhhh path: cuts hhhh bytes (hex) off the file's end", 13, 10, "$"

%include "probe.inc"
