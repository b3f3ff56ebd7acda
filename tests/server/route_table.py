"""The test server's routes (see testserver.py's description), written once
against an Exchange (exchange.py), so HTTP/1.1 and HTTP/2 answer alike."""

import gzip
import os
import random
import re
import threading
import time
from urllib.parse import parse_qs, unquote, unquote_to_bytes

from route_content import (ANSWER_DATE, ANSWERS, FLIP_FILE, FLIP_PAGE, BLOCK, BLOCK_SIZE, BYTES_PAGE, FILLER_LINKS, GZIP_FILE, GZIP_PAGE, PAGE,
                           autoindex_bench_rows, autoindex_page, dirtree_extra_links, plain_links_page,
                           dirtree_file, dirtree_file_size, dirtree_rows, DIRMIXED_ROWS, widetree_rows,
                           links_page, long_links_page, sized_date, sizes_page, version_content)

REDIRECT_CODES = {300, 301, 302, 303, 307, 308}



# The tiny links' pattern: a thousand different links, about 18 bytes each,
# repeated to fill any size; and their gzip forms by size, packed once.
TINY_LINKS_BLOCK = b"".join(b"<a href=x%03d.htm>" % i for i in range(1000)) * 64
TINY_PACKED = {}

class KeyCounter:
    """A number per fault key (thread-safe): GETs seen, bytes sent."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def next(self, key):
        return self.add(key, 1) - 1

    def add(self, key, amount):
        with self.lock:
            count = self.counts.get(key, 0) + amount
            self.counts[key] = count
            return count

    def get(self, key):
        with self.lock:
            return self.counts.get(key, 0)


class Gates:
    """Named gates (thread-safe): routes wait at a gate until a test opens it."""

    LIMIT_S = 60.0

    def __init__(self):
        self.changed = threading.Condition()
        self.opened = {}
        self.arrived = {}

    def arrive(self, key):
        with self.changed:
            self.arrived[key] = self.arrived.get(key, 0) + 1

    def open(self, key):
        """Opens `key` once more; answers how many requests arrived there."""
        with self.changed:
            self.opened[key] = self.opened.get(key, 0) + 1
            self.changed.notify_all()
            return self.arrived.get(key, 0)

    def wait(self, key, times, limit_s=LIMIT_S):
        """True once `key` has been opened `times` times; False after limit_s."""
        with self.changed:
            return self.changed.wait_for(lambda: self.opened.get(key, 0) >= times, timeout=limit_s)


class AnswerEnds:
    """Where the answers of /big-head/, /overrun/ and /drip/ stand, by key
    (thread-safe): "running", "held" (at its gate), "gone" (the client
    reset the stream or closed the connection), "whole" (every byte went
    out), "released" or "timed-out" (its gate opened, or not in time); with
    the body bytes sent."""

    def __init__(self):
        self.changed = threading.Condition()
        self.ends = {}

    def set(self, key, how, sent):
        with self.changed:
            self.ends[key] = (how, sent)
            self.changed.notify_all()

    def wait_end(self, key, limit_s):
        """Where the answer stands, "<how> <bytes>", once it is no longer
        running (or as it stands after limit_s)."""
        with self.changed:
            self.changed.wait_for(lambda: self.ends.get(key, ("running", 0))[0] != "running", timeout=limit_s)
            how, sent = self.ends.get(key, ("unknown", 0))
            return "%s %d" % (how, sent)


GATES = Gates()
ANSWER_ENDS = AnswerEnds()
FAULT_TRIES = KeyCounter()
FAULT_SENT = KeyCounter()
FLIP_TRIES = KeyCounter()

# Set by the server: the folder of /site/, and the maker of HTTP/2 listeners
# on demand (query string -> port, raises ValueError on bad options).
site_dir = None
http2_listener_factory = None


def answer(exchange):
    """Answers one request."""
    Route(exchange).dispatch()


class Route:
    """One request's answer."""

    def __init__(self, exchange):
        self.x = exchange
        self.head = exchange.method == "HEAD"

    def send(self, status, body=b"", headers=(), content_type="text/plain"):
        fields = []
        if content_type:
            fields.append(("Content-Type", content_type))
        fields.extend(headers)
        if status not in (204, 304):
            fields.append(("Content-Length", str(len(body))))
        self.x.respond(status, fields)
        if not self.head and status not in (204, 304):
            self.x.write(body)

    # --- dispatch -----------------------------------------------------------
    def dispatch(self):
        target = self.x.target
        path, _, query = target.partition("?")
        m = None

        def match(pattern):
            nonlocal m
            m = re.fullmatch(pattern, path)
            return m is not None

        if path == "/page":
            self.send(200, PAGE, content_type="text/html")
        elif match(r"/status/(\d{3})"):
            code = int(m.group(1))
            self.send(code, b"status %d" % code)
        elif match(r"/redirect(-abs)?/(\d{3})/(\d+)"):
            self.redirect_chain(bool(m.group(1)), int(m.group(2)), int(m.group(3)))
        elif match(r"/redirect-long/(\d+)"):
            self.send(302, b"", headers=[("Location", "/echo-path/" + "p" * int(m.group(1)) + ".htm")])
        elif path == "/redirect-to" and query.startswith("url="):
            self.send(302, b"", headers=[("Location", query[4:])])
        elif path == "/gzip/page.html":
            self.send(200, gzip.compress(GZIP_PAGE), content_type="text/html",
                      headers=[("Content-Encoding", "gzip")])
        elif path == "/gzip/file.bin":
            self.send(200, gzip.compress(GZIP_FILE), content_type="application/octet-stream",
                      headers=[("Content-Encoding", "gzip")])
        elif path == "/gzip/corrupt.html":
            body = gzip.compress(GZIP_PAGE)
            body = body[:10] + bytes(b ^ 0x5A for b in body[10:30]) + body[30:]
            self.send(200, body, content_type="text/html", headers=[("Content-Encoding", "gzip")])
        elif path == "/cookie/set" and "=" in query:
            self.send(200, b"cookie set", headers=[("Set-Cookie", query + "; Path=/")])
        elif path == "/cookie/echo":
            self.send(200, (self.x.headers.get("Cookie") or "").encode("iso-8859-1"))
        elif match(r"/length/(\d+)"):
            self.fixed_length(int(m.group(1)))
        elif path == "/no-length":
            self.x.respond(200, [("Content-Type", "text/plain"), ("Connection", "close")])
            if not self.head:
                self.x.write(b"no length given")
        elif match(r"/cut/(\d+)/(\d+)"):
            self.x.respond(200, [("Content-Type", "application/octet-stream"),
                                 ("Content-Length", m.group(1))])
            if not self.head:
                self.x.write(b"c" * int(m.group(2)))
                self.x.flush()
            self.x.break_off("close")
        elif path == "/bytes-page.html":
            self.send(200, BYTES_PAGE, content_type="text/html")
        elif path.startswith("/echo-path/"):
            self.send(200, target.encode("iso-8859-1"), content_type="text/html")
        elif match(r"/answer/([^/]+)/.*") and m.group(1) in ANSWERS:
            content_type, disposition, body = ANSWERS[m.group(1)]
            headers = [("Last-Modified", ANSWER_DATE)]
            if disposition:
                headers.append(("Content-Disposition", disposition))
            self.send(200, body, content_type=content_type, headers=headers)
        elif match(r"/flip/([^/]+)/.*"):
            # A named file at the first GET of its key, a page ever after.
            if self.x.method == "GET" and FLIP_TRIES.next(m.group(1)) == 0:
                self.send(200, FLIP_FILE, content_type="application/zip",
                          headers=[("Content-Disposition", 'attachment; filename="flipped.zip"')])
            else:
                self.send(200, FLIP_PAGE, content_type="text/html")
        elif path.startswith("/utf8-only/"):
            self.utf8_only(path, target)
        elif match(r"/bytes/(\d+)"):
            self.stream_bytes(int(m.group(1)), sized=query != "unsized")
        elif path == "/echo-headers":
            lines = "".join("%s: %s\r\n" % (k, v) for k, v in self.x.headers.items())
            self.send(200, lines.encode("iso-8859-1", "replace"))
        elif match(r"/sized/(\d+)/([^/]*)/[^/]*"):
            self.sized_file(int(m.group(1)), parse_qs(m.group(2)))
        elif match(r"/sizes/(\d+)/([^/]*)/([^/]*)\.htm"):
            self.send(200, sizes_page(int(m.group(1)), m.group(2), m.group(3)), content_type="text/html")
        elif match(r"/long-links/(\d+)/(\d+)\.htm"):
            self.send(200, long_links_page(int(m.group(1)), int(m.group(2))), content_type="text/html")
        elif match(r"/links/(\d+)\.htm"):
            self.send(200, links_page(int(m.group(1))), content_type="text/html")
        elif match(r"/fault/(\d+)(?:/([^/]*)/[^/]*)?"):
            options = {k: v[0] for k, v in parse_qs(m.group(2) or query).items()}
            key = options.get("key", target)
            tries = FAULT_TRIES.next(key) if self.x.method == "GET" else 0
            cuts = int(options.get("cuts", "1"))
            self.fault_file(int(m.group(1)), options, tries, "cut" in options and tries < cuts)
        elif match(r"/random/(\d+)(?:/([^/]*)/[^/]*)?"):
            options = {k: v[0] for k, v in parse_qs(m.group(2) or query).items()}
            self.random_fault_file(int(m.group(1)), options)
        elif path.startswith("/fault-sent/"):
            self.send(200, b"%d" % FAULT_SENT.get(unquote(path[len("/fault-sent/"):])))
        elif match(r"/filler/(\d+)\.htm"):
            self.filler_page(int(m.group(1)))
        elif match(r"/tiny/(\d+)\.htm"):
            self.tiny_links_page(int(m.group(1)), "gzip" in query.split("&"))
        elif match(r"/dirtree/[^/]+/((?:sub\d+/)*)(file(\d+)\.dat)?"):
            self.dirtree(path, m.group(1).count("/"), m.group(3))
        elif match(r"/autoindex(-plain)?/(\d+)/"):
            rows = autoindex_bench_rows(int(m.group(2)))
            self.send(200, plain_links_page(path, rows) if m.group(1) else autoindex_page(path, rows), content_type="text/html")
        elif match(r"/widetree/[^/]+/((?:w\d\d/)*)(f\.txt)?"):
            if m.group(2):
                self.send(200, b"wide", content_type="text/plain")
            else:
                self.send(200, autoindex_page(path, widetree_rows()), content_type="text/html")
        elif match(r"/dirmixed/([^/]+)/(.*)"):
            self.dirmixed(m.group(1), m.group(2))
        elif path == "/one-link" and query.startswith("href="):
            self.send(200, b'<html><body><a href="%s">the link</a></body></html>\n' % query[5:].encode("iso-8859-1"),
                      content_type="text/html")
        elif match(r"/dirloop/[^/]+/((?:a/)*)(f\.txt)?"):
            if m.group(2):
                self.send(200, b"loop", content_type="text/plain")
            else:
                self.send(200, autoindex_page(path, [("a/", None), ("f.txt", 4)]), content_type="text/html")
        elif path == "/site" or path.startswith("/site/"):
            self.site_file(path[len("/site"):])
        elif match(r"/as/([^/]+)(/.*)"):
            self.site_file(m.group(2), content_type=unquote(m.group(1), encoding="iso-8859-1"))
        elif match(r"/gate/([^/]+)/(\d+)/(\d+)"):
            self.gated_pieces(m.group(1), int(m.group(2)), int(m.group(3)))
        elif match(r"/held/([^/]+)"):
            GATES.arrive(m.group(1))
            GATES.wait(m.group(1), 1, limit_s=20.0)
            self.send(200, b"held")
        elif match(r"/slow-page/([^/]+)(/.*)"):
            self.slow_page(m.group(1), m.group(2))
        elif match(r"/gate-open/([^/]+)"):
            self.send(200, b"%d" % GATES.open(m.group(1)), content_type="text/html")
        elif match(r"/rst/(\d+)/.*"):
            code = int(m.group(1))
            if code > 0xFFFFFFFF:  # an HTTP/2 error code has 32 bits
                self.send(400, b"error code too large")
            else:
                self.x.refuse(code)
        elif match(r"/big-head/(\d+)/([^/]+)"):
            self.big_head(int(m.group(1)), m.group(2))
        elif match(r"/overrun/(\d+)/([^/]+)"):
            self.overrun(int(m.group(1)), m.group(2))
        elif match(r"/drip/([^/]+)/(\d+),(\d+)"):
            self.drip(m.group(1), int(m.group(2)), int(m.group(3)))
        elif match(r"/answer-end/([^/]+)"):
            self.send(200, ANSWER_ENDS.wait_end(m.group(1), 20.0).encode("ascii"))
        elif path == "/h2-listener":
            self.http2_listener(query)
        else:
            self.send(404, b"not found")

    # --- routes -------------------------------------------------------------
    def utf8_only(self, path, target):
        """A server that knows only the browsers' form: a path of UTF-8."""
        try:
            unquote_to_bytes(path).decode("utf-8")
        except UnicodeDecodeError:
            self.send(404, b"not found: the path is not UTF-8")
            return
        self.send(200, target.encode("iso-8859-1"))

    def redirect_chain(self, absolute, code, n):
        if code not in REDIRECT_CODES:
            self.send(400, b"not a redirect code")
        elif n == 0:
            self.send(200, b"redirect chain done", content_type="text/html")
        else:
            if absolute:
                host = self.x.headers.get("Host", "127.0.0.1")
                location = "%s://%s/redirect-abs/%d/%d" % (self.x.scheme, host, code, n - 1)
            else:
                location = str(n - 1)
            self.send(code, b"redirecting", headers=[("Location", location)])

    def sized_file(self, n, options):
        delay = int(options.get("delay", ["0"])[0])
        if delay:
            time.sleep(delay / 1000.0)
        gate = options.get("gate", [None])[0]
        if gate:
            GATES.arrive(gate)
            GATES.wait(gate, 1)
        refused = options.get("head")
        if refused and self.head:
            self.send(int(refused[0]), b"", headers=[("Allow", "GET")])
            return
        headers = [] if options.get("date") == ["none"] else [("Last-Modified", sized_date(n))]
        self.send(200, b"x" * n, content_type="application/zip", headers=headers)

    def dirtree(self, path, level, file_number):
        if file_number is None:
            body = autoindex_page(path, dirtree_rows(level))
            self.send(200, body[:-len(b"</body>\r\n</html>\r\n")] + dirtree_extra_links() + b"</body></html>\r\n",
                      content_type="text/html")
        elif level <= 3 and int(file_number) < 3:
            self.send(200, dirtree_file(path, dirtree_file_size(level, int(file_number))),
                      content_type="application/octet-stream")
        else:
            self.send(404, b"not found")

    def dirmixed(self, key, rest):
        """A listing whose folders cannot all be listed (see the server's
        description)."""
        top = "/dirmixed/%s/" % key
        if rest == "":
            self.send(200, autoindex_page(top, DIRMIXED_ROWS), content_type="text/html")
        elif rest == "top.txt":
            self.send(200, b"top", content_type="text/plain")
        elif rest == "ok/":
            self.send(200, autoindex_page(top + rest, [("x.txt", 1)]), content_type="text/html")
        elif rest == "ok/x.txt":
            self.send(200, b"x", content_type="text/plain")
        elif rest == "gone/":
            self.send(404, b"not found")
        elif rest == "broken/":
            self.send(500, b"broken")
        elif rest == "file/":
            self.send(200, b"PK\x03\x04 a zip where a folder was", content_type="application/zip")
        elif rest == "away/":
            host = (self.x.headers.get("Host") or "127.0.0.1").rsplit(":", 1)
            port = host[1] if len(host) == 2 else "80"
            self.send(302, b"", headers=[("Location", "%s://localhost:%s/elsewhere/%s/" % (self.x.scheme, port, key))])
        elif rest == "up/":
            self.send(301, b"", headers=[("Location", "/elsewhere/%s/" % key)])
        else:
            self.send(404, b"not found")

    def fixed_length(self, n):
        if self.head:
            self.x.respond(200, [("Content-Type", "application/octet-stream"), ("Content-Length", str(n))])
        elif n <= 16 << 20:
            self.send(200, b"x" * n, content_type="application/octet-stream")
        else:
            self.send(400, b"GET only up to 16 MiB here; use /bytes/<n>")

    def stream_bytes(self, n, sized=True):
        fields = [("Content-Type", "application/octet-stream")]
        fields.append(("Content-Length", str(n)) if sized else ("Connection", "close"))
        self.x.respond(200, fields)
        if self.head:
            return
        view = memoryview(BLOCK)
        left = n
        while left > 0:
            step = min(left, BLOCK_SIZE)
            self.x.write(view[:step])
            left -= step

    def fault_file(self, n, options, try_number, cut_now):
        """One answer of a fault file; see the server's description."""
        etag_mode = options.get("etag", "fixed")
        version = try_number if etag_mode == "change" else 0
        validators = []
        if etag_mode in ("fixed", "change"):
            validators.append(("ETag", '"v%d-%d"' % (version, n)))
        elif etag_mode == "weak":
            validators.append(("ETag", 'W/"v0-%d"' % n))
        if etag_mode != "none":
            validators.append(("Last-Modified", "Mon, 0%d Jan 2024 00:00:00 GMT" % (1 + version % 9)))

        start = 0
        ranged = re.fullmatch(r"bytes=(\d+)-", self.x.headers.get("Range") or "")
        if_range = self.x.headers.get("If-Range")
        honoured = (ranged and options.get("range") != "ignore"
                    and (if_range is None or if_range in [value for _, value in validators]))
        if honoured and int(ranged.group(1)) >= n:
            # Nothing past the end: the file is no longer than that.
            self.x.respond(416, [("Content-Range", "bytes */%d" % n), ("Content-Length", "0")] + validators)
            return
        if honoured:
            start = int(ranged.group(1))
        fields = [("Content-Type", options.get("type", "application/octet-stream"))]
        if "name" in options:
            fields.append(("Content-Disposition", 'attachment; filename="%s"' % options["name"]))
        if options.get("length") == "none":
            fields.append(("Connection", "close"))
        elif options.get("length") == "chunked":
            fields.append(("Transfer-Encoding", "chunked"))
        else:
            fields.append(("Content-Length", str(n - start)))
        if start:
            # "rangetotal" claims another complete length in the parts it sends.
            total = int(options.get("rangetotal", n))
            fields.append(("Content-Range", "bytes %d-%d/%d" % (start, n - 1, total)))
        fields.extend(validators)
        self.x.respond(206 if start else 200, fields)
        if self.head:
            return

        key = options.get("key", "")
        cut = None
        if cut_now:
            # "cutpart" cuts at a fraction of this answer's body, "cut" after a count.
            cut = int(float(options["cutpart"]) * (n - start)) if "cutpart" in options else int(options["cut"])
        drip = options.get("drip")
        chunk, pause = (int(x) for x in drip.split(",")) if drip else (256 * 1024, 0)
        gate = options.get("gate")
        gate_at = int(options.get("gateat", n // 2))
        pos = start
        while pos < n:
            if gate and pos >= gate_at:
                # Held here until the test opens the gate (at most 20 s).
                self.x.flush()
                GATES.arrive(gate)
                GATES.wait(gate, 1, limit_s=20.0)
                gate = None
            step = min(chunk, n - pos)
            if gate:
                step = min(step, max(1, gate_at - pos))
            if cut is not None and pos - start + step >= cut:
                step = max(0, cut - (pos - start))
                self.x.write(version_content(pos, step, version))
                FAULT_SENT.add(key, step)
                self.x.flush()
                self.x.break_off(options.get("how", "close"), int(options.get("stall", "10000")),
                                 whole_connection=options.get("scope") == "connection")
                return
            self.x.write(version_content(pos, step, version))
            FAULT_SENT.add(key, step)
            pos += step
            if pause:
                self.x.flush()
                time.sleep(pause / 1000.0)

    def random_fault_file(self, n, options):
        key = options.get("key", self.x.target)
        try_number = FAULT_TRIES.next("random:" + key) if self.x.method == "GET" else 3
        rng = random.Random("%s/%s/%d" % (options.get("seed", "0"), key, try_number))
        faulty = int(options.get("faulty", "3"))
        kinds = ["none", "close", "reset", "stall", "ignore"]
        weights = [int(w) for w in options.get("weights", "1:1:1:1:1").split(":")]
        fault = rng.choices(kinds, weights=weights)[0] if try_number < faulty else "none"
        chosen = {"stall": options.get("stall", "3000")}
        if fault in ("close", "reset", "stall"):
            chosen["cutpart"] = str(rng.random())
            chosen["how"] = fault
        elif fault == "ignore":
            chosen["range"] = "ignore"
        self.fault_file(n, chosen, 0, "cutpart" in chosen)

    def filler_page(self, n):
        """A page of exactly n bytes: FILLER_LINKS, then spaces (streamed)."""
        self.x.respond(200, [("Content-Type", "text/html"), ("Content-Length", str(n))])
        if self.head:
            return
        head = FILLER_LINKS[:n]
        self.x.write(head)
        spaces = memoryview(b" " * BLOCK_SIZE)
        left = n - len(head)
        while left > 0:
            step = min(left, BLOCK_SIZE)
            self.x.write(spaces[:step])
            left -= step

    def gated_pieces(self, key, pieces, size):
        GATES.arrive(key)
        self.x.respond(200, [("Content-Type", "application/octet-stream"), ("Content-Length", str(pieces * size))])
        if self.head:
            return
        for i in range(pieces):
            if i > 0 and not GATES.wait(key, i):
                self.x.break_off("close")
                return
            self.x.write(bytes([ord("a") + i % 26]) * size)
            self.x.flush()

    def big_head(self, n, key):
        """A header block of about n bytes (fields of 1000 bytes each); the
        body waits for gate <key>, so a client that ends at the headers is
        told from one that waited for the body (cut after 20 s)."""
        fields = [("Content-Type", "text/plain"), ("Content-Length", "8")]
        filler = "f" * 1000
        for i in range(max(1, n // 1000)):
            fields.append(("X-Filler-%d" % i, filler))
        GATES.arrive(key)
        ANSWER_ENDS.set(key, "running", 0)
        try:
            self.x.respond(200, fields)
            if self.head:
                ANSWER_ENDS.set(key, "whole", 0)
                return
            self.x.flush()
            ANSWER_ENDS.set(key, "held", 0)
            if not GATES.wait(key, 1, limit_s=20.0):
                ANSWER_ENDS.set(key, "timed-out", 0)
                self.x.break_off("close")
                return
            ANSWER_ENDS.set(key, "released", 0)
            self.x.write(b"big head")
        except (ConnectionError, OSError):
            ANSWER_ENDS.set(key, "gone", 0)
            raise

    OVERRUN_EXTRA = 1 << 30

    def overrun(self, declared, key):
        """Content-Length <declared>, then the /bytes/ pattern on and on, up
        to 1 GiB past it, on GET and HEAD alike (over HTTP/2 a HEAD answer
        whose stream stays open for DATA)."""
        ANSWER_ENDS.set(key, "running", 0)
        sent = 0
        try:
            self.x.respond(200, [("Content-Type", "application/octet-stream"), ("Content-Length", str(declared))],
                           body_regardless=True)
            view = memoryview(BLOCK)
            total = declared + self.OVERRUN_EXTRA
            while sent < total:
                step = min(total - sent, BLOCK_SIZE)
                self.x.write(view[:step])
                sent += step
                FAULT_SENT.add(key, step)
            self.x.flush()
        except (ConnectionError, OSError):
            ANSWER_ENDS.set(key, "gone", sent)
            raise
        ANSWER_ENDS.set(key, "whole", sent)

    DRIP_LENGTH = 1 << 30
    DRIP_LIMIT_S = 60.0

    def drip(self, key, size, pause_ms):
        """A body that goes on moving: <size> bytes of the /bytes/ content,
        then a pause of <pause_ms> ms, over and over under a Content-Length
        of 1 GiB, until gate <key> opens ("released"), the client goes
        ("gone") or 60 s have passed ("timed-out"); the last two end the
        connection (HTTP/2: the stream). Recorded for /answer-end/<key>."""
        GATES.arrive(key)
        ANSWER_ENDS.set(key, "running", 0)
        sent = 0
        try:
            self.x.respond(200, [("Content-Type", "application/octet-stream"),
                                 ("Content-Length", str(self.DRIP_LENGTH))])
            if self.head:
                ANSWER_ENDS.set(key, "whole", 0)
                return
            end = time.monotonic() + self.DRIP_LIMIT_S
            while True:
                self.x.write(version_content(sent, size, 0))
                self.x.flush()
                sent += size
                if GATES.wait(key, 1, limit_s=pause_ms / 1000.0):
                    ANSWER_ENDS.set(key, "released", sent)
                    break
                if time.monotonic() >= end:
                    ANSWER_ENDS.set(key, "timed-out", sent)
                    break
            self.x.break_off("close")
        except (ConnectionError, OSError):
            ANSWER_ENDS.set(key, "gone", sent)
            raise

    def tiny_links_page(self, n, packed):
        """A page of n bytes made of tiny links ("<a href=x123.htm>", a
        thousand different ones over and over), sent as it is (streamed) or
        gzip-packed (packed once, then kept)."""
        block = TINY_LINKS_BLOCK
        if packed:
            body = TINY_PACKED.get(n)
            if body is None:
                body = gzip.compress((block * (n // len(block) + 1))[:n], compresslevel=6)
                TINY_PACKED[n] = body
            self.x.respond(200, [("Content-Type", "text/html"), ("Content-Encoding", "gzip"),
                                 ("Content-Length", str(len(body)))])
            if not self.head:
                self.x.write(body)
            return
        self.x.respond(200, [("Content-Type", "text/html"), ("Content-Length", str(n))])
        if self.head:
            return
        view = memoryview(block)
        left = n
        while left > 0:
            step = min(left, len(block))
            self.x.write(view[:step])
            left -= step

    def site_bytes(self, rel):
        """The bytes and the type of the sample site's file at rel, or None."""
        if site_dir is None:
            return None
        rel = unquote(rel, encoding="utf-8", errors="replace").lstrip("/")
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        root = os.path.realpath(site_dir)
        full = os.path.realpath(os.path.join(root, rel))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            body = f.read()
        ext = os.path.splitext(full)[1].lower()
        types = {".html": "text/html", ".htm": "text/html", ".css": "text/css",
                 ".png": "image/png", ".jpg": "image/jpeg", ".txt": "text/plain",
                 ".zip": "application/zip", ".pdf": "application/pdf"}
        return body, types.get(ext, "application/octet-stream")

    def site_file(self, rel, content_type=None):
        found = self.site_bytes(rel)
        if found is None:
            self.send(404, b"not found")
            return
        body, own_type = found
        if content_type is None:
            content_type = own_type
        self.send(200, body, content_type=None if content_type == "-" else content_type)

    SLOW_PAGE_PADDING = 4 << 20

    def slow_page(self, key, rel):
        """A page of the sample site that takes as long as the test likes: its
        text at once, then spaces, 64 every 50 ms, until the test opens gate
        <key> (at most 120 s, then the answer is cut), then the rest of its
        4 MiB of spaces. /answer-end/<key> tells where it ended: "gone" once
        the client hung up, "whole" once every byte went out."""
        found = self.site_bytes(rel)
        if found is None:
            self.send(404, b"not found")
            return
        body, content_type = found
        total = len(body) + self.SLOW_PAGE_PADDING
        GATES.arrive(key)
        ANSWER_ENDS.set(key, "running", 0)
        sent = 0
        try:
            self.x.respond(200, [("Content-Type", content_type), ("Content-Length", str(total))])
            if self.head:
                ANSWER_ENDS.set(key, "whole", 0)
                return
            self.x.write(body)
            sent = len(body)
            deadline = time.monotonic() + 120.0
            while not GATES.wait(key, 1, limit_s=0.05):
                if time.monotonic() >= deadline:
                    ANSWER_ENDS.set(key, "timed-out", sent)
                    self.x.break_off("close")
                    return
                self.x.write(b" " * 64)
                self.x.flush()
                sent += 64
            spaces = memoryview(b" " * BLOCK_SIZE)
            while sent < total:
                step = min(BLOCK_SIZE, total - sent)
                self.x.write(spaces[:step])
                sent += step
            self.x.flush()
        except (ConnectionError, OSError):
            ANSWER_ENDS.set(key, "gone", sent)
            raise
        ANSWER_ENDS.set(key, "whole", sent)

    def http2_listener(self, query):
        try:
            port = http2_listener_factory(query)
        except ValueError as e:
            self.send(400, str(e).encode("utf-8"))
            return
        self.send(200, b"%d" % port)
