; DUMP.COM FILE: copies the colour text screen to FILE, so that a test can
; read what a program wrote through the console device, which no
; redirection catches. FILE holds the 80 x 25 cells of B800:0000 as
; character and attribute (4000 bytes), then three bytes: the BIOS video
; mode, the cursor's row and its column. Exit code 0, or 1 when FILE
; cannot be written.
bits 16
org 100h

        call    first_word              ; DX = file name
        mov     ah, 3Ch                 ; create
        xor     cx, cx
        int     21h
        jc      fail
        mov     bx, ax
        push    ds
        mov     ax, 0B800h
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h                 ; write from B800:0000
        int     21h
        pop     ds
        jc      fail
        push    bx
        mov     ah, 0Fh                 ; AL = mode, BH = page
        int     10h
        mov     [state], al
        mov     ah, 03h                 ; DH = row, DL = column
        int     10h
        mov     [state + 1], dh
        mov     [state + 2], dl
        pop     bx
        mov     dx, state
        mov     cx, 3
        mov     ah, 40h
        int     21h
        jc      fail
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
fail:
        mov     ax, 4C01h
        int     21h

state   db 0, 0, 0

%include "tail.inc"
