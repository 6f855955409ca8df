#!/usr/bin/python3
"""A simulated Cortex-M3 behind a JTAG debug port, for OpenOCD's
remote_bitbang adapter driver: the tests' stand-in for a board and its
probe. It plays the JTAG TAP (its state machine, an instruction register
of 4 bits, IDCODE, BYPASS, DPACC, APACC and ABORT), the debug port (its
CTRL/STAT, SELECT and RDBUFF) and one AHB memory access port (CSW, TAR,
DRW, the banked data registers), over a memory of RAM and the core's
debug registers: DHCSR halts and resumes the core, DCRSR and DCRDR read
and write its registers, and the flash patch and the watchpoint units are
there, with nothing behind them. The core runs no code: it is halted or
running, as the debugger asks; what comes from FEED is written into the
RAM at ADDRESS, a piece at a time as it comes, round again after SIZE
bytes, from the first byte for each writer of FEED, as the firmware would
write its table. Each SIZE bytes that come from TORN are written torn:
their first half at once, the rest only once the debugger has read the
table's last word, so that it has read the table half-written once, and
reads it whole from the next read on; each time, a line "read torn" goes
to standard output. A line "fault" from FAULT makes each read of the table
a bus fault, as a bus error on the target makes it (the access port's
transfer fails, its debug port's sticky error set), and "heal" ends them.

    tests/probe/probe.py SOCKET FEED TORN FAULT ADDRESS SIZE INITIAL

SOCKET is the Unix socket that OpenOCD connects to; FEED, TORN and FAULT
FIFOs; INITIAL a file whose bytes the RAM holds at ADDRESS from the start.
It serves one connection, then exits.
"""

import os
import socket
import sys
import threading

IDCODE = 0x4BA00477  # an ARM JTAG-DP
DPIDR = 0x2BA01477
AP_IDR = 0x24770011  # an AHB-AP
CPUID = 0x412FC231  # Cortex-M3 r2p1
RAM, RAM_SIZE = 0x20000000, 0x10000
DBGKEY = 0xA05F
OK, IR_CAPTURE = 0b010, 0b0001
IR_ABORT, IR_DPACC, IR_APACC, IR_IDCODE = 0x8, 0xA, 0xB, 0xE
STICKYERR = 1 << 5  # of CTRL/STAT: an access port's transfer failed


class BusFault(Exception):
    """A read that the bus answered with an error."""

# The TAP's states, and each one's next on TMS 0 and on TMS 1.
NEXT = {
    'reset': ('idle', 'reset'), 'idle': ('idle', 'select-dr'),
    'select-dr': ('capture-dr', 'select-ir'), 'capture-dr': ('shift-dr', 'exit1-dr'),
    'shift-dr': ('shift-dr', 'exit1-dr'), 'exit1-dr': ('pause-dr', 'update-dr'),
    'pause-dr': ('pause-dr', 'exit2-dr'), 'exit2-dr': ('shift-dr', 'update-dr'),
    'update-dr': ('idle', 'select-dr'), 'select-ir': ('capture-ir', 'reset'),
    'capture-ir': ('shift-ir', 'exit1-ir'), 'shift-ir': ('shift-ir', 'exit1-ir'),
    'exit1-ir': ('pause-ir', 'update-ir'), 'pause-ir': ('pause-ir', 'exit2-ir'),
    'exit2-ir': ('shift-ir', 'update-ir'), 'update-ir': ('idle', 'select-dr'),
}


