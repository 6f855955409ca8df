/* A stand-in for a board whose firmware writes a slot of its resource
 * table, for the test of dump-resources-blame under qemu's record and
 * replay (a Cortex-M3, qemu's mps2-an385): in each of ROUNDS rounds it
 * copies a path into slot 3 a byte at a time, sets its owner, sets it
 * again to the same value REWRITES times, and calls tableReady(), where
 * the test's debugger stops; then it ends qemu through semihosting, so that
 * a recording ends by itself. */

#include "board/resources.h"

#define ROUNDS 4
#ifndef REWRITES
#define REWRITES 2
#endif

struct VESKResource __resources[24];

/* Not inlined, so that a breakpoint can be set on it. */
__attribute__((noinline)) void tableReady(void)
{
    __asm__ volatile("" ::: "memory");
}

/* A character at a time, in the table's order: each of the target's
 * big-endian words holds four, reversed in this little-endian core's. */
__attribute__((noinline)) static void copyPath(int slot, const char *path)
{
    volatile unsigned char *at = (volatile unsigned char *)&__resources[slot];
    for (int k = 0;; ++k) {
        at[4 * (k / 4) + 3 - k % 4] = (unsigned char)path[k];
        if (path[k] == '\0')
            break;
    }
}

/* A big-endian word, as the target holds one. */
__attribute__((noinline)) static void setOwner(int slot, unsigned owner)
{
    volatile unsigned char *at = (volatile unsigned char *)&__resources[slot].owner;
    for (int k = 0; k < 4; ++k)
        at[k] = (unsigned char)(owner >> (24 - 8 * k));
}

static void leave(void)
{
    register unsigned op __asm__("r0") = 0x18;         /* SYS_EXIT */
    register unsigned reason __asm__("r1") = 0x20026u; /* ADP_Stopped_ApplicationExit */
    __asm__ volatile("bkpt 0xab" : : "r"(op), "r"(reason) : "memory");
}

void reset(void)
{
    for (unsigned round = 0; round < ROUNDS; ++round) {
        copyPath(3, round % 2 ? "uart1" : "spi0");
        for (int k = 0; k <= REWRITES; ++k)
            setOwner(3, round + 1);
        tableReady();
    }
    leave();
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {
    (void (*)(void))0x20010000, reset};
