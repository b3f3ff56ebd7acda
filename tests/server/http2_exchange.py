"""The routes' side of an HTTP/2 stream: the request as they read it and
the answer they give, queued on the stream for the session
(http2_listener.py) to send."""

import collections
import email.utils
import time

from h2.errors import ErrorCodes

from exchange import Exchange

SERVER_HEADER = b"velmora-testserver/1"
# Connection-specific fields have no place in HTTP/2 (RFC 9113, 8.2.2).
HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}


class StreamGone(ConnectionError):
    """The client reset the stream, or the connection ended."""


class RequestHeaders:
    """The request's fields as the routes ask for them: names in lower case
    as HTTP/2 carries them, :authority shown as "host" when no Host field
    came, and split Cookie fields joined again (RFC 9113, 8.2.3)."""

    def __init__(self, pairs):
        self.pairs = pairs

    def get(self, name, default=None):
        name = name.lower()
        values = [value for key, value in self.pairs if key == name]
        if not values:
            return default
        return "; ".join(values) if name == "cookie" else values[0]

    def items(self):
        return list(self.pairs)


class OutStream:
    """One answer on its way: what the route queued and the session has not
    yet handed to the protocol. Guarded by the session's condition."""

    def __init__(self, stream_id):
        self.id = stream_id
        self.commands = collections.deque()  # (kind, value), see Http2Session.pump_stream
        self.queued = 0  # body bytes among the commands
        self.gone = False


class Http2Exchange(Exchange):
    """One request on an HTTP/2 stream, for the routes. Over HTTP/2 a cut
    ("close", or "stall" once its pause is over) resets the stream with
    INTERNAL_ERROR, or closes the connection when whole_connection is set;
    "reset" resets the TCP connection; refuse() resets the stream with the
    code given."""

    scheme = "https"

    def __init__(self, session, stream, method, target, headers):
        self.session = session
        self.stream = stream
        self.method = method
        self.target = target
        self.headers = headers
        self.ended = False  # the stream's last frame is queued

    def post(self, kind, value=None, size=0):
        self.session.post(self.stream, kind, value, size)

    def respond(self, status, headers, body_regardless=False):
        fields = [(b":status", b"%d" % status), (b"server", SERVER_HEADER),
                  (b"date", email.utils.formatdate(usegmt=True).encode("ascii"))]
        for name, value in headers:
            if name.lower() not in HOP_BY_HOP:
                fields.append((name.lower().encode("ascii"), value.encode("iso-8859-1", "replace")))
        # A HEAD answer, 204 and 304 are whole once their headers are out.
        end = (self.method == "HEAD" or status in (204, 304)) and not body_regardless
        self.post("headers", (fields, end))
        self.ended = end

    def write(self, data):
        if self.ended or not len(data):
            return
        data = memoryview(data)
        self.post("data", data, len(data))

    def flush(self):
        pass  # the session sends queued data as soon as the window lets it

    def break_off(self, how, stall_ms=10000, whole_connection=False):
        if self.ended:
            return
        if how == "stall":
            time.sleep(min(stall_ms, 60000) / 1000.0)
        if how == "reset":
            self.post("drop", "reset")
        elif whole_connection:
            self.post("drop", "close")
        else:
            # A client that reads the reset together with the last data may
            # drop that data: the cut falls where the route says only when
            # the data is taken first.
            self.post("settle")
            self.post("reset", ErrorCodes.INTERNAL_ERROR)
        self.ended = True

    def refuse(self, code):
        if not self.ended:
            self.post("reset", code)
            self.ended = True

    def finish(self):
        if not self.ended:
            self.post("end")
            self.ended = True
