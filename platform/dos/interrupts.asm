; The program's handlers of the break (INT 23h), critical-error (INT 24h)
; and keyboard break (INT 1Bh) interrupts.
;
; Interrupts arrive with 16-bit IRET frames and with DS and SS belonging
; to whoever was interrupted, so each handler sets up the segments that
; the C++ code takes for granted (CS = DS = ES = SS, upper half of ESP
; zero) before it calls into it with a 32-bit call.

bits 16
cpu 386

extern zundr_on_system_break, zundr_on_keyboard_break, zundr_critical_error

section .text

; DOS raises INT 23h when it sees Ctrl-C during a call, on the program's
; own stack, and any DOS call may be made from here. The program's
; handler ends the process and never comes back.
global zundr_system_break_isr
zundr_system_break_isr:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cld
        movzx   esp, sp
        mov     eax, [zundr_on_system_break]
        test    eax, eax
        jz      .end
        call    eax
.end:
        mov     ax, 4CFFh
        int     21h

; DOS raises INT 24h inside a call that met a device error (error number
; in the low byte of DI). The call is made to fail, without a prompt; the
; error code to report is noted for the caller, since DOS itself returns
; only "failed on INT 24h".
global zundr_critical_error_isr
zundr_critical_error_isr:
        push    ax
        mov     ax, di
        and     ax, 1Fh
        add     ax, 150
        mov     [cs:zundr_critical_error], ax
        pop     ax
        mov     al, 3                   ; fail the call
        iret

; The BIOS raises INT 1Bh from the keyboard interrupt when Ctrl-Break is
; pressed, at any moment and on any stack: the handler runs on a small
; stack of its own, and a second Ctrl-Break while it runs is dropped.
global zundr_keyboard_break_isr
zundr_keyboard_break_isr:
        cmp     byte [cs:busy], 0
        jne     .out
        mov     byte [cs:busy], 1
        pushad
        push    ds
        push    es
        mov     [cs:saved_ss], ss
        mov     [cs:saved_esp], esp
        mov     ax, cs
        mov     ss, ax                  ; no interrupt between these two
        mov     esp, isr_stack_top
        mov     ds, ax
        mov     es, ax
        cld
        mov     eax, [zundr_on_keyboard_break]
        test    eax, eax
        jz      .back
        call    eax
.back:
        mov     ss, [cs:saved_ss]
        mov     esp, [cs:saved_esp]
        pop     es
        pop     ds
        popad
        mov     byte [cs:busy], 0
.out:
        iret

section .bss
alignb 4
saved_esp       resd 1
saved_ss        resw 1
busy            resb 1
alignb 4
isr_stack       resb 512
isr_stack_top:

section .note.GNU-stack noalloc noexec nowrite progbits
