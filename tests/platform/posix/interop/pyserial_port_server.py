#!/usr/bin/python3
"""An RFC 2217 server made of pySerial's PortManager and a scripted port.

Serves one client on 127.0.0.1 (a free port), printing "listening on
127.0.0.1:PORT" first. The port asserts CTS until it has received two
bytes 0x55, as a radio in programming mode does. When the client has gone,
it prints what the port saw:
  settings BAUD BYTESIZE PARITY STOPBITS XONXOFF RTSCTS
  lines-at-first-byte DTR RTS
  lines-at-end DTR RTS
  data HEX
"""
import select
import socket
import sys

import serial.rfc2217


class ScriptedPort:
    """What PortManager drives: settings, control lines, modem lines, data."""

    def __init__(self):
        self.baudrate = 9600
        self.bytesize = 8
        self.parity = 'E'
        self.stopbits = 2
        self.xonxoff = True
        self.rtscts = True
        self.dtr = False
        self.rts = True
        self.break_condition = False
        self.received = bytearray()
        self.lines_at_first_byte = None

    @property
    def cts(self):
        return self.received.count(0x55) < 2

    dsr = False
    ri = False
    cd = False

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass

    def write(self, data):
        if self.lines_at_first_byte is None:
            self.lines_at_first_byte = (self.dtr, self.rts)
        self.received += data


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print('listening on 127.0.0.1:%d' % listener.getsockname()[1], flush=True)
    listener.settimeout(20)
    client, _ = listener.accept()
    port = ScriptedPort()
    manager = serial.rfc2217.PortManager(port, Connection(client))
    while True:
        ready, _, _ = select.select([client], [], [], 0.005)
        if ready:
            data = client.recv(4096)
            if not data:
                break
            for byte in manager.filter(data):
                port.write(byte)
        manager.check_modem_lines()
    print('settings %d %d %s %s %s %s' % (port.baudrate, port.bytesize, port.parity,
                                          port.stopbits, port.xonxoff, port.rtscts))
    print('lines-at-first-byte %s %s' % port.lines_at_first_byte)
    print('lines-at-end %s %s' % (port.dtr, port.rts))
    print('data %s' % port.received.hex(), flush=True)


if __name__ == '__main__':
    sys.exit(main())
