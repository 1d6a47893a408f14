; HOLDMEM kk: a resident program that takes memory and nothing else, as a
; large driver or a RAM disk in conventional memory would. It stays
; resident with all of its block but kk KB (two hex digits), which it leaves
; free, and hooks no vector: "HOLDMEM RESIDENT AT ssss". Loaded at the top
; of conventional memory, it leaves DOS one free block of kk KB above it.

        cpu     386
        bits    16
        org     100h

McbSize         equ     3               ; memory control block: its size

start:  mov     si, CommandTail
        call    skip_blanks
        lodsb
        call    hex_value
        mov     bl, al
        lodsb
        call    hex_value
        shl     bl, 4
        or      bl, al                  ; BL = kk
        movzx   ax, bl
        shl     ax, 6                   ; KB to paragraphs
        inc     ax                      ; and the free block's header
        mov     dx, cs
        dec     dx
        mov     es, dx
        mov     dx, [es:McbSize]        ; our block now: all DOS had
        sub     dx, ax
        mov     bx, MsgResident
        jmp     stay_resident

MsgResident:    db      "HOLDMEM RESIDENT AT $"

%include "probe.inc"
