#!/usr/bin/env python3
"""A client of the limit monitor's TCP text server that knows nothing of the
program: it checks the greeting byte for byte, logs in when asked, checks
the layout of every incident line and, with --until-close, the close line
and the end of the stream. Prints GREETED, INCIDENT <line> and CLOSED as it
goes; exits 0 when everything was as expected.

    monitor_client.py HOST PORT [--login NAME --password TEXT] [--until-close]
"""
import argparse
import re
import socket
import sys

GREETING = b"\r\n\r\nWelcome to the Velda&Kornish Korvane\r\nLimit Monitoring Server\r\n\r\n"
LOGIN = b"\r\nLogin: "
PASSWORD = b"\r\nPassword: "
ACCEPTED = b"\r\nConnection accepted. Sending limit violations...\r\n\r\n"
CLOSED = b"\r\nConnection closed by server.\r\n"
# Time (empty before any run), name in 8, state in 12, value as %g, unit.
INCIDENT = re.compile(rb"^(\d\d:\d\d:\d\d)?  .{8}  .{12}  [-+0-9.eEinfa]+ \S*\r\n$")


class Stream:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.eof = False

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            self.eof = True
        self.buf += data

    def exactly(self, n):
        while len(self.buf) < n and not self.eof:
            self.fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def line(self):
        while b"\r\n" not in self.buf and not self.eof:
            self.fill()
        if b"\r\n" not in self.buf:
            out, self.buf = self.buf, b""
            return out
        i = self.buf.index(b"\r\n") + 2
        out, self.buf = self.buf[:i], self.buf[i:]
        return out


def expect(stream, wanted, what):
    got = stream.exactly(len(wanted))
    if got != wanted:
        fail("%s: expected %r, got %r" % (what, wanted, got))


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("host")
    p.add_argument("port", type=int)
    p.add_argument("--login")
    p.add_argument("--password")
    p.add_argument("--until-close", action="store_true")
    p.add_argument("--timeout", type=float, default=20.0)
    a = p.parse_args()

    sock = socket.create_connection((a.host, a.port), timeout=a.timeout)
    s = Stream(sock)
    expect(s, GREETING, "greeting")
    if a.login is not None:
        expect(s, LOGIN, "login prompt")
        sock.sendall(a.login.encode("latin-1") + b"\r\n")
        expect(s, PASSWORD, "password prompt")
        sock.sendall((a.password or "").encode("latin-1") + b"\r\n")
        expect(s, ACCEPTED, "acceptance")
    print("GREETED", flush=True)

    line = s.line()
    if not INCIDENT.match(line):
        fail("incident line %r" % line)
    print("INCIDENT " + line.decode("latin-1").rstrip("\r\n"), flush=True)
    if not a.until_close:
        return 0

    # More incident lines may come before the close line, which starts
    # with a line end.
    while True:
        while len(s.buf) < 2 and not s.eof:
            s.fill()
        if s.buf[:2] == b"\r\n" or s.eof:
            break
        line = s.line()
        if not INCIDENT.match(line):
            fail("incident line %r" % line)
        print("INCIDENT " + line.decode("latin-1").rstrip("\r\n"), flush=True)
    expect(s, CLOSED, "close line")
    while not s.eof:
        s.fill()
    if s.buf:
        fail("bytes after the close line: %r" % s.buf)
    print("CLOSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
