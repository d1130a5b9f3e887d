#!/usr/bin/env python3
"""The limit the Vault benchmark compares tarn with: a list of requests
replayed over one keep-alive HTTP/1.1 connection with up to WINDOW of them in
flight (sent ahead, answers read in order), so the time is what the
requests alone cost on that link, with nothing between them.

  scripts/bench_replay.py ADDR TOKEN FILE [WINDOW]

FILE holds one request a line: METHOD PATH (the path after /v1/; LIST is
sent as GET with ?list=true); a POST carries a small JSON body. Prints the
wall time in seconds. Used as a module by scripts/bench_vault_real.py."""
import json
import socket
import sys
import time
from urllib.parse import urlsplit


def _request(host, token, method, path):
    query = ""
    if method == "LIST":
        method, query = "GET", "?list=true"
    body = b""
    if method == "POST":
        body = json.dumps({"data": {"bench": "x"}} if "/data/" in path or path.startswith("secret/")
                          else {"public_key": "ssh-ed25519 AAAA"}).encode()
    head = (f"{method} /v1/{path}{query} HTTP/1.1\r\nHost: {host}\r\nX-Vault-Token: {token}\r\n"
            f"X-Vault-Request: true\r\nContent-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


class _Reader:
    def __init__(self, sock):
        self.sock, self.buf = sock, b""

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("the server closed the connection")
        self.buf += chunk

    def line(self):
        while b"\r\n" not in self.buf:
            self._fill()
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def exactly(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def answer(self):
        """Reads one whole answer; returns its status."""
        status = int(self.line().split()[1])
        length, chunked = 0, False
        while True:
            line = self.line()
            if not line:
                break
            name, _, value = line.decode().partition(":")
            if name.lower() == "content-length":
                length = int(value)
            elif name.lower() == "transfer-encoding" and "chunked" in value.lower():
                chunked = True
        if chunked:
            while True:
                size = int(self.line().split(b";")[0], 16)
                self.exactly(size + 2)
                if size == 0:
                    break
        else:
            self.exactly(length)
        return status


def replay(addr, token, requests, window=8):
    """Seconds to send every (method, path) over one connection, `window` in flight."""
    parts = urlsplit(addr)
    sock = socket.create_connection((parts.hostname, parts.port or 80))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = _Reader(sock)
    start = time.monotonic()
    sent = done = 0
    while done < len(requests):
        while sent < len(requests) and sent - done < window:
            sock.sendall(_request(parts.netloc, token, *requests[sent]))
            sent += 1
        reader.answer()
        done += 1
    took = time.monotonic() - start
    sock.close()
    return took


def main():
    addr, token, path = sys.argv[1:4]
    window = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    with open(path) as f:
        requests = [tuple(line.split()[:2]) for line in f if line.strip()]
    print(f"{replay(addr, token, requests, window):.3f}")


if __name__ == "__main__":
    main()
