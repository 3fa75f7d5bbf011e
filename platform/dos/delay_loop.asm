; The busy loop behind DelayMs. Calibration and the delay run the very
; same instructions, so a pass costs the same in both: each pass compares
; the word at segment:offset with its first value and stops early when
; it changes. The calibration points it at the BIOS tick counter, the
; delay at a word that never changes.

bits 16
cpu 386

section .text

; uint32_t zundr_delay_loop(uint32_t passes, uint32_t segment, uint32_t offset)
; Returns the passes that were left when the word changed (0 if it never did).
global zundr_delay_loop
zundr_delay_loop:
        push    edi
        mov     ecx, [esp + 8]
        mov     dx, es
        mov     es, [esp + 12]
        mov     edi, [esp + 16]
        jecxz   .done
        mov     ax, [es:di]
.pass:
        cmp     ax, [es:di]
        jne     .done
        dec     ecx
        jnz     .pass
.done:
        mov     es, dx
        mov     eax, ecx
        pop     edi
        o32 ret

section .note.GNU-stack noalloc noexec nowrite progbits
