; MUXPROBE, for the resident tests: what INT 2Fh hands back.
;   MUXPROBE /R             goes resident on INT 2Fh and answers every call
;                           with AH = C0h but AX = C000h with DX = 00FEh (the
;                           installation check of ROWKEEP, passed on):
;                           AX = C0A5h, BX = the caller's DX, CX = its AX,
;                           SI = its BX xor 5A5Ah, ES = its ES + 1, CF set;
;                           DX, DI, BP and DS as they were.
;   MUXPROBE aaaa:dddd ...  calls INT 2Fh with AX = aaaa, DX = dddd, BX = 1111h,
;                           CX = 2222h, SI = 3333h, DI = 4444h, BP = 5555h, CF
;                           clear and DS = ES = its segment, for each pair, and
;                           prints one line on standard output:
;   aaaa:dddd AX=.... BX=.... CX=.... DX=.... SI=.... DI=.... BP=.... DS+0000 ES+0000 CF=0
;                           (DS and ES as offsets from its own segment).
        cpu     386
        org     100h

; The block kept resident: 24h paragraphs from the PSP on, as MUXPROBE has
; always kept (its start-up code below the handler included; the tests load
; ROWKEEP above it). The handler's end is checked to lie inside; the shared
; routines above it that the block also holds are never called once resident.
ResidentParagraphs equ  24h

start:
        mov     si, CommandTail
        call    skip_blanks
        cmp     byte [si], '/'
        je      resident
.pair:  call    skip_blanks
        cmp     byte [si], 0Dh
        je      .done
        call    hex_word
        push    bx
        inc     si                      ; ':'
        call    hex_word
        mov     dx, bx
        pop     ax
        push    si
        call    mux_call
        call    mux_line
        pop     si
        jmp     .pair
.done:  mov     ax, 4C00h
        int     21h

; hex_word. In: SI at four hex digits. Out: BX = their value, SI past them.
; Modifies: AX, BX, CX, SI.
hex_word:
        xor     bx, bx
        mov     cx, 4
.digit: lodsb
        call    hex_value
        shl     bx, 4
        or      bl, al
        loop    .digit
        ret

; ---------------------------------------------------------- resident part

handler:
        cmp     ah, 0C0h
        jne     .pass
        cmp     ax, 0C000h
        jne     .answer
        cmp     dx, 00FEh
        je      .pass
.answer:
        mov     cx, ax
        mov     ax, bx
        xor     ax, 5A5Ah
        mov     si, ax
        mov     bx, dx
        mov     ax, es
        inc     ax
        mov     es, ax
        mov     ax, 0C0A5h
        stc
        retf    2
.pass:  jmp     far [cs:previous]
previous:
        dd      0
resident_end:
%if (resident_end - $$ + 100h + 15) / 16 > ResidentParagraphs
%error "the resident handler lies beyond the block kept"
%endif

resident:
        mov     al, 2Fh
        mov     dx, handler
        mov     di, previous
        call    hook_vector
        mov     dx, going
        call    print
        mov     dx, ResidentParagraphs
        mov     ax, 3100h
        int     21h

%include "probe.inc"
%include "mux_call.inc"

going:  db      "MUXPROBE resident", 0Dh, 0Ah, "$"
