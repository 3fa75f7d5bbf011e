; PAINT.COM: clears the text screen in the colours blinking yellow on
; blue (9Eh) and puts the cursor home, so that a test can see which
; colours a program picked up from the cell at the cursor.
bits 16
org 100h

        mov     ax, 0600h               ; scroll the whole window: clear
        mov     bh, 9Eh
        xor     cx, cx
        mov     dx, 184Fh
        int     10h
        mov     ah, 02h
        xor     bh, bh
        xor     dx, dx
        int     10h
        mov     ax, 4C00h
        int     21h
