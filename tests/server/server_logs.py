"""What the test server writes down for the tests to count: every request
line (the request log) and every connection (the connection log)."""

import threading


class LineLog:
    """Appends lines to a file, one writer at a time; a log without a file
    takes the lines and drops them."""

    def __init__(self, path=None):
        self.path = path
        self.lock = threading.Lock()

    def write(self, line):
        if self.path is None:
            return
        with self.lock, open(self.path, "a", encoding="iso-8859-1") as f:
            f.write(line + "\n")


class ConnectionLog(LineLog):
    """Numbers the connections of each listener from 1 and writes
      CONNECT <listener> <n> <protocol>       once the connection is set up
                                              (after the TLS handshake: "h2",
                                              "http/1.1", or "failed")
      CLOSE <listener> <n> requests=<r> peak=<p>
                                              when it ends: requests answered
                                              and the most in flight at once"""

    def __init__(self, path=None):
        super().__init__(path)
        self.counts = {}

    def connected(self, listener, protocol):
        """Logs a new connection; answers its number."""
        with self.lock:
            number = self.counts.get(listener, 0) + 1
            self.counts[listener] = number
        self.write("CONNECT %s %d %s" % (listener, number, protocol))
        return number

    def closed(self, listener, number, requests, peak):
        self.write("CLOSE %s %d requests=%d peak=%d" % (listener, number, requests, peak))


requests = LineLog()
connections = ConnectionLog()


def log_request(method, target):
    requests.write("%s %s" % (method, target))
