; CLOCK1C: a foreground program of about 1 KB that hooks INT 1Ch,
; the timer's user hook, the way a small clock program does, and watches
; everything a resident program could disturb while it is interrupted.
; It keeps all the memory DOS gives it. At its start it fills everything
; above its image (up to the end of its allocation) with words that depend
; on their linear address, paints rows 1-24 and puts the cursor at row 12,
; column 32; then it waits for keys as a well-behaved program does (INT
; 16h AH=1, and the DOS idle call INT 28h while none comes), reads each
; through the BIOS (INT 16h AH=0) and after each checks the filled memory,
; the painted rows and the cursor. Esc ends it, after a last check, with
; INT 1Ch given back.
;   CLOCK1C      its handler lies in its low memory, beside its counter;
;   CLOCK1C /H   handler and counter are copied 64 KB above its PSP, the
;                memory a resident program would borrow from it: nothing
;                may borrow that while the vector points there;
;   CLOCK1C /S   its stack moves 64 KB above its PSP once the fill is
;                done (those paragraphs are not checked): a resident
;                program may borrow from it only above that stack's 64 KB;
;   CLOCK1C /E   ... copied into an EMS page of its own, mapped at the
;                page frame's first physical page, where a resident
;                program would map its own pages ("CLOCK1C NO EMS" and
;                the end without an EMS manager);
;   CLOCK1C /E /W  ... and every later mapping call (INT 67h AH=44h) is
;                slow, as on a manager that copies pages: it returns only
;                after the next timer tick, so that a tick comes while the
;                caller's page is mapped.
; Row 1:  CLOCK1C PSP=ssss FILL=ssss-eeee TICKS=ssss:0104 OLD=ssss:oooo
; Row 25: CHECKS 003 OK, or CHECKS 004 BAD MEMORY AT ssss:oooo,
;         CHECKS 004 BAD SCREEN AT oooo, CHECKS 004 BAD CURSOR
; The end, on standard output: CLOCK1C ENDED, or CLOCK1C KEPT: 1CH IS TAKEN
; (then it keeps reading keys: its handler must stay).

        cpu     386
        bits    16
        org     100h

PspMemoryTop    equ     02h
BiosData        equ     40h
BiosCursor      equ     50h             ; page 0: column, row
BiosTicks       equ     6Ch             ; the timer count, low word
CursorRow       equ     11
CursorColumn    equ     31
PaintedBytes    equ     24 * 160        ; rows 1-24
StatusOffset    equ     24 * 160
EscapeKey       equ     011Bh
HighDistance    equ     1000h           ; paragraphs: 64 KB
HighStackBytes  equ     400h            ; the stack under /S

start:  jmp     Main

        align   4
; ---- the handler and its data: copied as one piece by /H ----
TickCount:      dd      0               ; 0104h: INT 1Ch calls
Old1C:          dd      0               ; 0108h
Int1C:  inc     dword [cs:TickCount]
        jmp     far [cs:Old1C]
HandlerEnd:
HandlerParagraphs equ   (HandlerEnd - $$ + 100h + 15) / 16

Main:
        cld
        mov     byte [text_attribute], 70h  ; row 25's grey, as ShowStatus clears it
        mov     sp, StackTop            ; the stack inside the image, not over the fill
        mov     ax, cs
        mov     [HandlerSegment], ax
        mov     bx, ImageEnd + 15
        shr     bx, 4
        add     ax, bx
        mov     [FillStart], ax
        mov     ax, [PspMemoryTop]
        mov     [FillEnd], ax
        mov     ax, 351Ch
        int     21h
        mov     [Old1C], bx
        mov     [Old1C + 2], es
        mov     bl, 'H'
        call    option
        jne     .ems
        mov     ax, cs                  ; handler and counter 64 KB up, at
        add     ax, HighDistance        ; their own offsets
        mov     [HandlerSegment], ax
        mov     [SkipStart], ax
        add     ax, HandlerParagraphs
        mov     [SkipEnd], ax
        jmp     .low
