/* The board's image, linked to run from RAM at 0x80100000 (KSEG0: physical
 * 0x00100000), where qemu's Malta loads it. */
ENTRY(_start)
SECTIONS
{
    . = 0x80100000;
    .text : { *(.text.start) *(.text*) }
    .rodata : { *(.rodata*) }
    .data : { *(.data*) *(.sdata*) }
    . = ALIGN(0x1000);
    .bss : { *(.bss*) *(.sbss*) *(COMMON) }
    . = ALIGN(16) + 0x4000;
    stack_top = .;
}
