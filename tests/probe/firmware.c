/* What gdb needs of the simulated Cortex-M3 of tests/probe/probe.py: the
 * resource table's symbol, where the probe's memory holds the table, and a
 * vector table. The core runs no code, so none of this runs: the probe
 * writes the table as this firmware would. */

#include "../board/resources.h"

struct VESKResource __resources[24];

void reset(void)
{
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {(void (*)(void))0x20010000, reset};