.ems:   mov     bl, 'S'
        call    option
        jne     .emsOption
        mov     ax, cs                  ; the stack's paragraphs 64 KB up
        add     ax, HighDistance
        mov     [SkipStart], ax
        mov     [HighStack], ax
        add     ax, HighStackBytes / 16
        mov     [SkipEnd], ax
        jmp     .low
.emsOption:
        mov     bl, 'E'
        call    option
        jne     .low
        call    TakeEmsPage
        jc      .noEms
        mov     bl, 'W'
        call    option
        jne     .low
        mov     al, 67h
        mov     dx, Int67
        mov     di, Old67
        call    hook_vector
        jmp     .low
.noEms: mov     dx, MsgNoEms
        call    print
        mov     ax, 4C01h
        int     21h
.low:   call    Fill
        mov     ax, cs
        cmp     ax, [HandlerSegment]
        je      .hook
        mov     es, [HandlerSegment]
        xor     si, si
        xor     di, di
        mov     cx, HandlerEnd - $$ + 100h
        rep     movsb
.hook:  push    ds
        mov     ds, [HandlerSegment]
        mov     dx, Int1C
        mov     ax, 251Ch
        int     21h
        pop     ds
        call    Paint
        mov     ax, [HighStack]
        test    ax, ax
        jz      .ready
        cli                             ; /S: from here on, the stack 64 KB up
        mov     ss, ax
        mov     sp, HighStackBytes
        sti
.ready: xor     bp, bp                  ; the checks so far
        mov     si, MsgReady
        call    ShowStatus
.key:   mov     ah, 01h
        int     16h
        jnz     .read
        int     28h
        jmp     .key
.read:  xor     ah, ah
        int     16h
        push    ax
        inc     bp
        call    Check
        call    ShowStatus
        pop     ax
        cmp     ax, EscapeKey
        jne     .key
        ; The end: INT 1Ch back, if it is still ours, and a clear screen
        ; for the shell.
        mov     ax, 351Ch
        int     21h
        mov     ax, es
        cmp     ax, [HandlerSegment]
        jne     .taken
        cmp     bx, Int1C
        jne     .taken
        mov     al, 1Ch
        mov     di, Old1C
        call    unhook_vector
        cmp     word [Old67 + 2], 0
        je      .free
        mov     al, 67h
        mov     di, Old67
        call    unhook_vector
.free:  mov     dx, [EmsHandle]
        test    dx, dx
        jz      .clear
        mov     ah, 45h
        int     67h
.clear: mov     ax, 0003h
        int     10h
        mov     dx, MsgEnded
        call    print
        mov     ax, 4C00h
        int     21h
.taken: mov     dx, MsgTaken
        call    print
        jmp     .key

; TakeEmsPage. One EMS page of its own mapped at the frame's physical page
; 0, whose segment becomes HandlerSegment. Out: CF set without an EMS
; manager (its name is looked for first: INT 67h may point at nothing) or
; when it refuses. Modifies: AX, BX, CX, DX, SI, DI.
TakeEmsPage:
        push    es
        mov     ax, 3567h
        int     21h
        mov     di, 0Ah                 ; the manager's device name
        mov     si, EmsName
        mov     cx, 8
        repe    cmpsb
        pop     es
        jne     .fail
        mov     ah, 41h
        int     67h
        test    ah, ah
        jnz     .fail
        mov     [HandlerSegment], bx
        mov     ah, 43h
        mov     bx, 1
        int     67h
        test    ah, ah
        jnz     .fail
        mov     [EmsHandle], dx
        mov     ax, 4400h               ; logical page 0 to physical page 0
        xor     bx, bx
        int     67h
        test    ah, ah
        jnz     .fail
        clc
        ret
.fail:  stc
        ret

