# shellcheck shell=bash
# Sourced by tests/gdb_command and bench/gdb: the bare-metal board, qemu's
# MIPS Malta (32-bit big-endian, like the target), with the firmware of
# this directory.
#
#   board_firmware DIR      builds DIR/firmware.elf, the sample dump and
#                           examples/changed.dump inside
#   board_start ELF SOCK    starts qemu halted at reset (-S), its gdb stub on
#                           the Unix socket SOCK, and sets board_pid; no
#                           network card, display, serial line or monitor
#   board_wait SOCK PID     waits up to a minute, as qemu starts slowly on a
#                           busy machine, for the stub's socket SOCK of the
#                           qemu PID; fails, saying why, if it ends first
#   board_stop PID          kills that qemu and waits for it

board_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

board_firmware() {
    cp "$board_dir/../../examples/sample.dump" "$board_dir/../../examples/changed.dump" "$1/"
    (cd "$1" && mips-linux-gnu-gcc -g -O2 -ffreestanding -nostdlib -static -fno-pic -mno-abicalls -G0 \
        -march=mips32r2 -EB -T "$board_dir/firmware.ld" "$board_dir/start.S" "$board_dir/firmware.c" -o firmware.elf)
}

board_start() {
    rm -f "$2"
    qemu-system-mips -M malta -m 64 -nic none -vga none -display none -serial none -monitor none -S \
        -gdb unix:"$2",server=on,wait=off -kernel "$1" </dev/null >/dev/null 2>&1 &
    # shellcheck disable=SC2034 # the caller's, to wait for or kill qemu
    board_pid=$!
}

board_wait() {
    local _
    for _ in $(seq 600); do
        [ -S "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || { echo "qemu-system-mips exited" >&2; return 1; }
        sleep 0.1
    done
    echo "qemu's gdb stub did not come up in a minute" >&2
    return 1
}

board_stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
