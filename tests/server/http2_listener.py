"""HTTP/2 over TLS for the test server (hyper-h2, Debian's python3-h2).

One thread per connection (the Http2Session) owns the socket and the
protocol state: it reads frames, sends what flow control allows and writes
the TLS bytes, never blocking on anything but select(). Every request is
answered by the shared routes (route_table.py) on a thread of its own
(worker_pool.py), through an Http2Exchange (http2_exchange.py) that queues
the answer's headers, body and end on the stream; the session takes from those queues in turn, so a 1 GiB body and
a hundred HEAD answers share the connection, and a route that runs ahead of
the client's window waits instead of filling memory.
"""

import select
import socket
import ssl
import struct
import threading
import time
import traceback
from dataclasses import dataclass
from urllib.parse import parse_qs

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings
from h2.errors import ErrorCodes
from hyperframe.frame import GoAwayFrame

import route_table
import server_logs
from http1_listener import wait_until_sent
from http2_exchange import Http2Exchange, OutStream, RequestHeaders, StreamGone
from worker_pool import WORKERS

# A DATA frame's head: 24-bit length, type 0, no flags, stream id (RFC 9113, 4.1).
DATA_FRAME_HEADER = struct.Struct(">BHBBI")

# The stream limit a listener announces unless told otherwise: above any
# client's wish to run requests in parallel, so a listing's size queries
# all fit on one connection.
DEFAULT_MAX_STREAMS = 1000


@dataclass(frozen=True)
class Http2Options:
    """What one HTTP/2 listener does to every connection.
      max_streams   SETTINGS_MAX_CONCURRENT_STREAMS announced; a request
                    beyond it (sent before the client saw the SETTINGS) gets
                    RST_STREAM REFUSED_STREAM and is neither logged nor counted
      goaway_after  after the request of this number (counted per connection
                    from 1) arrives, GOAWAY names its stream as the last one;
                    that stream and the earlier ones are answered, later ones
                    are not, and the connection closes once they are done
                    (0: never)
      rst_streams   request numbers answered with RST_STREAM at once
      rst_code      the error code of those resets"""

    max_streams: int = DEFAULT_MAX_STREAMS
    goaway_after: int = 0
    rst_streams: tuple = ()
    rst_code: int = ErrorCodes.INTERNAL_ERROR

    @classmethod
    def from_query(cls, query):
        """The options of "max_streams=1&goaway_after=2&rst_streams=1,3&rst_code=7"
        (any of them); raises ValueError on anything else."""
        try:
            fields = parse_qs(query, strict_parsing=bool(query))
        except ValueError:
            raise ValueError("options are name=value pairs joined by &") from None
        unknown = set(fields) - {"max_streams", "goaway_after", "rst_streams", "rst_code"}
        if unknown:
            raise ValueError("unknown option " + ", ".join(sorted(unknown)))

        def number(text, low):
            if not text.isdigit() or int(text) < low:
                raise ValueError("not a number of at least %d: %r" % (low, text))
            return int(text)

        one = {name: values[-1] for name, values in fields.items()}
        return cls(
            max_streams=number(one.get("max_streams", str(DEFAULT_MAX_STREAMS)), 1),
            goaway_after=number(one.get("goaway_after", "0"), 0),
            rst_streams=tuple(sorted({number(n, 1) for n in one["rst_streams"].split(",")}))
            if "rst_streams" in one else (),
            rst_code=number(one.get("rst_code", str(int(ErrorCodes.INTERNAL_ERROR))), 0),
        )


