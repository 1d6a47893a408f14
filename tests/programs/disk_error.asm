; DISKERR: writes to drive B: twice and prints what each write returned,
; for a test that has made B: a write-protected floppy.
;   INT13 CF=c AH=hh   INT 13h AH=03h of B:'s boot sector (read first and
;                      written back unchanged), called with CF clear
;   DOS CF=c AX=hhhh INT24=n
;                      creating B:\DISKERR.TXT and writing and closing it,
;                      with our own critical-error handler, which fails the
;                      call (AL = 3) and counts how often DOS called it
        cpu     386
        org     100h

start:
        mov     ax, cs                  ; the buffer's offset in its 64 KB DMA page
        shl     ax, 4
        add     ax, buffer
        cmp     ax, -512
        jbe     .buffer
        add     word [buffer_at], 512
.buffer:
        mov     cx, 3                   ; the first read may find the disk changed
.read:  push    cx
        mov     ax, 0201h
        mov     cx, 0001h
        mov     dx, 0001h
        mov     bx, [buffer_at]
        int     13h
        pop     cx
        jnc     .write
        push    cx
        xor     ax, ax
        mov     dl, 01h
        int     13h
        pop     cx
        loop    .read
.write: mov     ax, 0301h
        mov     cx, 0001h
        mov     dx, 0001h
        mov     bx, [buffer_at]
        clc
        int     13h
        setc    [carry]
        mov     dx, int13_text
        call    print
        mov     al, [carry]
        call    print_digit
        mov     dx, ah_text
        call    print
        mov     al, ah
        call    print_hex8
        call    print_line_end

        mov     ax, 2524h
        mov     dx, critical
        int     21h
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      .failed
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 5
        mov     dx, file_name
        int     21h
        jc      .close
        mov     ah, 68h                 ; to the disk now
        int     21h
        jc      .close
        xor     ax, ax
.close: setc    [carry]
        mov     [dos_result], ax
        mov     ah, 3Eh
        int     21h
        jnc     .report
.failed:
        mov     byte [carry], 1
        mov     [dos_result], ax
.report:
        mov     dx, dos_text
        call    print
        mov     al, [carry]
        call    print_digit
        mov     dx, ax_text
        call    print
        mov     ax, [dos_result]
        call    print_hex16
        mov     dx, int24_text
        call    print
        mov     al, [critical_calls]
        call    print_digit
        call    print_line_end
        mov     ax, 4C00h               ; DOS takes back INT 24h from our PSP
        int     21h

critical:
        inc     byte [cs:critical_calls]
        mov     al, 3
        iret

%include "probe.inc"

int13_text:     db      "INT13 CF=$"
ah_text:        db      " AH=$"
dos_text:       db      "DOS CF=$"
ax_text:        db      " AX=$"
int24_text:     db      " INT24=$"
file_name:      db      "B:\DISKERR.TXT", 0
carry:          db      0
critical_calls: db      0
dos_result:     dw      0
; A sector buffer that no DMA transfer finds across a 64 KB boundary: the
; first half of the 1 KB below, or its second half.
buffer_at:      dw      buffer

        align   16
buffer:         times 1024 db 0