; Int67: AH=44h goes to the manager, then waits, interrupts enabled, for
; the BIOS tick count to change; every other call goes straight on.
; Assumes nothing of DS, ES, SS; keeps every register the manager returns.
Int67:  cmp     ah, 44h
        jne     .on
        pushf
        call    far [cs:Old67]
        push    ds
        push    bx
        push    word BiosData
        pop     ds
        sti
        mov     bx, [BiosTicks]
.tick:  cmp     bx, [BiosTicks]
        je      .tick
        pop     bx
        pop     ds
        iret
.on:    jmp     far [cs:Old67]

; PatternWord. In: BX = paragraph, DI = offset (even). Out: AX = the word
; that belongs there: it differs from its neighbours at every scale, so
; that bytes put back at a wrong place or from a wrong copy cannot match.
; Modifies: EAX, EDX.
PatternWord:
        movzx   eax, bx
        shl     eax, 3
        movzx   edx, di
        shr     edx, 1
        add     eax, edx                ; the word's number in memory
        mov     edx, eax
        imul    eax, eax, 40503
        shr     edx, 13
        imul    edx, edx, 7
        add     eax, edx
        add     ax, 5A5Ah
        ret

; Fill: every word from FillStart to FillEnd. Modifies: EAX, BX, EDX, DI, ES.
Fill:
        mov     bx, [FillStart]
.para:  cmp     bx, [FillEnd]
        je      .done
        mov     es, bx
        xor     di, di
.word:  call    PatternWord
        stosw
        cmp     di, 16
        jb      .word
        inc     bx
        jmp     .para
.done:  ret

; Check. In: BP = the check's number. Compares the filled memory (but the
; handler's copy), the painted rows and the cursor with what they were
; given. Out: SI = the result's text. Modifies: EAX, BX, CX, EDX, DI, ES.
Check:
        mov     bx, [FillStart]
.para:  cmp     bx, [FillEnd]
        je      .screen
        cmp     bx, [SkipStart]
        jb      .look
        cmp     bx, [SkipEnd]
        jb      .skip
.look:  mov     es, bx
        xor     di, di
.word:  call    PatternWord
        cmp     ax, [es:di]
        jne     .badMemory
        add     di, 2
        cmp     di, 16
        jb      .word
.skip:  inc     bx
        jmp     .para
.badMemory:
        mov     cx, di
        push    ds
        pop     es
        mov     di, BadMemoryHex
        mov     ax, bx
        call    put_hex
        inc     di                      ; the colon
        mov     ax, cx
        call    put_hex
        mov     si, MsgBadMemory
        ret
.screen:
        push    ds                      ; ES:DI our copy, DS:SI the screen
        pop     es
        mov     di, Painted
        push    ds
        mov     ax, TextPage
        mov     ds, ax
        xor     si, si
        mov     cx, PaintedBytes / 2
        repe    cmpsw
        pop     ds
        je      .cursor
        lea     ax, [si - 2]
        mov     di, BadScreenHex
        call    put_hex
        mov     si, MsgBadScreen
        ret
.cursor:
        push    ds
        mov     ax, BiosData
        mov     ds, ax
        mov     ax, [BiosCursor]
        pop     ds
        cmp     ax, CursorRow * 256 + CursorColumn
        mov     si, MsgBadCursor
        jne     .done
        mov     si, MsgOk
.done:  ret

; Paint: row 1 tells what the program did, rows 2-24 a pattern of every
; character code and many attributes, all kept in Painted; the cursor set.
; Modifies: AX, BX, CX, DX, SI, DI, ES.
Paint:
        push    ds
        pop     es
        mov     di, Painted
        xor     bx, bx                  ; the cell
