; Entry of zundr.com.
;
; DOS loads a .COM image at offset 100h with CS = DS = ES = SS = the PSP's
; segment and gives it the largest free block. The program keeps a fixed
; frame instead: its image, its zeroed data and a stack of 8192 bytes, and
; hands the rest of the block back to the system.
;
; The C++ code is compiled for a 386 in 16-bit mode: it addresses memory
; through 32-bit registers, so the upper half of ESP must be zero, and its
; functions return with a 32-bit return address, so they are called with
; a 32-bit call.

bits 16
cpu 386

extern main
extern __bss_start, __bss_end, __stack_top, __frame_paragraphs
extern __init_array_start, __init_array_end

section .startup progbits alloc exec

global _start
_start:
        cld

        ; An 8086 keeps flags bits 12..15 set; a 286 in real mode keeps
        ; them clear. Only a 386 or later lets them be changed both ways.
        ; Until the test has passed, only 8086 instructions may be used:
        ; "short" makes the assembler refuse a 386 form of the jumps.
        pushf
        pop     cx
        mov     ax, cx
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        je      short .no_386
        mov     ax, cx
        or      ax, 0F000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 0F000h
        jz      short .no_386
        push    cx
        popf

        ; The word at PSP:2 is the segment just past the block DOS gave us.
        mov     ax, [2]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, __frame_paragraphs
        jb      .no_memory

        mov     di, __bss_start
        mov     cx, __bss_end
        sub     cx, di
        xor     al, al
        rep stosb

        ; The new stack lies inside the frame, so it is ours before the
        ; block shrinks to the frame (which writes the system's header of
        ; the freed rest just past it).
        mov     esp, __stack_top
        mov     bx, __frame_paragraphs
        mov     ah, 4Ah
        int     21h
        jc      .no_memory

        ; Static objects whose initial value the compiler sets in code.
        mov     si, __init_array_start
.construct:
        cmp     si, __init_array_end
        jae     .constructed
        push    si
        mov     eax, [si]
        call    eax
        pop     si
        add     si, 4
        jmp     .construct
.constructed:

        push    dword 0                 ; argv
        push    dword 0                 ; argc
        call    dword main
        mov     ah, 4Ch
        int     21h

.no_386:
        mov     dx, no_386_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

.no_memory:
        mov     dx, no_memory_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C08h               ; DOS error 8, not enough memory
        int     21h

no_386_text     db "Zunderlo needs an 80386 or later.", 13, 10, "$"
no_memory_text  db "Not enough memory for Zunderlo.", 13, 10, "$"

section .note.GNU-stack noalloc noexec nowrite progbits
