/* A stand-in for the target's firmware, for the test of the gdb command on
 * a bare-metal 32-bit big-endian board (qemu's MIPS Malta): it fills its
 * resource table in RAM (.bss) from the sample dump's bytes in its image,
 * so that a report of the table proves that the target's memory was read,
 * not the ELF file, then calls tableReady(), where the debugger stops;
 * then it does the same with examples/changed.dump, so that the table
 * changes between two stops; and so on, the two in turn, for as many
 * stops as a debugger asks. */

#include "resources.h"

struct VESKResource __resources[24];

extern const unsigned char sample[1824], changed[1824];

/* Not inlined, so that a breakpoint can be set on it. */
__attribute__((noinline)) void tableReady(void)
{
    __asm__ volatile("" ::: "memory");
}

/* Byte by byte, and through a volatile pointer, so that the compiler
 * calls no memcpy, which a freestanding image does not have. */
static void load(const unsigned char *from)
{
    volatile unsigned char *to = (volatile unsigned char *)__resources;
    for (unsigned i = 0; i < sizeof __resources; i++)
        to[i] = from[i];
}

int main(void)
{
    for (;;) {
        load(sample);
        tableReady();
        load(changed);
        tableReady();
    }
}
