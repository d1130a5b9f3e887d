"""A local HTTPS server standing in for the release server and GitHub.

make_pki() creates a throwaway certificate authority and a server certificate
for 127.0.0.1 with the openssl command. UpdateServer serves a table of routes
over TLS on 127.0.0.1 and logs every request (path and user agent).
"""
import http.server
import os
import select
import socket
import socketserver
import ssl
import subprocess
import threading


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(directory, name):
    """A self-signed CA; returns (cert path, key path)."""
    cert, key = os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    return cert, key


def make_pki(directory):
    """Makes a CA, a second unrelated CA and a server certificate for 127.0.0.1
    signed by the first. Returns a dict of paths."""
    os.makedirs(directory, exist_ok=True)
    ca_cert, ca_key = make_ca(directory, "test-ca")
    other_ca, _ = make_ca(directory, "other-ca")
    key, csr, cert = (os.path.join(directory, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1", cwd=directory)
    _openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
             "-out", cert, "-days", "2", "-extfile", ext, cwd=directory)
    return {"ca": ca_cert, "other_ca": other_ca, "cert": cert, "key": key}


class Reply:
    """One answer: status, body, extra headers. With `stall_seconds`, the
    connection hangs that long: before anything is sent, or after
    `stall_after` bytes of the body. With `pace` = (bytes, seconds), the body
    goes out in pieces of that size with that pause between them."""

    def __init__(self, status=200, body=b"", headers=None, stall_after=None, stall_seconds=0, pace=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = headers or {}
        self.stall_after = stall_after
        self.stall_seconds = stall_seconds
        self.pace = pace


def redirect(location, status=302):
    return Reply(status, b"moved", {"Location": location})


def stall(seconds, after=None, body=b"", status=200):
    return Reply(status, body, stall_after=after, stall_seconds=seconds)


class UpdateServer:
    """routes: path -> Reply (or a function returning one). Unknown paths get 404."""

    def __init__(self, pki):
        self.routes = {}
        self.log = []
        self._stop = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.log.append({"path": self.path, "agent": self.headers.get("User-Agent")})
                reply = server.routes.get(self.path)
                if callable(reply):
                    reply = reply()
                if reply is None:
                    reply = Reply(404, b"Not Found")
                if reply.stall_seconds and reply.stall_after is None:
                    server._stop.wait(reply.stall_seconds)
                    self.close_connection = True
                    return
                self.send_response(reply.status)
                for k, v in reply.headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(reply.body)))
                self.end_headers()
                if reply.pace:
                    size, pause = reply.pace
                    try:
                        for start in range(0, len(reply.body), size):
                            self.wfile.write(reply.body[start:start + size])
                            self.wfile.flush()
                            if server._stop.wait(pause):
                                break
                    except OSError:  # the client went away, as interrupted clients do
                        self.close_connection = True
                    return
                if reply.stall_after is None:
                    self.wfile.write(reply.body)
                    return
                self.wfile.write(reply.body[:reply.stall_after])
                self.wfile.flush()
                server._stop.wait(reply.stall_seconds)
                self.close_connection = True

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pki["cert"], pki["key"])
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return f"https://127.0.0.1:{self.port}{path}"

    def paths(self):
        return [e["path"] for e in self.log]

    def close(self):
        self._stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()



class ConnectProxy:
    """A minimal HTTP proxy that only tunnels CONNECT requests, logging each target."""

    def __init__(self):
        self.log = []
        proxy = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = self.request.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                method, target = head.split(b" ", 2)[:2]
                proxy.log.append(target.decode())
                if method != b"CONNECT":
                    self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                    return
                host, port = target.decode().rsplit(":", 1)
                with socket.create_connection((host, int(port))) as upstream:
                    self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    pair = [self.request, upstream]
                    while True:
                        ready, _, _ = select.select(pair, [], [], 30)
                        if not ready:
                            return
                        for s in ready:
                            data = s.recv(65536)
                            if not data:
                                return
                            (upstream if s is self.request else self.request).sendall(data)

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()
