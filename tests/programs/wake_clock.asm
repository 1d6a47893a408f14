; WAKECLK: a resident probe that times ROWKEEP's wake-ups in the timer
; chip's counts. Loaded before ROWKEEP, it hooks INT 08h, 09h and 10h:
; ROWKEEP's INT 08h handler chains to it before a wake-up from that tick,
; and the woken program's first BIOS video call comes through it.
; - At install it sets timer channel 0 to mode 2 at the BIOS's rate (a
;   divisor of 65536, 18.2 ticks a second, as before): its counter then
;   counts down by one each 1/1,193,182 s, so that it can be read.
; - Each key (INT 09h, a press or a release): armed (1).
; - The first tick once armed: channel 0's count and the BIOS tick count
;   (as the BIOS's handler, after ours, leaves it), latched first thing,
;   into Tick; armed 2. Later ticks (a wake-up that reads a slow disk) do
;   not latch again.
; - The first INT 10h at armed 2: Tick copied to Woken, and the count and
;   tick count latched now into Video: the time from the tick after the
;   last key to that call is ((VideoTicks - WokenTicks) * 65536 +
;   WokenCounter - VideoCounter) counts. Samples counts them; armed 0.
; "WAKECLK RESIDENT AT ssss". The data lie at fixed offsets (below).

        cpu     386
        bits    16
        org     100h

start:  jmp     Install

        align   4
; ---- resident: fixed offsets, read by the tests ----
TickCounter:    dw      0               ; 0104h: channel 0 at the tick after a key
TickTicks:      dw      0               ; 0106h: the BIOS tick count's low word then
WokenCounter:   dw      0               ; 0108h: ... as they were at the tick
WokenTicks:     dw      0               ; 010Ah:     before the last sample
VideoCounter:   dw      0               ; 010Ch: channel 0 at the sample's INT 10h
VideoTicks:     dw      0               ; 010Eh: the tick count then
Samples:        dw      0               ; 0110h
Armed:          db      0               ; 0112h
                db      0
Old08:          dd      0
Old09:          dd      0
Old10:          dd      0

; latch: channel 0's count into AX, the BIOS tick count's low word into DX.
; Interrupts off. Modifies: AX, DX, DS.
latch:  mov     al, 00h                 ; latch channel 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        push    40h
        pop     ds
        mov     dx, [6Ch]
        ret

Int08:  cmp     byte [cs:Armed], 1
        jne     .on
        push    ax
        push    dx
        push    ds
        pushf
        cli
        mov     byte [cs:Armed], 2
        call    latch
        inc     dx                      ; the BIOS counts this tick after us
        mov     [cs:TickCounter], ax
        mov     [cs:TickTicks], dx
        popf
        pop     ds
        pop     dx
        pop     ax
.on:    jmp     far [cs:Old08]

Int09:  mov     byte [cs:Armed], 1
        jmp     far [cs:Old09]

Int10:  cmp     byte [cs:Armed], 2
        jne     .on
        push    ax
        push    dx
        push    ds
        pushf
        cli
        call    latch
        mov     [cs:VideoCounter], ax
        mov     [cs:VideoTicks], dx
        mov     ax, [cs:TickCounter]
        mov     [cs:WokenCounter], ax
        mov     ax, [cs:TickTicks]
        mov     [cs:WokenTicks], ax
        inc     word [cs:Samples]
        mov     byte [cs:Armed], 0
        popf
        pop     ds
        pop     dx
        pop     ax
.on:    jmp     far [cs:Old10]

resident_end:

Install:
        cli
        mov     al, 34h                 ; channel 0, both bytes, mode 2
        out     43h, al
        xor     al, al                  ; 65536
        out     40h, al
        out     40h, al
        sti
        mov     al, 08h
        mov     dx, Int08
        mov     di, Old08
        call    hook_vector
        mov     al, 09h
        mov     dx, Int09
        mov     di, Old09
        call    hook_vector
        mov     al, 10h
        mov     dx, Int10
        mov     di, Old10
        call    hook_vector
        mov     bx, MsgResident
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        jmp     stay_resident

MsgResident:    db      "WAKECLK RESIDENT AT $"

%include "probe.inc"
