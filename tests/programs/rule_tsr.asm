; RULETSR r: a resident program loaded before (or after) ROWKEEP that puts
; one of the resident kernel's rules to the test. One letter, one hook:
;   K   the BIOS seems to have no keyboard intercept: INT 15h AH=C0h answers
;       a copy of the BIOS's configuration table with bit 4 of feature byte
;       1 (INT 09h calls INT 15h AH=4Fh) clear, as an old BIOS would. A
;       program that asks then hooks INT 09h instead of INT 15h.
;   V   DOS's set-vector call (INT 21h AH=25h) returns only after the next
;       timer tick, as on a busy machine: a handler is called right after
;       its vector is set, before anything else its program does.
;   C   counts DOS's commit calls (INT 21h AH=68h) in the word at offset
;       0103h of its segment, where a test reads it.
;   A   a fast typist: the first time a program reads E (scan code 12h)
;       from the BIOS (INT 16h AH=00h or 10h), a plain a (1E61h) is put
;       into the BIOS keyboard buffer right behind it, before the program
;       that read E runs on.
;   D   stands for the disk BIOS below a program that hooks INT 13h after
;       it: counts the INT 13h calls that reach it (word at 0105h) and those
;       that reach it with interrupts disabled (0107h). A hook that passes
;       a call on with the caller's flags gives it the caller's interrupt
;       flag; a BIOS that waits for its disk with the flags it gets would
;       stop the clock for the whole transfer otherwise.
;   W   a write-protected floppy in B:, for a PC that cannot protect a disk
;       once it runs (Bochs): every write of the disk BIOS to drive 1
;       (INT 13h AH=03h) fails as a drive fails it for a disk with its tab
;       open, AH=03h with CF set and no sector written; reads and every
;       other call go on to the BIOS.
; It shows "RULETSR r RESIDENT AT ssss" and stays resident.
        cpu     386
        org     100h

start:  jmp     install                 ; 3 bytes: the counter lies at 0103h
CommitCount:    dw      0
DiskCalls:      dw      0               ; 0105h
DiskCallsMasked: dw     0               ; 0107h
Old13:          dd      0
Old16:          dd      0
Typed:          db      0               ; A: the a is in
Old15:          dd      0
Old21:          dd      0
SlowVectors:    db      0               ; V
Table:          times 32 db 0           ; the configuration table, copied

; INT 15h AH=C0h: the BIOS's answer, with the intercept's bit clear in our
; copy of its table. Everything else goes to the BIOS.
Int15:  cmp     ah, 0C0h
        jne     .on
        pushf
        call    far [cs:Old15]
        jc      .done                   ; no table
        test    ah, ah
        jnz     .done
        push    cx
        push    si
        push    di
        push    ds
        push    es
        pop     ds                      ; DS:SI the BIOS's table
        mov     si, bx
        push    cs
        pop     es
        mov     di, Table
        mov     cx, [si]                ; its length, after the length word
        add     cx, 2
        cmp     cx, 32
        jbe     .copy
        mov     cx, 32
.copy:  cld
        rep movsb
        pop     ds
        pop     di
        pop     si
        pop     cx
        and     byte [es:Table + 5], 0EFh
        mov     bx, Table
        xor     ah, ah
        clc
.done:  retf    2                       ; the BIOS's flags
.on:    jmp     far [cs:Old15]

; INT 13h: counted, and counted again when interrupts are off (a handler
; chaining to us calls far, with the flags it chooses).
Int13:  inc     word [cs:DiskCalls]
        push    ax
        pushf
        pop     ax
        test    ah, 02h
        jnz     .on
        inc     word [cs:DiskCallsMasked]
.on:    pop     ax
        jmp     far [cs:Old13]

; INT 13h (W): a write to B: refused, write-protected.
Int13Protect:
        cmp     ah, 03h
        jne     .on
        cmp     dl, 01h
        jne     .on
        mov     ax, 0300h               ; write-protected, no sector written
        stc
        retf    2
.on:    jmp     far [cs:Old13]

; INT 16h AH=00h and 10h (A): the key read; after the first E, an a goes
; into the buffer behind it.
Int16:  test    ah, 0EFh
        jz      .read
        jmp     far [cs:Old16]
.read:  pushf
        call    far [cs:Old16]
        cmp     byte [cs:Typed], 0
        jne     .done
        cmp     ah, 12h
        jne     .done
        push    bx
        push    si
        push    ds
        push    0040h
        pop     ds
        mov     si, [1Ch]               ; the free slot
        lea     bx, [si + 2]
        cmp     bx, [82h]               ; the buffer's end
        jb      .in
        mov     bx, [80h]
.in:    cmp     bx, [1Ah]
        je      .full
        mov     word [si], 1E61h
        mov     [1Ch], bx
        mov     byte [cs:Typed], 1
.full:  pop     ds
        pop     si
        pop     bx
.done:  iret

; INT 21h: AH=25h waits for a tick once DOS has set the vector; AH=68h is
; counted. Every call goes to DOS with its registers.
Int21:  cmp     ah, 25h
        jne     .commit
        cmp     byte [cs:SlowVectors], 0
        jne     .vector
.commit:
        cmp     ah, 68h
        jne     .on
        inc     word [cs:CommitCount]
.on:    jmp     far [cs:Old21]
.vector:
        pushf
        call    far [cs:Old21]
        push    ax
        push    ds
        push    0040h
        pop     ds
        sti
        mov     ax, [6Ch]
.wait:  cmp     ax, [6Ch]
        je      .wait
        pop     ds
        pop     ax
        iret
ResidentEnd:

; ------------------------------------------------------------ transient

install:
        cld
        call    tail_letter
        mov     [title_rule], al
        cmp     al, 'K'
        je      .keyboard
        cmp     al, 'V'
        je      .dos
        cmp     al, 'C'
        je      .dos
        cmp     al, 'D'
        je      .disk
        cmp     al, 'A'
        je      .typist
        cmp     al, 'W'
        je      .protect
        mov     dx, usage
        call    print
        mov     ax, 4C01h
        int     21h
.keyboard:
        mov     al, 15h
        mov     dx, Int15
        mov     di, Old15
        jmp     .hook
.typist:
        mov     al, 16h
        mov     dx, Int16
        mov     di, Old16
        jmp     .hook
.disk:  mov     al, 13h
        mov     dx, Int13
        mov     di, Old13
        jmp     .hook
.protect:
        mov     al, 13h
        mov     dx, Int13Protect
        mov     di, Old13
        jmp     .hook
.dos:   cmp     byte [title_rule], 'V'
        jne     .hook21
        mov     byte [SlowVectors], 1
.hook21:
        mov     al, 21h
        mov     dx, Int21
        mov     di, Old21
.hook:  call    hook_vector             ; ES = DS for put_hex
        mov     ax, cs                  ; "ssss"
        mov     di, title_at
        call    put_hex
        mov     dx, title
        call    print
        mov     dx, (ResidentEnd - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

%include "probe.inc"

title:          db      "RULETSR "
title_rule:     db      "? RESIDENT AT "
title_at:       db      "0000", 0Dh, 0Ah, "$"
usage:          db      "RULETSR K|V|C|D|A|W", 0Dh, 0Ah, "$"
