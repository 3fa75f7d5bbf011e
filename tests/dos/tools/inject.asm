; INJECT.COM WHEN ACTION...: stays resident and does the ACTIONs in order,
; in the program that runs then, at the first timer tick (of 55 ms) when
; WHEN has come:
;   a number N       N ticks after INJECT was started; 0 does them at once,
;                    before INJECT ends;
;   #N               in the program's N-th tone: once it has looked N-1
;                    times for a key (INT 16h, function 01h or 11h), as the
;                    player does after each tone.
; The ACTIONs:
;   four hex digits  a key typed: scan code then character (1E61 is "a",
;                    3B00 is F1), put into the BIOS keyboard buffer;
;   BRK              a Ctrl-Break as the BIOS makes it: the buffer is
;                    emptied, INT 1Bh is raised, and the break's key 0000
;                    goes into the buffer;
;   CLOSEn           DOS closes handle n (0..9) of the running program, so
;                    that its next read or write on it fails;
;   CTRLCn           DOS sees a Ctrl-C in the n-th write (function 40h)
;                    from then on (n 1..9) and, as it does, raises INT 23h
;                    before it writes;
;   CRITxx           the next DOS read or write (function 3Fh or 40h) meets
;                    a device error, critical error number xx (hex): as DOS
;                    does, INT 24h is raised, and when the handler answers
;                    "fail" (3) the call fails with error 83;
;   CRITxx/n         the same in the n-th write from then on (n 1..9);
;   GONEn            the n-th open (function 3Dh) from then on (n 1..9)
;                    finds its file deleted just before.
; It waits while DOS is busy, so that it never calls DOS from inside DOS.
; Each copy fires once, and not at all once the next program has ended
; (INT 21h function 4Ch), so that it never reaches a later one; several
; may be resident at once.
bits 16
org 100h

        jmp     install

BREAK           equ 0FFFFh
CLOSE           equ 0FE00h              ; low byte: the handle
CRITICAL        equ 0FD00h              ; low byte: the error number
CTRL_C          equ 0FC00h              ; low byte: which write
GONE            equ 0FB00h              ; low byte: which open
MAX_ACTIONS     equ 15

old_1c          dd 0
old_21          dd 0
old_16          dd 0
handler_24      dd 0
in_dos          dd 0                    ; DOS's busy flag
ticks_left      dw 0
checks_left     dw 0                    ; key checks still to come before the ticks count
action_count    dw 0
actions         times MAX_ACTIONS dw 0
fired           db 0
critical_armed  db 0
critical_di     dw 0
critical_writes db 0                    ; 0: the next read or write
opens_to_gone   db 0
writes_to_break db 0
device_header   times 18 db 0           ; what BP:SI points at for the handler

timer_tick:
        pushf
        call    far [cs:old_1c]
        cmp     byte [cs:fired], 0
        jne     .out
        cmp     word [cs:checks_left], 0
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
        call    fire
.out:
        iret

; fire: does the actions, once.
fire:
        mov     byte [cs:fired], 1
        push    ax
        push    bx
        push    cx
        push    si
        push    ds
        mov     si, actions
        mov     cx, [cs:action_count]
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
        cmp     ch, CRITICAL >> 8
        jne     .not_critical
        mov     ch, 0ABh                ; DOS leaves the high byte undefined
        mov     [cs:critical_di], cx
        mov     byte [cs:critical_armed], 1
        jmp     .done_one
.not_critical:
        cmp     ch, CTRL_C >> 8
        jne     .not_ctrl_c
        mov     [cs:writes_to_break], cl
        jmp     .done_one
.not_ctrl_c:
        cmp     ch, GONE >> 8
        jne     .not_gone
        mov     [cs:opens_to_gone], cl
        jmp     .done_one
.not_gone:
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
        ret

key_call:
        cmp     word [cs:checks_left], 0
        je      .pass
        cmp     ah, 01h
        je      .check
        cmp     ah, 11h
        jne     .pass
.check:
        dec     word [cs:checks_left]
.pass:
        jmp     far [cs:old_16]

dos_call:
        cmp     ah, 4Ch
        jne     .not_end
        mov     byte [cs:fired], 1      ; too late for this program
.not_end:
        cmp     byte [cs:writes_to_break], 0
        je      .no_break
        cmp     ah, 40h
        jne     .no_break
        dec     byte [cs:writes_to_break]
        jnz     .no_break
        int     23h                     ; a handler that returns lets it go on
.no_break:
        cmp     byte [cs:opens_to_gone], 0
        je      .no_gone
        cmp     ah, 3Dh
        jne     .no_gone
        dec     byte [cs:opens_to_gone]
        jnz     .no_gone
        push    ax
        mov     ah, 41h                 ; delete the file at DS:DX
        pushf
        call    far [cs:old_21]
        pop     ax
.no_gone:
        cmp     byte [cs:critical_armed], 0
        jne     .armed
.pass:
        jmp     far [cs:old_21]
.armed:
        cmp     byte [cs:critical_writes], 0
        je      .any_call
        cmp     ah, 40h
        jne     .pass
        dec     byte [cs:critical_writes]
        jnz     .pass
        jmp     .device_error
.any_call:
        cmp     ah, 3Fh
        je      .device_error
        cmp     ah, 40h
        jne     .pass
