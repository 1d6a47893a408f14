; VECDUMP file: writes the interrupt vector table (1,024 bytes from
; 0000:0000) to the file named on its command line, for a test to compare
; the vectors before and after a program on a PC whose memory it cannot
; read from outside (DOSBox).

        cpu     386
        bits    16
        org     100h

start:  mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        lea     dx, [si - 1]            ; the name, ended by CR
.name:  lodsb
        cmp     al, ' '
        ja      .name
        mov     byte [si - 1], 0
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .fail
        mov     bx, ax
        push    ds
        xor     dx, dx
        mov     ds, dx
        mov     cx, 1024
        mov     ah, 40h
        int     21h
        pop     ds
        jc      .fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h
