; HOG.COM PROGRAM TAIL: runs PROGRAM with TAIL so that it inherits a full
; table of file handles and cannot open a file. HOG widens its own table
; to 30 handles and fills it with NUL, then frees the last one for EXEC,
; which needs a handle to load PROGRAM; a child inherits only the first
; 20, all taken. HOG's exit code is PROGRAM's, or 1 when PROGRAM cannot
; be run.
bits 16
org 100h

        mov     sp, stack_top
        mov     bx, (image_end - $$ + 100h + 15) / 16
        mov     ah, 4Ah                 ; give the rest of memory back
        int     21h
        jc      fail

        ; PROGRAM: the first word of the tail, made ASCIIZ in `name`.
        mov     si, 81h
        mov     di, name
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
.copy_name:
        cmp     al, ' '
        jbe     .name_done
        stosb
        lodsb
        jmp     .copy_name
.name_done:
        mov     byte [di], 0
        ; TAIL: everything after PROGRAM, its CR included.
        dec     si
        mov     di, tail + 1
        xor     cx, cx
.copy_tail:
        lodsb
        stosb
        cmp     al, 13
        je      .tail_done
        inc     cx
        jmp     .copy_tail
.tail_done:
        mov     [tail], cl

        mov     bx, 30
        mov     ah, 67h                 ; set handle count
        int     21h
        jc      fail
        mov     bx, -1
.take:
        mov     dx, nul
        mov     ax, 3D00h
        int     21h
        jc      .taken
        mov     bx, ax
        jmp     .take
.taken:
        cmp     bx, 20
        jb      fail                    ; the table was not widened
        mov     ah, 3Eh                 ; the last one, for EXEC
        int     21h

        mov     [block + 4], cs
        mov     [block + 8], cs
        mov     [block + 12], cs
        mov     dx, name
        mov     bx, block
        mov     ax, 4B00h
        int     21h
        jc      fail
        mov     ah, 4Dh                 ; the child's exit code
        int     21h
        mov     ah, 4Ch
        int     21h
fail:
        mov     ax, 4C01h
        int     21h

nul     db "NUL", 0
block   dw 0                            ; the environment: HOG's own
        dw tail, 0
        dw 5Ch, 0                       ; the FCBs of HOG's PSP
        dw 6Ch, 0

; Buffers and stack past the end of the image, inside the memory kept.
buffers:
name            equ buffers
tail            equ name + 128
stack_top       equ tail + 130 + 512
image_end       equ stack_top