class Core:
    """The memory that the access port reaches, and the core's debug
    registers in it."""

    def __init__(self, address, size, initial):
        self.address, self.size = address, size
        self.rest = None  # a torn write's second half, still to come
        self.faulting = False  # whether a read of the table faults
        self.ram = bytearray(RAM_SIZE)
        self.ram[address - RAM:address - RAM + len(initial)] = initial
        self.lock = threading.Lock()
        self.halted = False
        self.dhcsr = 0  # its C_ bits
        self.demcr = 0
        self.dcrdr = 0
        self.dfsr = 0
        self.regs = [0] * 32
        self.regs[15] = 0x100  # pc
        self.regs[16] = 0x01000000  # xPSR, Thumb
        self.regs[13] = self.regs[17] = RAM + RAM_SIZE  # sp, msp
        self.units = {}  # the flash patch and watchpoint units' registers

    def read(self, address):
        """The word at address, aligned."""
        address &= ~3
        if self.faulting and self.address <= address < self.address + self.size:
            raise BusFault()
        if RAM <= address < RAM + RAM_SIZE:
            with self.lock:
                value = int.from_bytes(self.ram[address - RAM:address - RAM + 4], 'little')
                if self.rest is not None and address == self.address + self.size - 4:
                    half = self.size // 2
                    self.ram[self.address - RAM + half:self.address - RAM + self.size] = self.rest
                    self.rest = None
                    print('read torn', flush=True)
            return value
        if address == 0xE000EDF0:
            return self.dhcsr | 1 << 16 | (1 << 17 if self.halted else 0) | (0 if self.halted else 1 << 24)
        known = {0xE000ED00: CPUID, 0xE000EDF8: self.dcrdr, 0xE000EDFC: self.demcr, 0xE000ED30: self.dfsr,
                 0xE0002000: 0x260, 0xE0001000: 0x40000000}
        return known.get(address, self.units.get(address, 0))

    def write(self, address, value, mask):
        """Writes the lanes of mask of the word at address, aligned."""
        address &= ~3
        value = (self.read(address) & ~mask | value & mask) & 0xFFFFFFFF
        if RAM <= address < RAM + RAM_SIZE:
            with self.lock:
                self.ram[address - RAM:address - RAM + 4] = value.to_bytes(4, 'little')
        elif address == 0xE000EDF0:
            if value >> 16 == DBGKEY:
                self.dhcsr = value & 0xF
                halt = bool(value & 1 and value & 2)
                if halt and not self.halted:
                    self.dfsr |= 1
                self.halted = halt
        elif address == 0xE000EDF4:
            select = value & 0x7F
            if select < len(self.regs):
                if value & 1 << 16:
                    self.regs[select] = self.dcrdr
                else:
                    self.dcrdr = self.regs[select]
        elif address == 0xE000EDF8:
            self.dcrdr = value
        elif address == 0xE000EDFC:
            self.demcr = value
        elif address == 0xE000ED30:
            self.dfsr &= ~value
        elif 0xE0001000 <= address < 0xE0003000:
            self.units[address] = value

    def feed(self, path, address, size):
        """Writes what comes from the FIFO at path into the RAM at address,
        from its first byte for each writer."""
        while True:
            at = 0
            with open(path, 'rb', buffering=0) as f:
                for data in iter(lambda: f.read(size - at), b''):
                    with self.lock:
                        self.ram[address - RAM + at:address - RAM + at + len(data)] = data
                    at = (at + len(data)) % size

    def faults(self, path):
        """Reads of the table fault from a line "fault" from the FIFO at
        path on, and no more from a line "heal"."""
        while True:
            with open(path) as f:
                for line in f:
                    if line.strip() in ('fault', 'heal'):
                        self.faulting = line.strip() == 'fault'

    def feed_torn(self, path):
        """Writes each table that comes from the FIFO at path torn."""
        while True:
            with open(path, 'rb') as f:
                for table in iter(lambda: f.read(self.size), b''):
                    half = self.size // 2
                    with self.lock:
                        self.ram[self.address - RAM:self.address - RAM + half] = table[:half]
                        self.rest = table[half:]


