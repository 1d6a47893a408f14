; MUXWAKE c: asks the resident ROWKEEP to wake (INT 2Fh AX = C000h, DX =
; 00FEh, as its second start does) at a moment when it cannot, and prints
; what comes back on standard output in MUXPROBE's form:
;   C000:00FE AX=.... BX=.... CX=.... DX=.... SI=.... DI=.... BP=.... DS+0000 ES+0000 CF=0
; with BX = 1111h, CX = 2222h, SI = 3333h, DI = 4444h, BP = 5555h, CF clear
; and DS = ES = its segment going in. The moments, c:
;   P   print-screen runs (byte 0050:0000 is 1, as INT 05h sets it)
;   G   CGA graphics, video mode 4 (set through the BIOS, mode 3 after)
;   F   the wake-up itself fails: every place in the first megabyte where
;       the program could be brought in holds an interrupt handler (the
;       vectors C0h-EAh point 24 KB apart from 0000:0000 on, for the call
;       only), so that no place is safe
        cpu     386
        org     100h

FirstVector     equ     0C0h
VectorCount     equ     43              ; 43 x 600h paragraphs: all of 1 MB
VectorStep      equ     600h            ; 24 KB, less than the program's bytes

start:
        call    tail_letter
        mov     [moment], al
        cmp     al, 'P'
        je      .print
        cmp     al, 'G'
        je      .graphics
        cmp     al, 'F'
        je      .fail
        mov     dx, usage
        call    print
        mov     ax, 4C01h
        int     21h

.print: push    ds
        push    0050h
        pop     ds
        mov     byte [0], 1
        pop     ds
        call    probe
        push    ds
        push    0050h
        pop     ds
        mov     byte [0], 0
        pop     ds
        jmp     .out

.graphics:
        mov     ax, 0004h
        int     10h
        call    probe
        mov     ax, 0003h
        int     10h
        jmp     .out

.fail:  push    ds
        push    0
        pop     ds
        cld
        mov     si, FirstVector * 4     ; the vectors kept
        push    cs
        pop     es
        mov     di, vectors
        mov     cx, VectorCount * 2
        rep movsw
        push    ds
        pop     es
        mov     di, FirstVector * 4     ; ... and pointed across memory
        xor     ax, ax
        mov     cx, VectorCount
        cli
.point: mov     word [es:di], 0
        mov     [es:di + 2], ax
        add     di, 4
        add     ax, VectorStep
        loop    .point
        sti
        pop     ds
        call    probe
        push    0
        pop     es
        mov     si, vectors
        mov     di, FirstVector * 4
        mov     cx, VectorCount * 2
        cli
        rep movsw
        sti
        push    ds
        pop     es

.out:   call    mux_line
        mov     ax, 4C00h
        int     21h

; probe: ROWKEEP's wake-up call, its registers kept.
probe:  mov     ax, 0C000h
        mov     dx, 00FEh
        jmp     mux_call

%include "probe.inc"
%include "mux_call.inc"

usage:  db      "MUXWAKE P|G|F", 0Dh, 0Ah, "$"
moment: db      0
vectors: times VectorCount * 2 dw 0
