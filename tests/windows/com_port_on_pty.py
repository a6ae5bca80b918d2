#!/usr/bin/env python3
"""The Windows serial device on a COM port that Wine maps to a pseudo-terminal.

Usage: com_port_on_pty.py SERIAL_PROBE_EXE

Maps COM5 to a new pseudo-terminal through Wine's registry
(HKLM\\Software\\Wine\\Ports, value COM5 = the terminal's path), restarts the
prefix's session so that Wine takes the mapping, runs the probe with
CHPRG_COM1=COM5 and checks what the terminal saw: the line settings the open
made (4800 baud, 8N1, no flow control, raw) and every byte value, once, in
order.

Wine's deviations from Windows on a pseudo-terminal, named rather than built
around: it has no modem lines there (GetCommModemStatus fails, so CTS reads
"not ready"), and WriteFile may report 0 bytes written for a byte that was
sent (the device then reports a time-out). The test prints what it saw of both.
Exits 77 (skipped) where Wine may not start.
"""
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
import os
import select
import subprocess
import sys
import termios
import time

from wine_com_port import com_port_mapped_to, masked_terminal, port_link, wine_run


def main():
    probe = sys.argv[1]
    controller, subordinate, device = masked_terminal()
    # Start from settings the open must change: 9600 baud, 7E2, echo,
    # output processing and both flow controls on.
    mode = termios.tcgetattr(subordinate)
    mode[0] |= termios.IXON | termios.IXOFF | termios.ICRNL
    mode[1] |= termios.OPOST | termios.ONLCR
    mode[2] = (mode[2] & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CSTOPB | \
        termios.CRTSCTS
    mode[3] |= termios.ECHO | termios.ICANON
    mode[4] = mode[5] = termios.B9600
    termios.tcsetattr(subordinate, termios.TCSANOW, mode)

    with com_port_mapped_to("COM5", device):
        env = dict(os.environ, CHPRG_COM1="COM5", CHPRG_COM2=r"C:\nonexistent\chprg-test-COM2")
        run = subprocess.Popen([wine_run, probe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env)
        received = b""
        deadline = time.monotonic() + 60
        while run.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 0.05)
            if ready:
                received += os.read(controller, 4096)
        while select.select([controller], [], [], 0.2)[0]:
            received += os.read(controller, 4096)
        out, err = run.communicate(timeout=10)
        report = out.decode(errors="replace")
        print(report, end="")
        mode = termios.tcgetattr(subordinate)

    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    check("open ok" in report, "the open failed: " + report + err.decode(errors="replace"))
    if "second open ok" in report:
        print("Wine: a second open of a COM port held without sharing succeeds; Windows refuses it")
    else:
        check("second open refused 70" in report, "a held port was not refused with 70: " + report)
    check(mode[4] == termios.B4800 and mode[5] == termios.B4800, "speed is not 4800 baud")
    check(mode[2] & termios.CSIZE == termios.CS8, "not 8 data bits")
    check(not mode[2] & termios.PARENB, "parity is on")
    check(not mode[2] & termios.CSTOPB, "two stop bits")
    check(not mode[2] & termios.CRTSCTS, "hardware flow control is on")
    check(not mode[0] & (termios.IXON | termios.IXOFF), "software flow control is on")
    check(not mode[1] & termios.OPOST, "output processing is on")
    check(received == bytes(range(256)),
          "bytes arrived: %d, first differences: %r" % (len(received), received[:16]))
    check("closed" in report, "the close did not return")
    check(not os.path.lexists(port_link("COM5")),
          "the prefix still links COM5 to the freed terminal %s" % device)

    # Wine's deviations, shown.
    for line in report.splitlines():
        if line.startswith("cts "):
            print("Wine: no modem lines on a pseudo-terminal, CTS reads",
                  "ready" if line == "cts 1" else "not ready")
        if line.startswith("sent "):
            unsent = int(line.split()[3])
            print("Wine: %d of 256 writes reported 0 bytes written; %d bytes arrived" %
                  (unsent, len(received)))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
