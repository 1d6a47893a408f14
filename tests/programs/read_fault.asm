; READFAIL: a disk that fails one read halfway, as a bad sector in the middle
; of a transfer does. It stays resident, hooking INT 21h: the first read
; (AH=3Fh) of exactly the given number of bytes after it was loaded moves
; the first half of them and then fails with error 1Eh (read fault); every
; other call, and every later read, goes on to the handler it found.
;   READFAIL hhhh   the byte count, in hex
; It prints "READFAIL RESIDENT AT ssss" (its PSP; Armed, 1 until that read
; came, is the byte at ssss:0105).

        cpu     386
        bits    16
        org     100h

ReadFault       equ     1Eh

start:  jmp     near Install            ; 3 bytes: Armed at 105h
Count:          dw      0
Armed:          db      1               ; at 105h
Old21:          dd      0

Int21:  cmp     ah, 3Fh
        jne     .on
        cmp     cx, [cs:Count]
        jne     .on
        cmp     byte [cs:Armed], 0
        je      .on
        mov     byte [cs:Armed], 0
        push    cx
        shr     cx, 1
        pushf
        call    far [cs:Old21]
        pop     cx
        mov     ax, ReadFault
        stc
        retf    2
.on:    jmp     far [cs:Old21]
ResidentEnd:

; ---- transient ----

Install:
        cld
        mov     si, CommandTail
        call    skip_blanks
        xor     dx, dx
        xor     cx, cx
.digit: lodsb
        call    hex_value
        cmp     al, 15
        ja      .done
        shl     dx, 4
        or      dl, al
        inc     cx
        jmp     .digit
.done:  jcxz    .usage
        mov     [Count], dx
        mov     al, 21h
        mov     dx, Int21
        mov     di, Old21
        call    hook_vector
        mov     bx, MsgResident
        mov     dx, (ResidentEnd - start + 100h + 15) / 16
        jmp     stay_resident
.usage: mov     dx, MsgUsage
        call    print
        mov     ax, 4C01h
        int     21h

MsgResident:    db      "READFAIL RESIDENT AT $"
MsgUsage:       db      "READFAIL hhhh: the byte count of the read to fail, in hex", 13, 10, "$"

%include "probe.inc"
