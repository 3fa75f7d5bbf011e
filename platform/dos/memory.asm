; The four memory routines that the compiler may call even in a
; freestanding build (for copies and clearing of structures). There is no
; C library to provide them. All take and return 32-bit values (cdecl),
; and the image is one segment, so DS = ES throughout.

bits 16
cpu 386

section .text

; void* memcpy(void* dst, const void* src, uint32_t n)
global memcpy
memcpy:
        push    esi
        push    edi
        mov     edi, [esp + 12]
        mov     esi, [esp + 16]
        mov     ecx, [esp + 20]
        mov     eax, edi
        a32 rep movsb
        pop     edi
        pop     esi
        o32 ret

; void* memmove(void* dst, const void* src, uint32_t n)
global memmove
memmove:
        push    esi
        push    edi
        mov     edi, [esp + 12]
        mov     esi, [esp + 16]
        mov     ecx, [esp + 20]
        mov     eax, edi
        cmp     edi, esi
        jbe     .forward
        lea     esi, [esi + ecx - 1]
        lea     edi, [edi + ecx - 1]
        std
        a32 rep movsb
        cld
        jmp     .done
.forward:
        a32 rep movsb
.done:
        pop     edi
        pop     esi
        o32 ret

; void* memset(void* dst, int value, uint32_t n)
global memset
memset:
        push    edi
        mov     edi, [esp + 8]
        mov     al, [esp + 12]
        mov     ecx, [esp + 16]
        mov     edx, edi
        a32 rep stosb
        mov     eax, edx
        pop     edi
        o32 ret

; int memcmp(const void* a, const void* b, uint32_t n)
global memcmp
memcmp:
        push    esi
        push    edi
        mov     esi, [esp + 12]
        mov     edi, [esp + 16]
        mov     ecx, [esp + 20]
        xor     eax, eax
        jecxz   .done
        a32 repe cmpsb
        je      .done
        movzx   eax, byte [esi - 1]
        movzx   edx, byte [edi - 1]
        sub     eax, edx
.done:
        pop     edi
        pop     esi
        o32 ret

section .note.GNU-stack noalloc noexec nowrite progbits
