#!/usr/bin/env python3
"""A loopback server that misbehaves on purpose, for measuring how the link copes.

    bench/hostile_server.py drip  PORT   # answers the first Poll with a 207 whose 1 MB payload
                                          # comes one byte every 2 s
    bench/hostile_server.py flood PORT [MB]  # answers every Poll with a 207 of MB megabytes (64)

It logs the station in, then plays its part until the client goes away. Loopback only.
"""
import socket
import struct
import sys
import time

SETTINGS = [b"Auto start = 0", b"Confirm new alarm = 0", b"Stop screensaver = 0",
            b"Popup alarms = 0", b"Alarm sound = 0", b"Prevent exit = 0",
            b"Drawing version = 1", b"Clients mode = Static"]


def reply(conn, lines):
    out = b"".join(b"200-" + l + b"\r\n" for l in lines[:-1]) + b"200 " + lines[-1] + b"\r\n"
    conn.sendall(out)


def serve(conn, mode, megabytes):
    f = conn.makefile("rb")
    reply(conn, [b"Hostile", b"Hostile 1.0"])
    f.readline(); reply(conn, [b"OK"])
    f.readline(); reply(conn, [b"OK"])
    f.readline(); reply(conn, SETTINGS)
    payload = b"s" * (megabytes * 1024 * 1024)
    n = 0
    while True:
        line = f.readline()
        if not line:
            return
        if not line.startswith(b"Poll"):
            reply(conn, [b"OK"])
            continue
        n += 1
        if mode == "drip":
            conn.sendall(b"207 5=Hidas\r\n" + struct.pack(">i", 1 << 20))
            while True:
                conn.sendall(b"x")
                time.sleep(2)
        conn.sendall(b"207 %d=Tulva\r\n" % n + struct.pack(">i", len(payload)) + payload)


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(1)
    while True:
        conn, _ = server.accept()
        try:
            serve(conn, mode, megabytes)
        except (BrokenPipeError, ConnectionResetError):
            pass
        conn.close()


if __name__ == "__main__":
    main()
