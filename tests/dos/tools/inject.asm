; INJECT.COM TICKS ACTION...: stays resident and, TICKS timer ticks (of
; 55 ms) after it was started, does the ACTIONs in order, in the program
; that runs then:
;   four hex digits  a key typed: scan code then character (1E61 is "a",
;                    3B00 is F1), put into the BIOS keyboard buffer;
;   BRK              a Ctrl-Break as the BIOS makes it: the buffer is
;                    emptied, INT 1Bh is raised, and the break's key 0000
;                    goes into the buffer;
;   CLOSEn           DOS closes handle n (0..9) of the running program, so
;                    that its next read or write on it fails.
; It waits while DOS is busy, so that it never calls DOS from inside DOS.
; Each copy fires once; several may be resident at once.
bits 16
org 100h

        jmp     install

old_1c          dd 0
ticks_left      dw 0
key_count       dw 0
fired           db 0
BREAK           equ 0FFFFh
MAX_KEYS        equ 15
keys            times MAX_KEYS dw 0
CLOSE           equ 0FE00h              ; low byte: the handle
in_dos          dd 0                    ; DOS's busy flag

timer_tick:
        pushf
        call    far [cs:old_1c]
        cmp     byte [cs:fired], 0
        jne     .out
        cmp     word [cs:ticks_left], 1
        jne     .count
        push    ds
        push    si
        lds     si, [cs:in_dos]
        cmp     byte [si], 0
        pop     si
        pop     ds
        jne     .out                    ; fire at a later tick
.count:
        dec     word [cs:ticks_left]
        jnz     .out
        mov     byte [cs:fired], 1
        push    ax
        push    bx
        push    cx
        push    si
        push    ds
        mov     si, keys
        mov     cx, [cs:key_count]
.next:
        jcxz    .done
        push    cx
        mov     cx, [cs:si]
        cmp     ch, CLOSE >> 8
        jne     .not_close
        mov     bl, cl
        xor     bh, bh
        mov     ah, 3Eh
        int     21h
        jmp     .done_one
.not_close:
        cmp     cx, BREAK
        jne     .type
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [80h]               ; start of the buffer
        mov     [1Ah], ax               ; head
        mov     [1Ch], ax               ; tail
        or      byte [71h], 80h         ; the BIOS's break flag
        int     1Bh
        xor     cx, cx
.type:
        mov     ah, 05h
        int     16h
.done_one:
        pop     cx
        add     si, 2
        dec     cx
        jmp     .next
.done:
        pop     ds
        pop     si
        pop     cx
        pop     bx
        pop     ax
.out:
        iret

resident_end:

install:
        mov     si, 81h
        call    skip_blanks
        xor     bx, bx                  ; ticks, decimal
.digit:
        mov     al, [si]
        sub     al, '0'
        cmp     al, 9
        ja      .ticks_done
        inc     si
        xor     ah, ah
        imul    bx, bx, 10
        add     bx, ax
        jmp     .digit
.ticks_done:
        test    bx, bx
        jz      usage
        mov     [ticks_left], bx
        mov     di, keys
.key:
        call    skip_blanks
        cmp     byte [si], 13
        je      .keys_done
        cmp     word [key_count], MAX_KEYS
        jae     usage
        mov     ax, [si]
        and     ax, 0DFDFh              ; upper case
        cmp     ax, 'BR'
        jne     .not_break
        mov     ax, BREAK
        add     si, 3
        jmp     .store
.not_break:
        cmp     ax, 'CL'
        jne     .hex
        mov     al, [si + 5]            ; the digit after CLOSE
        sub     al, '0'
        cmp     al, 9
        ja      usage
        mov     ah, CLOSE >> 8
        add     si, 6
        jmp     .store
.hex:
        xor     ax, ax
        mov     cx, 4
.hex_digit:
        mov     dl, [si]
        inc     si
        or      dl, 20h                 ; lower case letters
        sub     dl, '0'
        cmp     dl, 9
        jbe     .add
        sub     dl, 'a' - '0' - 10
        cmp     dl, 15
        ja      usage
        cmp     dl, 10
        jb      usage
.add:
        shl     ax, 4
        or      al, dl
        loop    .hex_digit
.store:
        stosw
        inc     word [key_count]
        jmp     .key
.keys_done:
        cmp     word [key_count], 0
        je      usage

        mov     ah, 34h
        int     21h
        mov     [in_dos], bx
        mov     [in_dos + 2], es
        mov     ax, 351Ch
        int     21h
        mov     [old_1c], bx
        mov     [old_1c + 2], es
        mov     dx, timer_tick
        mov     ax, 251Ch
        int     21h
        mov     es, [2Ch]               ; the environment is not needed
        mov     ah, 49h
        int     21h
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

usage:
        mov     dx, usage_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

skip_blanks:
        cmp     byte [si], ' '
        je      .skip
        cmp     byte [si], 9
        je      .skip
        ret
.skip:
        inc     si
        jmp     skip_blanks

usage_text      db "usage: INJECT ticks action... (4 hex digits, BRK or CLOSEn)", 13, 10, "$"