class DebugPort:
    """The JTAG-DP and its one MEM-AP."""

    def __init__(self, core):
        self.core = core
        self.ctrl = self.select = self.csw = self.tar = 0
        self.result = 0  # what the next scan captures
        self.last_ap = 0

    def access(self, ap, read, a, value):
        if not ap:
            if a == 0x4:
                if read:
                    self.result = self.ctrl | (self.ctrl & 0x50000000) << 1
                else:
                    # The sticky error is cleared by writing it, as on a JTAG-DP.
                    sticky = self.ctrl & STICKYERR and not value & STICKYERR
                    self.ctrl = value & 0x50000F00 | (STICKYERR if sticky else 0)
            elif a == 0x8:
                if not read:
                    self.select = value
                self.result = self.select
            elif a == 0xC:
                self.result = self.last_ap
            else:
                self.result = DPIDR
            return
        if self.select >> 24:
            self.result = self.last_ap = 0
            return
        register = (self.select & 0xF0) | a
        try:
            if read:
                self.result = self.last_ap = self.ap_read(register)
            else:
                self.ap_write(register, value)
        except BusFault:
            self.ctrl |= STICKYERR
            self.result = self.last_ap = 0

    def lanes(self):
        """The byte lanes of DRW that a transfer of CSW's size at TAR takes."""
        size = 1 << (self.csw & 7)
        return 0xFFFFFFFF if size >= 4 else ((1 << 8 * size) - 1) << (self.tar & 3) * 8

    def advance(self):
        if self.csw >> 4 & 3:
            self.tar = (self.tar + (1 << (self.csw & 7))) & 0xFFFFFFFF

    def ap_read(self, register):
        if register == 0x00:
            # Packed transfers are not taken: a debugger that tries them
            # reads back single ones.
            inc = self.csw >> 4 & 3
            return (self.csw & ~0x30) | (0x10 if inc == 2 else inc << 4) | 0x40
        if register == 0x04:
            return self.tar
        if register == 0x0C:
            value = self.core.read(self.tar)
            self.advance()
            return value
        if 0x10 <= register < 0x20:
            return self.core.read((self.tar & ~0xF) | (register & 0xC))
        return {0xF4: 0, 0xF8: 0xFFFFFFFF, 0xFC: AP_IDR}.get(register, 0)

    def ap_write(self, register, value):
        if register == 0x00:
            self.csw = value
        elif register == 0x04:
            self.tar = value
        elif register == 0x0C:
            self.core.write(self.tar, value, self.lanes())
            self.advance()
        elif 0x10 <= register < 0x20:
            self.core.write((self.tar & ~0xF) | (register & 0xC), value, 0xFFFFFFFF)


class Tap:
    """The TAP, clocked by remote_bitbang's writes."""

    def __init__(self, port):
        self.port = port
        self.state = 'reset'
        self.ir = IR_IDCODE
        self.shift = self.length = 0
        self.tck = 0

    def tdo(self):
        return self.shift & 1 if self.state in ('shift-dr', 'shift-ir') else 0

    def clock(self, tck, tms, tdi):
        rising = tck and not self.tck
        self.tck = tck
        if not rising:
            return
        if self.state in ('shift-dr', 'shift-ir'):
            self.shift = self.shift >> 1 | tdi << (self.length - 1)
        self.state = NEXT[self.state][tms]
        if self.state == 'reset':
            self.ir = IR_IDCODE
        elif self.state == 'capture-ir':
            self.shift, self.length = IR_CAPTURE, 4
        elif self.state == 'update-ir':
            self.ir = self.shift & 0xF
        elif self.state == 'capture-dr':
            if self.ir == IR_IDCODE:
                self.shift, self.length = IDCODE, 32
            elif self.ir in (IR_DPACC, IR_APACC, IR_ABORT):
                self.shift, self.length = self.port.result << 3 | OK, 35
            else:
                self.shift, self.length = 0, 1
        elif self.state == 'update-dr' and self.ir in (IR_DPACC, IR_APACC):
            self.port.access(self.ir == IR_APACC, self.shift & 1, (self.shift >> 1 & 3) << 2, self.shift >> 3)


def serve(path, tap):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    connection, _ = server.accept()
    server.close()
    os.unlink(path)
    with connection:
        while True:
            data = connection.recv(65536)
            if not data:
                return
            out = bytearray()
            for c in data:
                if 0x30 <= c <= 0x37:
                    bits = c - 0x30
                    tap.clock(bits >> 2 & 1, bits >> 1 & 1, bits & 1)
                elif c == 0x52:  # R: read TDO
                    out.append(0x30 + tap.tdo())
                elif c == 0x51:  # Q: quit
                    return
                # B, b (the LED) and r to u (the reset lines) change
                # nothing here: the TAP is reset with TMS.
            if out:
                connection.sendall(out)


def main():
    if len(sys.argv) != 8:
        raise SystemExit(__doc__.split('\n\n')[1].strip())
    path, feed, torn, fault, address, size, initial = sys.argv[1:]
    address, size = int(address, 0), int(size, 0)
    with open(initial, 'rb') as f:
        core = Core(address, size, f.read(size))
    threading.Thread(target=core.feed, args=(feed, address, size), daemon=True).start()
    threading.Thread(target=core.feed_torn, args=(torn,), daemon=True).start()
    threading.Thread(target=core.faults, args=(fault,), daemon=True).start()
    serve(path, Tap(DebugPort(core)))


if __name__ == '__main__':
    main()
