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

start:
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, '/'
        je      resident
        dec     si
.pair:  call    skip_spaces
        cmp     byte [si], 0Dh
        je      .done
        call    hex_word
        mov     [ax_in], bx
        inc     si                      ; ':'
        call    hex_word
        mov     [dx_in], bx
        call    probe
        jmp     .pair
.done:  mov     ax, 4C00h
        int     21h

skip_spaces:
        cmp     byte [si], ' '
        jne     .out
        inc     si
        jmp     skip_spaces
.out:   ret

; hex_word: four hex digits at SI into BX.
hex_word:
        xor     bx, bx
        mov     cx, 4
.digit: lodsb
        or      al, 20h
        sub     al, '0'
        cmp     al, 9
        jbe     .add
        sub     al, 'a' - '0' - 10
.add:   shl     bx, 4
        or      bl, al
        loop    .digit
        ret

probe:  push    si
        mov     ax, [ax_in]
        mov     dx, [dx_in]
        mov     bx, 1111h
        mov     cx, 2222h
        mov     si, 3333h
        mov     di, 4444h
        mov     bp, 5555h
        push    ds
        push    ds
        pop     es
        clc
        int     2Fh
        mov     [cs:ds_out], ds
        pop     ds
        mov     [es_out], es
        pushf
        pop     word [flags_out]
        mov     [ax_out], ax
        mov     [bx_out], bx
        mov     [cx_out], cx
        mov     [dx_out], dx
        mov     [si_out], si
        mov     [di_out], di
        mov     [bp_out], bp
        mov     ax, cs
        sub     [ds_out], ax
        sub     [es_out], ax
        push    ds
        pop     es
        cld
        mov     di, line
        mov     ax, [ax_in]
        call    put_hex
        mov     al, ':'
        stosb
        mov     ax, [dx_in]
        call    put_hex
        mov     si, names
        mov     bx, ax_out
        mov     cx, 9
.reg:   movsd                           ; " AX=" and the like
        mov     ax, [bx]
        add     bx, 2
        call    put_hex
        loop    .reg
        mov     eax, ' CF='
        stosd
        mov     al, [flags_out]
        and     al, 1
        add     al, '0'
        stosb
        mov     ax, 0A0Dh
        stosw
        mov     cx, di
        sub     cx, line
        mov     dx, line
        mov     bx, 1
        mov     ah, 40h
        int     21h
        pop     si
        ret

; put_hex: AX as four hex digits at ES:DI.
put_hex:
        push    cx
        mov     cx, 4
.digit: rol     ax, 4
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   stosb
        pop     ax
        loop    .digit
        pop     cx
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

resident:
        mov     ax, 352Fh
        int     21h
        mov     [previous], bx
        mov     [previous + 2], es
        mov     ax, 252Fh
        mov     dx, handler
        int     21h
        mov     ah, 09h
        mov     dx, going
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

going:  db      "MUXPROBE resident", 0Dh, 0Ah, "$"
names:  db      " AX= BX= CX= DX= SI= DI= BP= DS+ ES+"
ax_in:  dw      0
dx_in:  dw      0
ax_out: dw      0
bx_out: dw      0
cx_out: dw      0
dx_out: dw      0
si_out: dw      0
di_out: dw      0
bp_out: dw      0
ds_out: dw      0
es_out: dw      0
flags_out: dw   0
line:   times 100 db 0