.cell:  mov     ax, bx
        mov     cl, 80
        div     cl                      ; AL = row
        mov     dl, al
        mov     ax, bx
        imul    ax, ax, 7
        add     al, dl
        mov     ah, bl
        imul    cx, bx, 5
        add     ah, cl
        mov     cl, dl
        shl     cl, 4
        add     ah, cl
        stosw
        inc     bx
        cmp     bx, PaintedBytes / 2
        jb      .cell
        mov     si, Info                ; row 1: the layout
        mov     ax, cs
        mov     di, InfoPsp
        call    put_hex
        mov     ax, [FillStart]
        mov     di, InfoFill
        call    put_hex
        mov     ax, [FillEnd]
        mov     di, InfoFill + 5
        call    put_hex
        mov     ax, [HandlerSegment]
        mov     di, InfoTicks
        call    put_hex
        mov     ax, [Old1C + 2]
        mov     di, InfoOld
        call    put_hex
        mov     ax, [Old1C]
        mov     di, InfoOld + 5
        call    put_hex
        mov     si, Info
        mov     di, Painted
        mov     cx, 80
.info:  lodsb
        mov     ah, 1Fh
        stosw
        loop    .info
        mov     ax, TextPage
        mov     es, ax
        mov     si, Painted
        xor     di, di
        mov     cx, PaintedBytes / 2
        rep     movsw
        mov     ah, 02h
        xor     bh, bh
        mov     dx, CursorRow * 256 + CursorColumn
        int     10h
        ret

; ShowStatus. In: BP = checks, SI = the result's text (zero-terminated).
; Row 25: "CHECKS nnn " and the text, on grey. Modifies: AX, BX, CX, DX, SI, DI, ES.
ShowStatus:
        push    si
        mov     ax, TextPage
        mov     es, ax
        mov     di, StatusOffset
        mov     cx, 80
        mov     ax, 7020h
        rep     stosw
        mov     di, StatusOffset
        mov     si, MsgChecks
        call    text_show
        mov     ax, bp
        mov     bl, 100
        div     bl
        mov     dl, ah
        call    ShowDigit               ; hundreds (below 1000 checks)
        mov     al, dl
        xor     ah, ah
        mov     bl, 10
        div     bl
        mov     dl, ah
        call    ShowDigit
        mov     al, dl
        call    ShowDigit
        mov     al, ' '
        stosb
        inc     di
        pop     si
        jmp     text_show
; ShowDigit. In: AL, ES:DI in row 25. Out: AL mod 10 as a digit there, its
; attribute kept, DI past it. Modifies: AX, BL, DI.
ShowDigit:
        xor     ah, ah
        mov     bl, 10
        div     bl
        mov     al, ah
        add     al, '0'
        stosb
        inc     di
        ret

%include "probe.inc"

Info:           db      "CLOCK1C PSP="
InfoPsp:        db      "ssss FILL="
InfoFill:       db      "ssss-eeee TICKS="
InfoTicks:      db      "ssss:0104 OLD="
InfoOld:        db      "ssss:oooo"
                times   80 - ($ - Info) db ' '
MsgChecks:      db      "CHECKS ", 0
MsgReady:       db      "READY", 0
MsgOk:          db      "OK", 0
MsgBadMemory:   db      "BAD MEMORY AT "
BadMemoryHex:   db      "ssss:oooo", 0
MsgBadScreen:   db      "BAD SCREEN AT "
BadScreenHex:   db      "oooo", 0
MsgBadCursor:   db      "BAD CURSOR", 0
MsgEnded:       db      "CLOCK1C ENDED", 13, 10, "$"
MsgTaken:       db      "CLOCK1C KEPT: 1CH IS TAKEN", 13, 10, "$"
MsgNoEms:       db      "CLOCK1C NO EMS", 13, 10, "$"
EmsName:        db      "EMMXXXX0"

HandlerSegment: dw      0
FillStart:      dw      0
FillEnd:        dw      0
SkipStart:      dw      0               ; the handler's copy: not filled over
SkipEnd:        dw      0
HighStack:      dw      0               ; with /S: the stack's segment
EmsHandle:      dw      0               ; with /E
Old67:          dd      0               ; with /W

        section .bss
Painted:        resb    PaintedBytes
                resb    512
StackTop:
ImageEnd:
