"""What a route sees of one request and its answer, whatever the protocol:
http1_listener.py and http2_listener.py each give one."""


class Exchange:
    """One request and its answer.

    method   "GET" or "HEAD"
    target   the request target as it arrived, one character per byte
             (ISO-8859-1), query included
    headers  the request headers: get(name, default=None) ignoring case, and
             items() in the order they arrived
    scheme   "http" or "https"
    """

    method = "GET"
    target = "/"
    headers = None
    scheme = "http"

    def respond(self, status, headers, body_regardless=False):
        """Sends the status and the headers, (name, value) pairs in order.
        "Connection: close" says the body ends with the connection over
        HTTP/1.1; HTTP/2 drops it and ends the stream instead.
        body_regardless: what write() sends goes out even where the answer
        has no body (a HEAD answer), as a hostile server does; over HTTP/2
        the headers then leave the stream open."""
        raise NotImplementedError

    def write(self, data):
        """Sends body bytes; raises ConnectionError once the peer is gone."""
        raise NotImplementedError

    def flush(self):
        """Lets out everything written so far."""
        raise NotImplementedError

    def break_off(self, how, stall_ms=10000, whole_connection=False):
        """Ends the answer early, after what was written: "close", "reset"
        (a TCP reset of the connection) or "stall" (nothing more for
        stall_ms, then "close"). Over HTTP/2 "close" resets only the stream
        unless whole_connection is set."""
        raise NotImplementedError

    def refuse(self, code):
        """Gives no answer at all: HTTP/2 resets the stream with the error
        code, HTTP/1.1 closes the connection."""
        raise NotImplementedError
