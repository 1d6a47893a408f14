; DOSNEST: a resident program of the kind that calls DOS itself while it
; handles a DOS call (a cache, a network redirector), loaded before ROWKEEP
; so that its handler lies below ROWKEEP's in the INT 21h chain; and, in the
; foreground, programs whose DOS calls end as a pop-up must see them end.
;   DOSNEST /R   goes resident, "DOSNEST RESIDENT". For INT 21h AH=2Ah (get
;                date) its handler, with interrupts off, fills the first
;                byte of its buffer (offset 0103h of its segment) with FFh,
;                marks byte 0040:00F0 (the BIOS's intra-application area) 1,
;                calls INT 21h AH=47h (the current directory, into that
;                buffer) itself, marks the byte 0 and passes the call on.
;                With interrupts off only DOS itself enables them between
;                the two marks: a timer tick waiting since the first mark
;                comes as DOS takes the call, before it has looked at it;
;                once DOS has written the buffer, nothing but the return of
;                that nested call runs until the byte is 0 again.
;   DOSNEST      shows "DOSNEST LOOP" and calls INT 21h AH=2Ah over and over,
;                looking for a key between the calls: Q ends it with
;                "DOSNEST DONE", other keys are dropped.
;   DOSNEST /B   shows "DOSNEST WAITS" and waits for a key through DOS (AH=01h)
;                with its own Ctrl-C handler, which asks DOS to end it: a
;                Ctrl-C ends it inside that call, which never returns.
;   DOSNEST /C [program]   runs the program first, when one is named (its
;                end, INT 21h AH=4Ch, returns into our EXEC), then shows
;                "DOSNEST CALLS" and calls INT 21h AH=2Ch over and over with
;                interrupts off between the calls and DOS's own data segment
;                in DS: a timer tick comes only inside DOS, where DOS is
;                busy or has DOS's data in DS (as it takes and leaves a
;                call), and a pop-up can wake only as a call returns. Q
;                ends it with "DOSNEST DONE", other keys are dropped.
        cpu     386
        org     100h

Inside          equ     0F0h            ; in segment 40h

start:  jmp     near Install            ; 3 bytes: the buffer lies at 0103h

Directory:      times 64 db 0           ; 0103h: AH=47h's answer
Old21:          dd      0

Int21:  cmp     ah, 2Ah
        jne     .on
        cli
        push    ax
        push    dx
        push    si
        push    ds
        push    es
        push    cs
        pop     ds
        push    40h
        pop     es
        mov     byte [Directory], 0FFh
        mov     byte [es:Inside], 1
        mov     ah, 47h
        xor     dl, dl                  ; the current drive
        mov     si, Directory
        int     21h                     ; nested: ROWKEEP's hook sees it too
        cli
        mov     byte [es:Inside], 0
        pop     es
        pop     ds
        pop     si
        pop     dx
        pop     ax
.on:    jmp     far [cs:Old21]
ResidentEnd:

Install:
        cld
        mov     bl, 'R'
        call    option
        je      Resident
        mov     bl, 'B'
        call    option
        je      Break
        mov     bl, 'C'
        call    option
        je      Calls

Loop:   mov     ah, 09h
        mov     dx, looping
        int     21h
.next:  mov     ah, 2Ah
        int     21h
        mov     ah, 01h
        int     16h
        jz      .next
        xor     ah, ah
        int     16h
        or      al, 20h
        cmp     al, 'q'
        jne     .next
Done:   mov     ah, 09h
        mov     dx, done
        int     21h
        mov     ax, 4C00h
        int     21h

Resident:
        mov     ax, 3521h
        int     21h
        mov     [Old21], bx
        mov     [Old21+2], es
        mov     ax, 2521h
        mov     dx, Int21
        int     21h
        mov     ah, 09h
        mov     dx, resident
        int     21h
        mov     dx, (ResidentEnd - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

; Ctrl-C: a plain far return, CF set, asks DOS to end the program.
EndOnBreak:
        stc
        retf

Break:  mov     ax, 2523h
        mov     dx, EndOnBreak
        int     21h
        mov     ah, 09h
        mov     dx, waiting
        int     21h
        mov     ah, 01h
        int     21h
        jmp     Done                    ; a key other than Ctrl-C

Calls:  inc     si                      ; past the C
        call    skip_blanks
        cmp     byte [si], ' '
        jbe     .calls
        call    RunChild
.calls: mov     ah, 09h
        mov     dx, calling
        int     21h
        mov     ah, 34h                 ; ES = DOS's data segment, where InDOS lies
        int     21h
        mov     [DosData], es
        push    40h
        pop     es
        cli
.next:  mov     ds, [cs:DosData]
        mov     ah, 2Ch
        int     21h                     ; returns with interrupts off, as we called
        push    cs
        pop     ds
        mov     ax, [es:1Ah]            ; the BIOS keyboard buffer's head and tail
        cmp     ax, [es:1Ch]
        je      .next
        sti
        xor     ah, ah
        int     16h
        cli
        or      al, 20h
        cmp     al, 'q'
        jne     .next
        sti
        jmp     Done

; RunChild. In: SI = the program's path in the command tail, ended by a
; blank or CR. Runs it with an empty command tail (INT 21h AX=4B00h), our
; memory shrunk to our image and stack first. Modifies: everything but DS.
RunChild:
        mov     dx, si
.end:   lodsb
        cmp     al, ' '
        ja      .end
        mov     byte [si - 1], 0
        mov     bx, 1000h               ; 64 KB: our image and our stack
        mov     ah, 4Ah
        push    cs
        pop     es
        int     21h
        mov     [Parameters + 4], cs
        mov     [Parameters + 8], cs
        mov     [Parameters + 12], cs
        mov     bx, Parameters
        mov     [OwnStack], sp
        mov     ax, 4B00h
        int     21h
        cli                             ; our stack back, as DOS left it or not
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:OwnStack]
        sti
        mov     ds, ax
        mov     es, ax
        cld
        ret

%include "probe.inc"

DosData:        dw      0
OwnStack:       dw      0
EmptyTail:      db      0, 0Dh
Parameters:     dw      0               ; the environment: ours
                dw      EmptyTail, 0
                dw      5Ch, 0          ; our FCBs
                dw      6Ch, 0
resident: db    "DOSNEST RESIDENT", 13, 10, "$"
looping:  db    "DOSNEST LOOP", 13, 10, "$"
waiting:  db    "DOSNEST WAITS", 13, 10, "$"
calling:  db    "DOSNEST CALLS", 13, 10, "$"
done:     db    "DOSNEST DONE", 13, 10, "$"