.device_error:
        mov     byte [cs:critical_armed], 0
        push    ax
        push    bp
        push    si
        push    di
        push    es
        push    ax
        xor     ax, ax                  ; the handler in place now
        mov     es, ax
        mov     ax, [es:24h * 4]
        mov     [cs:handler_24], ax
        mov     ax, [es:24h * 4 + 2]
        mov     [cs:handler_24 + 2], ax
        pop     ax
        cmp     ah, 40h
        mov     ah, 3Eh                 ; data area; fail, retry, ignore allowed
        jne     .reading
        or      ah, 1                   ; while writing
.reading:
        mov     al, 2                   ; drive C:
        mov     di, [cs:critical_di]
        mov     bp, cs
        mov     si, device_header
        pushf
        call    far [cs:handler_24]
        cmp     al, 3
        pop     es
        pop     di
        pop     si
        pop     bp
        pop     ax
        jne     .pass                   ; any other answer: a retry, which works
        push    bp
        mov     bp, sp
        or      byte [bp + 6], 1        ; carry set in the caller's flags
        pop     bp
        mov     ax, 83                  ; failed on INT 24h
        iret

resident_end:

install:
        mov     si, 81h
        call    skip_blanks
        cmp     byte [si], '#'
        jne     .ticks
        inc     si
        call    decimal
        jc      usage
        test    bx, bx
        jz      usage
        dec     bx
        mov     [checks_left], bx
        mov     bx, 1                   ; the first tick in the tone
        jmp     .when_done
.ticks:
        call    decimal
        jc      usage
.when_done:
        mov     [ticks_left], bx
        mov     di, actions
.action:
        call    skip_blanks
        cmp     byte [si], 13
        je      .actions_done
        cmp     word [action_count], MAX_ACTIONS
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
        jne     .not_close
        mov     al, [si + 5]            ; the digit after CLOSE
        sub     al, '0'
        cmp     al, 9
        ja      usage
        mov     ah, CLOSE >> 8
        add     si, 6
        jmp     .store
.not_close:
        cmp     ax, 'CT'
        jne     .not_ctrl_c
        mov     al, [si + 5]            ; the digit after CTRLC
        sub     al, '1'
        cmp     al, 8
        ja      usage
        inc     al
        mov     ah, CTRL_C >> 8
        add     si, 6
        jmp     .store
.not_ctrl_c:
        cmp     ax, 'GO'
        jne     .not_gone
        mov     al, [si + 4]            ; the digit after GONE
        sub     al, '1'
        cmp     al, 8
        ja      usage
        inc     al
        mov     ah, GONE >> 8
        add     si, 5
        jmp     .store
.not_gone:
        cmp     ax, 'CR'
        jne     .key
        add     si, 4                   ; the digits after CRIT
        mov     cx, 2
        call    hex_digits
        mov     ah, CRITICAL >> 8
        cmp     byte [si], '/'
        jne     .store
        mov     bl, [si + 1]            ; which write
        sub     bl, '1'
        cmp     bl, 8
        ja      usage
        inc     bl
        mov     [critical_writes], bl
        add     si, 2
        jmp     .store
.key:
        mov     cx, 4
        call    hex_digits
.store:
        stosw
        inc     word [action_count]
        jmp     .action
.actions_done:
        cmp     word [action_count], 0
        je      usage
        cmp     word [ticks_left], 0
        jne     .hook
        call    fire

.hook:
        mov     ah, 34h
        int     21h
        mov     [in_dos], bx
        mov     [in_dos + 2], es
        mov     ax, 351Ch
        int     21h
        mov     [old_1c], bx
        mov     [old_1c + 2], es
        mov     ax, 3521h
        int     21h
        mov     [old_21], bx
        mov     [old_21 + 2], es
        mov     ax, 3516h
        int     21h
        mov     [old_16], bx
        mov     [old_16 + 2], es
        mov     dx, timer_tick
        mov     ax, 251Ch
        int     21h
        mov     dx, key_call
        mov     ax, 2516h
        int     21h
        mov     dx, dos_call
        mov     ax, 2521h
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

; decimal: reads the decimal number at SI into BX; carry set when there
; is no digit.
decimal:
        xor     bx, bx
        mov     di, si
.digit:
        mov     al, [si]
        sub     al, '0'
        cmp     al, 9
        ja      .end
        inc     si
        xor     ah, ah
        imul    bx, bx, 10
        add     bx, ax
        jmp     .digit
.end:
        cmp     di, si
        je      .none
        clc
        ret
.none:
        stc
        ret

; hex_digits: reads CX hex digits at SI into AX; to usage on a bad digit.
hex_digits:
        xor     ax, ax
.digit:
        mov     dl, [si]
        inc     si
        or      dl, 20h                 ; lower case letters
        sub     dl, '0'
        cmp     dl, 9
        jbe     .add
        sub     dl, 'a' - '0' - 10
        cmp     dl, 10
        jb      .bad
        cmp     dl, 15
        ja      .bad
.add:
        shl     ax, 4
        or      al, dl
        loop    .digit
        ret
.bad:
        pop     ax                      ; the return address
        jmp     usage

skip_blanks:
        cmp     byte [si], ' '
        je      .skip
        cmp     byte [si], 9
        je      .skip
        ret
.skip:
        inc     si
        jmp     skip_blanks

usage_text      db "usage: INJECT ticks|#tone action... (4 hex digits, BRK, CLOSEn, CTRLCn, CRITxx[/n] or GONEn)", 13, 10, "$"
