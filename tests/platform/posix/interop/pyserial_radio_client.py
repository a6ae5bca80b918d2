#!/usr/bin/python3
"""pySerial's rfc2217:// client doing the radio's job against chprg-radio.

Usage: pyserial_radio_client.py HOST:PORT IMAGE-FILE
Opens the port at 4800 8N1 with DTR on and RTS off (pySerial waits for an
acknowledgement of every setting), checks CTS, sends the wake-up, checks
that CTS dropped, sends the image byte by byte, drops DTR and closes.
Prints "done" at the end; any failure raises.
"""
import sys
import time

import serial


def main():
    address, image_path = sys.argv[1], sys.argv[2]
    image = open(image_path, 'rb').read()
    port = serial.serial_for_url('rfc2217://%s?poll_modem' % address, do_not_open=True,
                                 baudrate=4800, bytesize=8, parity='N', stopbits=1)
    port.dtr = True
    port.rts = False
    port.open()
    if not port.cts:
        raise SystemExit('CTS is not asserted by a ready radio')
    port.write(b'\x55')
    time.sleep(0.01)
    port.write(b'\x55')
    time.sleep(0.05)
    if port.cts:
        raise SystemExit('CTS did not drop after the wake-up')
    for value in image:
        port.write(bytes([value]))
        time.sleep(0.002)
    time.sleep(0.05)
    port.dtr = False
    port.close()
    print('done', flush=True)


if __name__ == '__main__':
    main()
