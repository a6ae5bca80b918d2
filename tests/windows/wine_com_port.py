"""What the Windows tests under Wine share: running Wine's tools quietly,
the check that this process runs masked, a pseudo-terminal to stand for a
port, and a COM port that Wine maps to a device for the length of a `with`
block.

Wine runs only inside scripts/masked-run --wine: a private mount namespace
(unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
--check verifies that before any Wine process starts.
"""
import contextlib
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
scripts = os.path.join(here, "..", "..", "scripts")
wine_run = os.path.join(scripts, "wine-run")
ports_key = r"HKLM\Software\Wine\Ports"


def quiet(command, **kw):
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **kw)


def masked():
    """True when every /dev/ttyS* here is covered: Wine may start."""
    return quiet([os.path.join(scripts, "masked-run"), "--check"]).returncode == 0


def masked_terminal():
    """A pseudo-terminal to stand for a COM port: (controller, subordinate,
    the subordinate's path). Where Wine may not start, says so and ends the
    test as skipped (77)."""
    if not masked():
        print("not inside the masked namespace: skipped")
        sys.exit(77)
    controller, subordinate = os.openpty()
    return controller, subordinate, os.ttyname(subordinate)


def restart_session():
    quiet(["wineserver", "-k"])
    quiet(["wineserver", "-w"])
    quiet(["wineserver", "-p"])
    quiet([wine_run, "wineboot.exe"])


def port_link(port):
    """The prefix's link for `port`, through which Wine opens its device."""
    return os.path.join(os.environ["WINEPREFIX"], "dosdevices", port.lower())


def remove_link_to(port, device):
    """Removes the prefix's link for `port` when it leads to `device`: Wine
    keeps a link after its registry value is gone, and a later run in this
    prefix would open whatever terminal gets that number next."""
    link = port_link(port)
    if os.path.islink(link) and os.readlink(link) == device:
        os.unlink(link)


@contextlib.contextmanager
def com_port_mapped_to(port, device):
    """Maps `port` ("COM5") to `device` through Wine's registry and restarts
    the prefix's session so that Wine takes the mapping; takes the mapping
    and the prefix's link to the device away again at the end."""
    added = quiet([wine_run, "reg.exe", "add", ports_key, "/v", port, "/t", "REG_SZ", "/d", device,
                   "/f"])
    if added.returncode != 0:
        raise RuntimeError("reg add failed: %d" % added.returncode)
    try:
        restart_session()
        yield
    finally:
        quiet([wine_run, "reg.exe", "delete", ports_key, "/v", port, "/f"])
        remove_link_to(port, device)
        restart_session()
        remove_link_to(port, device)
