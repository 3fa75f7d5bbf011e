; KEYCHK.COM: takes every key that waits in the BIOS keyboard buffer and
; exits with their number, so that a batch file can tell what a program
; left behind.
bits 16
org 100h

        xor     bx, bx
.next:
        mov     ah, 01h
        int     16h
        jz      .done
        mov     ah, 00h
        int     16h
        inc     bx
        jmp     .next
.done:
        mov     al, bl
        mov     ah, 4Ch
        int     21h
