/* Layout of zundr.com: one 64 KiB segment that starts with the PSP. The
   image is loaded at 100h; the zeroed data and the program's stack of
   8192 bytes follow it, and the program keeps only this frame. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The PSP at the start of the segment (the command tail is at 80h). */
zundr_psp = 0;

SECTIONS
{
  . = 0x100;
  .text : {
    *(.startup)
    *(.text.startup .text.startup.*)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .data.rel.ro .data.rel.ro.*) }
  /* Start-up runs these; a static object that needs a destructor asks
     for an at-exit run-time that is not there, and the link fails. */
  .init_array : { __init_array_start = .; KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) __init_array_end = .; }
  /* Sections the linker makes itself; the program, static and without
     position-independent code, leaves them empty. */
  .linker_made : { *(.got .got.plt .igot.plt .iplt .rel.* .rela.*) }
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  . = ALIGN(16);
  . = . + 8192;
  __stack_top = .;
  __frame_paragraphs = __stack_top / 16;

  /DISCARD/ : {
    *(.eh_frame .eh_frame.* .note .note.* .comment .fini_array .fini_array.* .dtors .dtors.*)
  }
}

ASSERT(SIZEOF(.linker_made) == 0, "zundr.com: the code needs a GOT, PLT or run-time relocations, which a .COM cannot have")
ASSERT(__stack_top <= 0xFFF0, "zundr.com: image, data and stack do not fit in one 64 KiB segment")
