#!/usr/bin/env python3
"""chprg-ports.exe under Wine: the listing, its JSON, and the watch.

Usage: ports_under_wine.py CHPRG_PORTS_EXE

Maps COM7 to a new pseudo-terminal through Wine's registry
(HKLM\\Software\\Wine\\Ports), restarts the prefix's session so that Wine
takes the mapping, and checks that
  - chprg-ports.exe and chprg-ports.exe --json exit 0 and list COM7, with
    CHPRG_COM1=COM7 leading to it;
  - the listing's lines end with CR LF, and the JSON has no brltty object;
  - --watch COM9 --seconds 1 (no such port) says it cannot open COM9, in
    Windows' words, and exits 1;
  - --watch COM7 --seconds 1 opens the port and ends with status 0.

Wine's deviations from Windows, named rather than built around: its serial
map (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM) is made from its own port
mapping, with SetupAPI knowing no device behind a port (no friendly name, no
hardware id); and a pseudo-terminal has no modem lines there
(GetCommModemStatus fails), so the watch reports none. The test prints what
it saw. Exits 77 (skipped) where Wine may not start.
"""
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
import json
import os
import subprocess
import sys

from wine_com_port import com_port_mapped_to, masked_terminal, wine_run


def run(program, *args, env):
    done = subprocess.run([wine_run, program, *args], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=60)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(
        errors="replace")


def main():
    program = sys.argv[1]
    controller, subordinate, device = masked_terminal()
    env = dict(os.environ, CHPRG_COM1="COM7", CHPRG_COM2="rfc2217://127.0.0.1:9")
    try:
        with com_port_mapped_to("COM7", device):
            text = run(program, env=env)
            js = run(program, "--json", env=env)
            absent = run(program, "--watch", "COM9", "--seconds", "1", env=env)
            watched = run(program, "--watch", "COM7", "--seconds", "1", env=env)
    finally:
        os.close(controller)
        os.close(subordinate)

    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    print("--- chprg-ports.exe\n" + text[1] + text[2], end="")
    check(text[0] == 0, "the listing exited %d" % text[0])
    listed = [line for line in text[1].splitlines() if line.startswith("COM7  ")]
    check(listed and "[COM1]" in listed[0], "COM7 is not listed as COM1's port")
    check("held by      unknown" in text[1], "the listing claims to know who holds a port")
    check("COM2  rfc2217://127.0.0.1:9 (CHPRG_COM2): a networked port" in text[1],
          "COM2 is not shown as the networked port it leads to")
    check(all(line.endswith("\r") for line in text[1].split("\n")[:-1]),
          "the listing's lines do not end with CR LF")

    print("--- chprg-ports.exe --json\n" + js[1] + js[2], end="")
    check(js[0] == 0, "--json exited %d" % js[0])
    try:
        document = json.loads(js[1])
        ports = {p["device"]: p for p in document["ports"]}
        check("COM7" in ports, "COM7 is not in the JSON listing")
        if "COM7" in ports:
            port = ports["COM7"]
            check(port["com"] == ["COM1"], "COM7 is not COM1's port in the JSON")
            check(port["holders"] is None and port["node"] is None,
                  "the JSON claims holders or a node")
            print("Wine: COM7 is %s in the serial map; SetupAPI: %s" %
                  (port.get("system_device", "?"),
                   port["description"] + (", usb" if port["usb"] else ", no USB identity")))
        check(document["com"]["COM1"] == {"device": "\\\\.\\COM7", "variable": "CHPRG_COM1",
                                          "from_variable": True, "networked": False,
                                          "exists": True, "listed": True},
              "COM1's mapping: %r" % document["com"]["COM1"])
        check(document["com"]["COM2"]["networked"], "COM2 is not networked in the JSON")
        check("brltty" not in document, "the JSON tells of brltty, which Windows does not have")
    except (ValueError, KeyError) as error:
        failures.append("the JSON does not read: %r" % error)

    print("--- --watch COM9 --seconds 1: status %d\n" % absent[0] + absent[1] + absent[2], end="")
    check(absent[0] == 1, "the watch of an absent port exited %d" % absent[0])
    check("chprg-ports: cannot open COM9 (\\\\.\\COM9): " in absent[2],
          "no \"cannot open\" report for COM9")
    check("No such file or directory" not in absent[2],
          "the watch speaks of a file where Windows has its own words")

    print("--- --watch COM7 --seconds 1: status %d\n" % watched[0] + watched[1] + watched[2],
          end="")
    check(watched[0] == 0, "the watch of COM7 exited %d" % watched[0])
    check("Watching COM7 (\\\\.\\COM7): 4800 baud 8N1, DTR on, RTS off" in watched[1] or
          "Watching COM1" in watched[1], "the watch did not open COM7")
    if "has no modem lines" in watched[1]:
        print("Wine: no modem lines on a pseudo-terminal (GetCommModemStatus fails)")
    else:
        check("CTS " in watched[1] and "Stopped by the time limit" in watched[1],
              "the watch showed neither lines nor their absence")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
