/* The resource table as a firmware declares it, for the test boards'
 * images: the MIPS board's (tests/board) and the simulated Cortex-M3's
 * (tests/probe). */

struct VESKResource {
    char path[64];
    unsigned pathLen;
    unsigned mq;
    unsigned owner;
};

extern struct VESKResource __resources[24];