def tls_context(certificate, key):
    """A server context that offers HTTP/2 and HTTP/1.1 by ALPN."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2  # RFC 9113, 9.2
    ctx.load_cert_chain(certificate, key)
    ctx.set_alpn_protocols(["h2", "http/1.1"])
    return ctx


class Http2Session:
    """Serves one HTTP/2 connection on a TLS socket whose handshake chose "h2".
    Counts its requests and the most answers in progress at once (peak)."""

    OUTPUT_HIGH_WATER = 1 << 20  # bytes made ready before the socket takes more
    SEND_CHUNK = 256 << 10  # bytes per TLS write
    QUEUE_LIMIT = 4 << 20  # body bytes a route may queue ahead of the window
    QUANTUM = 64 << 10  # bytes one stream sends before the next one's turn
    CLOSE_WAIT_S = 5.0  # after GOAWAY: how long the client gets to close first

    def __init__(self, sock, options):
        self.sock = sock
        self.options = options
        self.requests = 0
        self.peak = 0
        self.cond = threading.Condition()
        self.waiting = 0  # routes waiting for their queue to shrink
        self.streams = {}  # stream id -> OutStream, answers in progress
        self.wake_r, self.wake_w = socket.socketpair()
        self.wake_r.setblocking(False)
        self.wake_pending = False
        self.out = bytearray()  # protocol bytes not yet given to TLS
        self.sending = b""  # a TLS write to be retried as it stands
        self.goaway_last = None  # last stream id our GOAWAY let through
        self.ending = None  # "close" or "reset": a route ends the connection
        self.broken = False  # a protocol error: only the GOAWAY is left to send
        self.peer_done = False  # the client sent GOAWAY
        self.close_deadline = None
        self.conn = None

    # --- the connection thread ------------------------------------------------
    def run(self):
        config = h2.config.H2Configuration(client_side=False, header_encoding=None)
        self.conn = h2.connection.H2Connection(config)
        self.conn.local_settings = self.settings(self.options.max_streams)
        self.conn.initiate_connection()
        # A client may open streams before our SETTINGS reach it. h2 would end
        # the whole connection for one over the limit; those get
        # REFUSED_STREAM instead (RFC 9113, 5.1.2), from on_request, and h2
        # itself is told of no limit once the announced one is out.
        self.conn.local_settings = self.settings(2**31 - 1)
        self.sock.setblocking(False)
        try:
            self.loop()
        except (OSError, ssl.SSLError):
            pass  # the client went away
        finally:
            with self.cond:
                for stream in self.streams.values():
                    stream.gone = True
                self.streams.clear()
                self.cond.notify_all()
            self.wake_r.close()
            self.wake_w.close()

    def settings(self, max_streams):
        return h2.settings.Settings(client=False, initial_values={
            h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: max_streams,
            h2.settings.SettingCodes.MAX_HEADER_LIST_SIZE: self.conn.DEFAULT_MAX_HEADER_LIST_SIZE,
        })

    def loop(self):
        while True:
            self.pump()
            if self.finished():
                return
            waiting_for_output = bool(self.sending or self.out)
            timeout = None
            if self.close_deadline is not None:
                timeout = max(0.0, self.close_deadline - time.monotonic())
            readable, writable, _ = select.select([self.sock, self.wake_r],
                                                  [self.sock] if waiting_for_output else [], [], timeout)
            if self.wake_r in readable:
                self.wake_r.recv(4096)  # the wake-up flag is cleared where the queues are taken
            if self.sock in readable and not self.read():
                return
            if writable:
                self.write()

    def read(self):
        """Takes what the client sent; answers False at its end."""
        while not self.broken:
            try:
                data = self.sock.recv(65536)
            except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                return True
            if not data:
                return False
            try:
                events = self.conn.receive_data(data)
            except h2.exceptions.ProtocolError:
                self.broken = True  # h2 has queued its GOAWAY
                return True
            for event in events:
                self.on_event(event)
        return True

    def write(self):
        while True:
            if not self.sending:
                if not self.out:
                    return
                self.sending = bytes(self.out[:self.SEND_CHUNK])
                del self.out[:self.SEND_CHUNK]
            try:
                sent = self.sock.send(self.sending)
            except (ssl.SSLWantWriteError, ssl.SSLWantReadError):
                return
            self.sending = self.sending[sent:]

    def flush_output(self, limit_s=5.0):
        """Writes all output now, waiting for the socket as needed."""
        deadline = time.monotonic() + limit_s
        while (self.sending or self.out) and time.monotonic() < deadline:
            select.select([], [self.sock], [], max(0.0, deadline - time.monotonic()))
            self.write()

    def finished(self):
        """Whether the connection ends now (with what ending it takes)."""
        if self.sending or self.out:
            return False
        if self.ending == "reset":
            wait_until_sent(self.sock)
            # SO_LINGER with a zero timeout makes close() send a reset.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.close()  # now, before anything could shut the sending side down with a FIN
            return True
        if self.ending == "close" or self.broken:
            return True
        if (self.goaway_last is not None or self.peer_done) and not self.streams:
            if self.close_deadline is None:
                self.close_deadline = time.monotonic() + self.CLOSE_WAIT_S
            return time.monotonic() >= self.close_deadline
        return False

    def on_event(self, event):
        if isinstance(event, h2.events.RequestReceived):
            self.on_request(event.stream_id, event.headers)
        elif isinstance(event, h2.events.DataReceived):
            self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamReset):
            self.forget(event.stream_id)
        elif isinstance(event, h2.events.ConnectionTerminated):
            self.peer_done = True

    def on_request(self, stream_id, headers):
        if self.goaway_last is not None and stream_id > self.goaway_last:
            return  # not processed, as our GOAWAY told: the client sends it again elsewhere
        pseudo = {}
        fields = []
        for name, value in headers:
            name = name.decode("iso-8859-1")
            value = value.decode("iso-8859-1")
            if name.startswith(":"):
                pseudo[name] = value
            else:
                fields.append((name, value))
        if ":authority" in pseudo and not any(name == "host" for name, _ in fields):
            fields.insert(0, ("host", pseudo[":authority"]))
        method = pseudo.get(":method", "")
        target = pseudo.get(":path", "")
        if len(self.streams) >= self.options.max_streams:
            # Not processed: neither logged nor counted; the client sends it again.
            self.conn.reset_stream(stream_id, ErrorCodes.REFUSED_STREAM)
            return
        self.requests += 1
        number = self.requests
        if self.options.goaway_after and number == self.options.goaway_after:
            self.goaway_last = stream_id
            self.out += self.conn.data_to_send()  # frames keep their order
            self.out += GoAwayFrame(stream_id=0, last_stream_id=stream_id,
                                    error_code=ErrorCodes.NO_ERROR).serialize()
        if method not in ("GET", "HEAD"):
            # As http.server does: 501, and no line in the request log.
            self.conn.send_headers(stream_id, [(b":status", b"501"), (b"content-length", b"0")],
                                   end_stream=True)
            return
        server_logs.log_request(method, target)
        if number in self.options.rst_streams:
            self.conn.reset_stream(stream_id, self.options.rst_code)
            return
        stream = OutStream(stream_id)
        with self.cond:
            self.streams[stream_id] = stream
            self.peak = max(self.peak, len(self.streams))
        WORKERS.run(answer, Http2Exchange(self, stream, method, target, RequestHeaders(fields)))

    def forget(self, stream_id):
        with self.cond:
            stream = self.streams.pop(stream_id, None)
            if stream is not None:
                stream.gone = True
                stream.commands.clear()
                stream.queued = 0
                self.cond.notify_all()

    def pump(self):
        """Hands queued answers to the protocol, stream by stream, as far as
        flow control and the output high-water mark allow."""
        with self.cond:
            # Whatever a route posts from here on wakes the loop again.
            self.wake_pending = False
            moved = False
            progress = True
            while progress and not self.ending and len(self.out) < self.OUTPUT_HIGH_WATER:
                progress = False
                for stream in list(self.streams.values()):
                    if stream.commands and self.pump_stream(stream):
                        progress = moved = True
                        self.out += self.conn.data_to_send()
            if moved and self.waiting:
                self.cond.notify_all()
        self.out += self.conn.data_to_send()

    def pump_stream(self, stream):
        """Sends up to QUANTUM bytes of one stream's commands:
          ("headers", (fields, end_stream)), ("data", memoryview), ("end", None),
          ("reset", error code), ("settle", None): everything so far is
          written and acknowledged, ("drop", "close" | "reset") the connection.
        Answers whether anything moved."""
        budget = self.QUANTUM
        moved = False
        sid = stream.id
        try:
            while stream.commands and budget > 0:
                kind, value = stream.commands[0]
                if kind == "data":
                    size = min(len(value), budget, self.conn.local_flow_control_window(sid))
                    if size <= 0:
                        break  # the client's window is full: its WINDOW_UPDATE wakes us
                    self.send_data_frames(sid, value[:size])
                    stream.queued -= size
                    budget -= size
                    if size == len(value):
                        stream.commands.popleft()
                    else:
                        stream.commands[0] = (kind, value[size:])
                else:
                    stream.commands.popleft()
                    if kind == "headers":
                        self.conn.send_headers(sid, value[0], end_stream=value[1])
                        if value[1]:
                            self.streams.pop(sid, None)
                    elif kind == "end":
                        self.conn.end_stream(sid)
                        self.streams.pop(sid, None)
                    elif kind == "reset":
                        self.conn.reset_stream(sid, value)
                        self.streams.pop(sid, None)
                    elif kind == "settle":
                        self.out += self.conn.data_to_send()
                        self.flush_output()
                        wait_until_sent(self.sock)
                    elif kind == "drop":
                        self.ending = value
                        return True
                moved = True
        except h2.exceptions.ProtocolError:
            # An answer the protocol refuses (say a 1xx status as the last
            # one), or a stream that closed meanwhile: the stream ends here.
            try:
                self.conn.reset_stream(sid, ErrorCodes.INTERNAL_ERROR)
            except h2.exceptions.ProtocolError:
                pass
            stream.gone = True
            stream.commands.clear()
            self.streams.pop(sid, None)
            moved = True
        return moved

    def send_data_frames(self, stream_id, data):
        """DATA frames for data, which the windows allow, made here: h2's
        send_data takes tens of microseconds a frame, and a 1 GiB body is
        65,536 frames of 16 KiB. h2's windows are charged as its send_data
        would; its stream state does not change on DATA without END_STREAM."""
        self.out += self.conn.data_to_send()  # frames keep their order
        limit = self.conn.max_outbound_frame_size
        for start in range(0, len(data), limit):
            chunk = data[start:start + limit]
            self.out += DATA_FRAME_HEADER.pack(len(chunk) >> 16, len(chunk) & 0xFFFF, 0, 0, stream_id)
            self.out += chunk
        self.conn.outbound_flow_control_window -= len(data)
        self.conn.streams[stream_id].outbound_flow_control_window -= len(data)

    # --- the routes' threads --------------------------------------------------
    def post(self, stream, kind, value, size):
        """Queues one command of a stream's answer; waits while the stream
        has QUEUE_LIMIT body bytes queued."""
        with self.cond:
            while stream.queued > self.QUEUE_LIMIT and not stream.gone:
                self.waiting += 1
                self.cond.wait()
                self.waiting -= 1
            if stream.gone:
                raise StreamGone()
            stream.commands.append((kind, value))
            stream.queued += size
            wake = not self.wake_pending
            self.wake_pending = True
        if wake:
            try:
                self.wake_w.send(b"\0")
            except OSError:
                pass  # the session ended meanwhile


def answer(exchange):
    """Runs the routes for one stream (on its own thread)."""
    try:
        route_table.answer(exchange)
        exchange.finish()
    except ConnectionError:
        pass  # the client reset the stream or the connection ended
    except Exception:
        traceback.print_exc()
        try:
            exchange.refuse(ErrorCodes.INTERNAL_ERROR)
        except ConnectionError:
            pass

