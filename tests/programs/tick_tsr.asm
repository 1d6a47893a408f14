; TICKTSR: a resident program of the kind a user loads after ROWKEEP (a
; mouse or keyboard driver, a cache, a spooler): it hooks INT 08h, 09h, 28h
; and 2Fh, chains each to the handler it found, and counts the calls in its
; own memory, where its handlers read and write while anything runs.
;   TICKTSR      goes resident: "TICKTSR RESIDENT AT ssss";
;   TICKTSR      again: asks the resident copy over INT 2Fh and shows
;                "TICKTSR AT ssss TICKS xxxxxxxx KEYS xxxx IDLE xxxx MUX xxxx"
;                (hex, read from the resident copy's counters);
;   TICKTSR /U   takes the resident copy out of memory when its four vectors
;                still point at it: "TICKTSR REMOVED", else "TICKTSR KEPT".
; The counters lie at fixed offsets of its segment (TickCount and on), so
; that a test can read them from outside.

        cpu     386
        bits    16
        org     100h

MuxAsk          equ     0C9C9h          ; AX of the request on INT 2Fh
MuxAnswer       equ     9C9Ch           ; ... the answer, BX = the segment

start:  jmp     Install

        align   4
; ---- resident: fixed offsets, read by the tests ----
TickCount:      dd      0               ; 0104h: INT 08h calls
KeyCount:       dw      0               ; 0108h: INT 09h calls
IdleCount:      dw      0               ; 010Ah: INT 28h calls
MuxCount:       dw      0               ; 010Ch: INT 2Fh calls
                dw      0
Old08:          dd      0               ; 0110h: the handlers found
Old09:          dd      0
Old28:          dd      0
Old2F:          dd      0

; The handlers assume nothing of DS, ES or SS; each counts through CS and
; passes the interrupt on with every register as it came.
Int08:  inc     dword [cs:TickCount]
        jmp     far [cs:Old08]
Int09:  inc     word [cs:KeyCount]
        jmp     far [cs:Old09]
Int28:  inc     word [cs:IdleCount]
        jmp     far [cs:Old28]
; INT 2Fh AX = MuxAsk: AX = MuxAnswer, BX = our segment; all else passed on.
Int2F:  inc     word [cs:MuxCount]
        cmp     ax, MuxAsk
        jne     .on
        mov     ax, MuxAnswer
        mov     bx, cs
        iret
.on:    jmp     far [cs:Old2F]
ResidentEnd:

; ---- transient ----

; The vectors and their handlers, in the order of Old08 and on.
Vectors:        db      08h, 09h, 28h, 2Fh
Handlers:       dw      Int08, Int09, Int28, Int2F

Install:
        cld
        mov     ax, MuxAsk
        int     2Fh
        cmp     ax, MuxAnswer
        je      Resident                ; BX: the resident copy
        mov     bl, 'U'
        call    option
        je      NotResident
        ; Hook: each old vector kept before ours goes in.
        xor     si, si
.hook:  mov     al, [Vectors + si]
        mov     ah, 35h
        int     21h
        mov     di, si
        shl     di, 2
        mov     [Old08 + di], bx
        mov     [Old08 + di + 2], es
        mov     dx, si
        shl     dx, 1
        mov     bx, dx
        mov     dx, [Handlers + bx]
        mov     ah, 25h
        int     21h
        inc     si
        cmp     si, 4
        jb      .hook
        mov     bx, MsgResident
        mov     dx, (ResidentEnd - start + 100h + 15) / 16
        jmp     stay_resident

NotResident:
        mov     dx, MsgNotResident
        call    print
        jmp     Exit

; BX = the resident copy's segment.
Resident:
        mov     es, bx
        mov     bl, 'U'
        call    option
        je      Unload
        mov     dx, MsgAt
        call    print
        mov     ax, es
        call    print_hex16
        mov     dx, MsgTicks
        call    print
        mov     ax, [es:TickCount + 2]
        call    print_hex16
        mov     ax, [es:TickCount]
        call    print_hex16
        mov     dx, MsgKeys
        call    print
        mov     ax, [es:KeyCount]
        call    print_hex16
        mov     dx, MsgIdle
        call    print
        mov     ax, [es:IdleCount]
        call    print_hex16
        mov     dx, MsgMux
        call    print
        mov     ax, [es:MuxCount]
        call    print_hex16
        call    print_line_end
        jmp     Exit

; ES = the resident copy. Out of memory only if every vector still points
; at it: whatever hooked one later would otherwise chain into free memory.
Unload:
        xor     si, si
.check: push    es
        mov     al, [Vectors + si]
        mov     ah, 35h
        int     21h
        mov     ax, es
        pop     es
        mov     di, es
        cmp     ax, di
        jne     .kept
        mov     di, si
        shl     di, 1
        cmp     bx, [Handlers + di]
        jne     .kept
        inc     si
        cmp     si, 4
        jb      .check
        xor     si, si
.put:   mov     al, [Vectors + si]
        mov     ah, 25h
        mov     di, si
        shl     di, 2
        push    ds
        lds     dx, [es:Old08 + di]
        int     21h
        pop     ds
        inc     si
        cmp     si, 4
        jb      .put
        mov     ah, 49h
        int     21h
        mov     dx, MsgRemoved
        call    print
        jmp     Exit
.kept:  mov     dx, MsgKept
        call    print
Exit:   mov     ax, 4C00h
        int     21h

%include "probe.inc"

MsgResident:    db      "TICKTSR RESIDENT AT $"
MsgNotResident: db      "TICKTSR NOT RESIDENT", 13, 10, "$"
MsgAt:          db      "TICKTSR AT $"
MsgTicks:       db      " TICKS $"
MsgKeys:        db      " KEYS $"
MsgIdle:        db      " IDLE $"
MsgMux:         db      " MUX $"
MsgRemoved:     db      "TICKTSR REMOVED", 13, 10, "$"
MsgKept:        db      "TICKTSR KEPT: A VECTOR IS TAKEN", 13, 10, "$"
