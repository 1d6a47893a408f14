; PRNFAULT: printer 0 as a printer with a fault answers through its driver
; or spooler, which hooks INT 17h the way a user loads one. It stays
; resident and answers every call for printer 0 (DX = 0) with the status
; of its fault; other printers go to the handler it found.
;   PRNFAULT P   out of paper: status 30h (paper out, selected), at once;
;   PRNFAULT E   I/O error: status 18h (error, selected), at once;
;   PRNFAULT T   time-out: a byte sent waits two seconds (36 ticks, with
;                interrupts on, as the BIOS's own loop does) and then
;                gets status 11h (time-out, selected); a status call
;                answers 10h at once.
; It prints "PRNFAULT x RESIDENT".

        cpu     386
        bits    16
        org     100h

PspEnvironment  equ     2Ch
PspCommandLine  equ     80h
WaitTicks       equ     36

start:  jmp     Install

Status:         db      0               ; the answer to a byte sent
Waits:          db      0               ; 1: the byte waits first
Old17:          dd      0

Int17:  test    dx, dx
        jnz     .on
        cmp     ah, 2
        ja      .on
        je      .status
        cmp     ah, 1
        je      .status
        cmp     byte [cs:Waits], 0
        je      .answer
        sti
        push    ds
        push    ax
        push    bx
        push    40h
        pop     ds
        mov     bx, [6Ch]
.wait:  mov     ax, [6Ch]
        sub     ax, bx
        cmp     ax, WaitTicks
        jb      .wait
        pop     bx
        pop     ax
        pop     ds
.answer:
        mov     ah, [cs:Status]
        iret
.status:
        mov     ah, [cs:Status]
        cmp     byte [cs:Waits], 0
        je      .done
        mov     ah, 10h                 ; a slow printer is not faulty yet
.done:  iret
.on:    jmp     far [cs:Old17]
ResidentEnd:

; ---- transient ----

Install:
        cld
        mov     si, PspCommandLine + 1
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        and     al, 0DFh
        mov     [Letter], al
        mov     byte [Status], 30h
        cmp     al, 'P'
        je      .hook
        mov     byte [Status], 18h
        cmp     al, 'E'
        je      .hook
        mov     byte [Status], 11h
        mov     byte [Waits], 1
        cmp     al, 'T'
        je      .hook
        mov     dx, MsgUsage
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h
.hook:  mov     ax, 3517h
        int     21h
        mov     [Old17], bx
        mov     [Old17 + 2], es
        mov     dx, Int17
        mov     ax, 2517h
        int     21h
        mov     es, [PspEnvironment]
        mov     ah, 49h
        int     21h
        mov     word [PspEnvironment], 0
        mov     dx, MsgResident
        mov     ah, 09h
        int     21h
        mov     dx, (ResidentEnd - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

MsgResident:    db      "PRNFAULT "
Letter:         db      "? RESIDENT", 13, 10, "$"
MsgUsage:       db      "PRNFAULT P, E or T", 13, 10, "$"
