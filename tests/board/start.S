# The board's entry: a stack, then main; and the bytes of the sample dump
# and of examples/changed.dump, which main copies into the table in RAM.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la $sp, stack_top
    jal main
    nop
1:  b 1b
    nop

    .section .rodata.sample, "a"
    .globl sample
sample:
    .incbin "sample.dump"
    .globl changed
changed:
    .incbin "changed.dump"
