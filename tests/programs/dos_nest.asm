; DOSNEST: a resident program of the kind that calls DOS itself while it
; handles a DOS call (a cache, a network redirector), loaded before ROWKEEP
; so that its handler lies below ROWKEEP's in the INT 21h chain.
;   DOSNEST /R   goes resident, "DOSNEST RESIDENT". For INT 21h AH=2Ah (get
;                date) its handler, with interrupts off, marks byte 0040:00F0
;                (the BIOS's intra-application area) 1, calls INT 21h AH=2Ch
;                (get time) itself, marks the byte 0 and passes the call on.
;                With interrupts off nothing but the return of that nested
;                call can run while the byte is 1.
;   DOSNEST      shows "DOSNEST LOOP" and calls INT 21h AH=2Ah over and over,
;                looking for a key between the calls: Q ends it with
;                "DOSNEST DONE", other keys are dropped.
        cpu     386
        org     100h

Inside          equ     0F0h            ; in segment 40h

start:  jmp     Install

Old21:  dd      0

Int21:  cmp     ah, 2Ah
        jne     .on
        cli
        push    ax
        push    cx
        push    dx
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     byte [Inside], 1
        mov     ah, 2Ch
        int     21h                     ; nested: ROWKEEP's hook sees it too
        cli
        mov     byte [Inside], 0
        pop     ds
        pop     dx
        pop     cx
        pop     ax
.on:    jmp     far [cs:Old21]
ResidentEnd:

Install:
        cmp     byte [80h], 0
        je      Loop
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
        mov     ah, 09h
        mov     dx, done
        int     21h
        mov     ax, 4C00h
        int     21h

resident: db    "DOSNEST RESIDENT", 13, 10, "$"
looping:  db    "DOSNEST LOOP", 13, 10, "$"
done:     db    "DOSNEST DONE", 13, 10, "$"
