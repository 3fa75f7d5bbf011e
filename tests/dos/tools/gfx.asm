; GFX.COM: switches the display to a graphics mode (13h, 320 x 200).
bits 16
org 100h

        mov     ax, 0013h
        int     10h
        mov     ax, 4C00h
        int     21h
