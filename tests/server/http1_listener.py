"""HTTP/1.1 listeners (plain and TLS) of the test server, one thread per
connection. A TLS listener that offers "h2" by ALPN hands the connections
that chose it to its HTTP/2 session maker instead."""

import fcntl
import socket
import ssl
import struct
import sys
import termios
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import route_table
import server_logs
from exchange import Exchange


class Http1Exchange(Exchange):
    """One request on an HTTP/1.1 connection."""

    def __init__(self, handler):
        self.handler = handler
        self.method = handler.command
        self.target = handler.path  # http.server decodes the request line as ISO-8859-1
        self.headers = handler.headers
        self.scheme = "https" if isinstance(handler.request, ssl.SSLSocket) else "http"
        self.chunked = False  # "Transfer-Encoding: chunked": each write is a chunk
        self.broken = False

    def respond(self, status, headers, body_regardless=False):
        # Over HTTP/1.1 the routes' own writes are all there is: a HEAD
        # answer's bytes go out as written.
        h = self.handler
        h.send_response(status)
        for name, value in headers:
            h.send_header(name, value)  # "Connection: close" also sets close_connection
            if name.lower() == "transfer-encoding" and value.lower() == "chunked":
                self.chunked = self.method != "HEAD"
        h.end_headers()

    def write(self, data):
        if not self.chunked:
            self.handler.wfile.write(data)
        elif len(data):
            self.handler.wfile.write(b"%x\r\n" % len(data) + bytes(data) + b"\r\n")

    def finish(self):
        """The route has answered whole: a chunked body gets its last chunk."""
        if self.chunked and not self.broken:
            self.handler.wfile.write(b"0\r\n\r\n")

    def flush(self):
        self.handler.wfile.flush()

    def break_off(self, how, stall_ms=10000, whole_connection=False):
        self.broken = True  # a chunked body ends without its last chunk
        if how == "stall":
            time.sleep(min(stall_ms, 60000) / 1000.0)
        elif how == "reset":
            # A reset throws away whatever the kernel has not sent yet, so
            # the bytes written so far are let out first: the cut falls where
            # the route says, not where a busy machine's scheduler left it.
            wait_until_sent(self.handler.connection)
            # SO_LINGER with a zero timeout makes close() send a reset.
            self.handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.handler.close_connection = True

    def refuse(self, code):
        self.handler.close_connection = True


def wait_until_sent(sock, limit_s=5.0):
    """Waits until the peer has acknowledged every byte written to sock,
    then gives its reader a moment to take them."""
    deadline = time.monotonic() + limit_s
    buf = bytearray(4)
    while time.monotonic() < deadline:
        fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, buf)
        if struct.unpack("i", buf)[0] == 0:
            break
        time.sleep(0.005)
    time.sleep(0.05)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velmora-testserver/1"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def setup(self):
        super().setup()
        # Head and body go out in separate writes; without this, Nagle's rule
        # and the client's delayed acknowledgement stall every kept-alive
        # connection for tens of milliseconds per response.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.requests_answered = 0
        protocol = "http/1.1"
        if isinstance(self.request, ssl.SSLSocket):
            # The handshake runs here, on the connection's own thread, so one
            # slow or failing client never holds up the accepting thread.
            try:
                self.request.do_handshake()
            except Exception:
                server_logs.connections.connected(self.server.name, "failed")
                raise
            protocol = self.request.selected_alpn_protocol() or "http/1.1"
        self.protocol = protocol
        self.connection_number = server_logs.connections.connected(self.server.name, protocol)

    def handle(self):
        peak = None
        try:
            if self.protocol == "h2":
                session = self.server.http2_session(self.request)
                try:
                    session.run()
                finally:
                    self.requests_answered, peak = session.requests, session.peak
                self.close_connection = True
            else:
                super().handle()
        finally:
            if peak is None:
                peak = min(self.requests_answered, 1)
            server_logs.connections.closed(self.server.name, self.connection_number,
                                           self.requests_answered, peak)

    def do_GET(self):
        server_logs.log_request(self.command, self.path)
        self.requests_answered += 1
        try:
            exchange = Http1Exchange(self)
            route_table.answer(exchange)
            exchange.finish()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_HEAD = do_GET


class Server(ThreadingHTTPServer):
    """One listener on 127.0.0.1, named in the connection log. With a TLS
    context; with http2_session (a TLS socket -> a session whose run() serves
    it and which counts its requests and their peak), the connections that
    chose "h2" by ALPN go to it."""

    daemon_threads = True
    allow_reuse_address = True
    # socketserver's backlog of 5 drops the connections of a client opening
    # hundreds at once, which then wait a second for their SYN to be repeated.
    request_queue_size = 128

    def __init__(self, name, context, http2_session=None):
        self.name = name
        self.context = context
        self.http2_session = http2_session
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.context is not None:
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        # Clients that reject a certificate or drop a connection are part of
        # the tests; only unexpected errors are worth a trace.
        err = sys.exc_info()[1]
        if isinstance(err, (ssl.SSLError, ConnectionError, socket.timeout, OSError)):
            return
        super().handle_error(request, client_address)
