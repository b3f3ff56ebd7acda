#!/usr/bin/env python3
"""Local HTTP/HTTPS server for velmora's tests, benchmarks and demo.

Usage:
  testserver.py --ports-file F --certs DIR [--site DIR] [--request-log L]

Listens on 127.0.0.1 only, on three free ports, and writes
{"http": p1, "https": p2, "https_untrusted": p3} as JSON to F once all three
are listening (written under a temporary name and renamed, so a reader never
sees half a file). Ends on SIGTERM or SIGINT.
  http             plain HTTP
  https            TLS with DIR/localhost.pem (signed by DIR/ca.pem, see make-certs.sh)
  https_untrusted  TLS with the self-signed DIR/untrusted.pem
Address the HTTPS ports as "localhost": the certificates name that host.
With --request-log, every request line ("GET /site/index.htm") is appended to L
as it arrives, one a line, so a test can count what a client asked for.

Routes (the same on all three ports; GET and HEAD unless told otherwise;
HEAD answers carry the headers of the GET answer and no body):
  /page                       200, a small HTML page with a few links
  /status/<code>              that status with a short text body ("status <code>");
                              204 and 304 have no body
  /redirect/<code>/<n>        <n> redirects with status <code> (300, 301, 302, 303,
                              307 or 308), each Location relative ("<n-1>"), then at
                              /redirect/<code>/0 a 200 page "redirect chain done"
  /redirect-abs/<code>/<n>    the same with absolute Locations
                              ("http[s]://<Host header>/redirect-abs/<code>/<n-1>")
  /redirect-to?url=<u>        302 to <u> (taken as it stands after "url=")
  /gzip/page.html             HTML page sent with Content-Encoding: gzip; unpacked it
                              is GZIP_PAGE below
  /gzip/file.bin              GZIP_FILE bytes packed, sent with Content-Encoding: gzip
  /gzip/corrupt.html          Content-Encoding: gzip, a body that is not valid gzip
  /cookie/set?<name>=<value>  200, sets the cookie <name>=<value>; Path=/
  /cookie/echo                200, body: the Cookie header as received (empty if none)
  /length/<n>                 Content-Length: <n>. HEAD: no body (any <n>, 3 GiB
                              included). GET: <n> bytes of "x" for <n> up to 16 MiB,
                              else 400.
  /no-length                  200 without Content-Length (the body ends with the
                              connection), for HEAD as well
  /cut/<n>/<m>                Content-Length: <n>, sends only <m> bytes, then closes
  /bytes-page.html            raw bytes page: BYTES_PAGE below (UTF-8 text, raw bytes
                              0x80..0xFF in text and in links)
  /echo-path/<anything>       200, text/plain, body: the request target exactly as
                              it arrived on the request line, byte for byte
  /bytes/<n>                  <n> deterministic bytes, streamed: byte i is
                              (i * 7 + (i >> 8)) & 0xFF repeated with a period of
                              1 MiB (see pattern_block()); any size, 1 GiB and more
  /bytes/<n>?unsized          the same without Content-Length, ending with the
                              connection (Wine's WinHTTP stops a sized body at 2 GiB)
  /echo-headers               200, text/plain, body: the request headers as
                              received, one "Name: value" per line (CR LF)
  /links/<n>.htm              a page of <n> distinct links "item-<i>.htm" (about 50 bytes
                              a link), for large listings
  /filler/<n>.htm             a page of exactly <n> bytes: two links ("first.htm",
                              "second.zip"), then spaces, streamed; for pages near
                              and beyond the page size limit
  /sized/<n>/<options>/<name> a file of <n> bytes ("x" repeated) whose Last-Modified is
                              sized_date(<n>): SIZED_EPOCH + <n> seconds. Options
                              ("&"-separated, "-" for none): delay=<ms> waits that long
                              before answering; date=none leaves Last-Modified out;
                              head=<code> answers HEAD with <code>, Allow: GET and
                              Content-Length: 0 (a server refusing HEAD)
  /sizes/<n>/<options>/<key>.htm
                              a page of <n> links "/sized/<1000 + i>/<options>/<key>-<i>.zip"
  /site/<path>                files of the --site folder ("/site/" gives index.html)
  /fault/<n>?<options>        (also /fault/<n>/<options>/<file name>, so a download
                              is named <file name>)
                              <n> bytes of the /bytes/<n> content (XOR the version
                              number, see below), with faults for resume tests.
                              Options (all optional, "&"-separated):
                                key=<k>       names the file for "once" faults and
                                              versions (default: the whole path)
                                cut=<m>       the first GET for the key (the first
                                              cuts=<c> GETs) stops after <m> bytes
                                              of its body ...
                                how=close|reset|stall
                                              ... by closing the connection (default),
                                              by a TCP reset, or by sending nothing
                                              more for stall=<ms> (default 10000)
                                              and then closing
                                drip=<b>,<ms> sends <b> bytes every <ms> ms
                                length=none   no Content-Length (the body ends with
                                              the connection)
                                range=ignore  answers every Range request with the
                                              whole body (200)
                                etag=fixed|change|weak|none
                                              fixed (default): one strong ETag and
                                              Last-Modified; change: every GET is a
                                              new version (new ETag, new date, new
                                              content); weak: a weak ETag and a date;
                                              none: neither
                              A "Range: bytes=N-" request whose If-Range matches (or
                              has none) gets 206 with Content-Range; otherwise 200.
  /fault-sent/<key>           200, the number of body bytes the fault files of <key>
                              have sent so far
  /random/<n>?seed=<s>&key=<k>[&stall=<ms>][&faulty=<f>][&weights=<a:b:c:d:e>]
                              (also /random/<n>/<options>/<file name>)
                              like /fault/<n>, faults chosen at random per request
                              from (seed, key, try): the first <f> (default 3) tries
                              of a key may close early, reset, stall (default
                              3000 ms), or ignore Range, with the weights given
                              (default all 1) for none:close:reset:stall:ignore;
                              later tries are whole
  /as/<type>/<path>           the file /site/<path> sent with the Content-Type <type>
                              (percent-encoded in the path; "-" sends none)
  /gate/<key>/<pieces>/<size> <pieces> pieces of <size> bytes (piece i is the letter
                              "a" + i, repeated), Content-Length their sum; piece i
                              goes out only once gate <key> has been opened i times
                              (see /gate-open), so a client shows that it has each
                              piece before it gets the next; unopened for 60 s, the
                              connection is closed there (a cut body)
  /held/<key>                 200 "held", answered only once gate <key> has been
                              opened, or after 20 s all the same: well within the
                              clients' 60 s stall limit, so a client that waits
                              past its own deadline gets the answer
  /gate-open/<key>            opens gate <key> once more; 200, body: how many
                              requests have arrived at that gate so far
Anything else is 404 "not found".
"""

import argparse
import email.utils
import fcntl
import gzip
import json
import os
import random
import re
import signal
import socket
import ssl
import struct
import termios
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote

def links_page(count):
    """A page of `count` distinct links, about 50 bytes each."""
    links = b"".join(b'<li><a href="item-%07d.htm">item %07d</a>\n' % (i, i) for i in range(count))
    return b"<html><body><ul>\n" + links + b"</ul></body></html>\n"


# The Last-Modified of /sized/<n>: this moment (Sun, 06 Nov 1994 08:49:37 GMT) plus <n> seconds.
SIZED_EPOCH = 784111777


def sized_date(n):
    return email.utils.formatdate(SIZED_EPOCH + n, usegmt=True)


def sizes_page(count, options, key):
    """A page of `count` links to /sized/ files, each of its own size."""
    links = "".join('<li><a href="/sized/%d/%s/%s-%d.zip">file %d</a>\n' % (1000 + i, options, key, i, i)
                    for i in range(count))
    return ("<html><body><ul>\n" + links + "</ul></body></html>\n").encode("ascii")


GZIP_PAGE = b'<html><body><a href="unpacked.html">unpacked link</a> gzip page</body></html>\n'
GZIP_FILE = bytes(range(256)) * 16
BYTES_PAGE = (
    b'<html><head><title>bytes</title></head><body>\n'
    b'<p>caf\xc3\xa9 is UTF-8; raw: ' + bytes(range(0x80, 0x100)) + b'</p>\n'
    b'<a href="/echo-path/caf\xc3\xa9.html">utf-8 link</a>\n'
    b'<a href="/echo-path/caf\xe9.html">latin-1 link</a>\n'
    b'<a href="/echo-path/\xa2\x80\xff x.html">raw link</a>\n'
    b'</body></html>\n'
)
PAGE = (
    b'<html><head><title>velmora test page</title></head><body>\n'
    b'<a href="/page">self</a> <a href="a.html">a</a> <a href="file.zip">zip</a>\n'
    b'<img src="/img/pic.png">\n'
    b'</body></html>\n'
)
FILLER_LINKS = b'<html><body><a href="first.htm">1</a> <a href="second.zip">2</a>\n'
REDIRECT_CODES = {300, 301, 302, 303, 307, 308}
BLOCK_SIZE = 1 << 20


def pattern_block():
    """One period (1 MiB) of the /bytes/<n> content."""
    return bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(BLOCK_SIZE))


BLOCK = pattern_block()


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


FAULT_TRIES = KeyCounter()
FAULT_SENT = KeyCounter()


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


GATES = Gates()


def version_content(offset, size, version):
    """Bytes [offset, offset + size) of a fault file's content of one version."""
    out = bytearray()
    pos = offset
    end = offset + size
    while pos < end:
        start = pos % BLOCK_SIZE
        step = min(end - pos, BLOCK_SIZE - start)
        out += BLOCK[start:start + step]
        pos += step
    if version:
        out = bytes(b ^ (version & 0xFF) for b in out)
    return bytes(out)


request_log = None
request_log_lock = threading.Lock()


def log_request_line(method, target):
    if request_log is None:
        return
    with request_log_lock, open(request_log, "a", encoding="iso-8859-1") as f:
        f.write("%s %s\n" % (method, target))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velmora-testserver/1"
    site_dir = None

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def setup(self):
        super().setup()
        # Head and body go out in separate writes; without this, Nagle's rule
        # and the client's delayed acknowledgement stall every kept-alive
        # connection for tens of milliseconds per response.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if isinstance(self.request, ssl.SSLSocket):
            # The handshake runs here, on the connection's own thread, so one
            # slow or failing client never holds up the accepting thread.
            self.request.do_handshake()

    # --- helpers ------------------------------------------------------------
    def raw_target(self):
        # http.server decodes the request line as ISO-8859-1: each character
        # is one byte of the line as it arrived.
        return self.path.encode("iso-8859-1")

    def send(self, status, body=b"", headers=(), content_type="text/plain", length=True):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        if length and status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    # --- dispatch -----------------------------------------------------------
    def do_GET(self):
        log_request_line(self.command, self.path)
        try:
            self.route()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_HEAD = do_GET

    def route(self):
        path, _, query = self.path.partition("?")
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
            self.send(200, (self.headers.get("Cookie") or "").encode("iso-8859-1"))
        elif match(r"/length/(\d+)"):
            self.fixed_length(int(m.group(1)))
        elif path == "/no-length":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"no length given")
            self.close_connection = True
        elif match(r"/cut/(\d+)/(\d+)"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", m.group(1))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(b"c" * int(m.group(2)))
                self.wfile.flush()
            self.close_connection = True
        elif path == "/bytes-page.html":
            self.send(200, BYTES_PAGE, content_type="text/html")
        elif path.startswith("/echo-path/"):
            self.send(200, self.raw_target())
        elif match(r"/bytes/(\d+)"):
            self.stream_bytes(int(m.group(1)), sized=query != "unsized")
        elif path == "/echo-headers":
            lines = "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
            self.send(200, lines.encode("iso-8859-1", "replace"))
        elif match(r"/sized/(\d+)/([^/]*)/[^/]*"):
            self.sized_file(int(m.group(1)), parse_qs(m.group(2)))
        elif match(r"/sizes/(\d+)/([^/]*)/([^/]*)\.htm"):
            self.send(200, sizes_page(int(m.group(1)), m.group(2), m.group(3)), content_type="text/html")
        elif match(r"/links/(\d+)\.htm"):
            self.send(200, links_page(int(m.group(1))), content_type="text/html")
        elif match(r"/fault/(\d+)(?:/([^/]*)/[^/]*)?"):
            options = {k: v[0] for k, v in parse_qs(m.group(2) or query).items()}
            key = options.get("key", self.path)
            tries = FAULT_TRIES.next(key) if self.command == "GET" else 0
            cuts = int(options.get("cuts", "1"))
            self.fault_file(int(m.group(1)), options, tries, "cut" in options and tries < cuts)
        elif match(r"/random/(\d+)(?:/([^/]*)/[^/]*)?"):
            options = {k: v[0] for k, v in parse_qs(m.group(2) or query).items()}
            self.random_fault_file(int(m.group(1)), options)
        elif path.startswith("/fault-sent/"):
            self.send(200, b"%d" % FAULT_SENT.get(unquote(path[len("/fault-sent/"):])))
        elif match(r"/filler/(\d+)\.htm"):
            self.filler_page(int(m.group(1)))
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
        elif match(r"/gate-open/([^/]+)"):
            self.send(200, b"%d" % GATES.open(m.group(1)))
        else:
            self.send(404, b"not found")

    # --- routes -------------------------------------------------------------
    def redirect_chain(self, absolute, code, n):
        if code not in REDIRECT_CODES:
            self.send(400, b"not a redirect code")
        elif n == 0:
            self.send(200, b"redirect chain done", content_type="text/html")
        else:
            if absolute:
                scheme = "https" if isinstance(self.request, ssl.SSLSocket) else "http"
                host = self.headers.get("Host", "127.0.0.1")
                location = "%s://%s/redirect-abs/%d/%d" % (scheme, host, code, n - 1)
            else:
                location = str(n - 1)
            self.send(code, b"redirecting", headers=[("Location", location)])

    def sized_file(self, n, options):
        delay = int(options.get("delay", ["0"])[0])
        if delay:
            time.sleep(delay / 1000.0)
        refused = options.get("head")
        if refused and self.command == "HEAD":
            self.send(int(refused[0]), b"", headers=[("Allow", "GET")])
            return
        headers = [] if options.get("date") == ["none"] else [("Last-Modified", sized_date(n))]
        self.send(200, b"x" * n, content_type="application/zip", headers=headers)

    def fixed_length(self, n):
        if self.command == "HEAD":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
        elif n <= 16 << 20:
            self.send(200, b"x" * n, content_type="application/octet-stream")
        else:
            self.send(400, b"GET only up to 16 MiB here; use /bytes/<n>")

    def stream_bytes(self, n, sized=True):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if sized:
            self.send_header("Content-Length", str(n))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        view = memoryview(BLOCK)
        left = n
        while left > 0:
            step = min(left, BLOCK_SIZE)
            self.wfile.write(view[:step])
            left -= step

    def fault_file(self, n, options, try_number, cut_now):
        """One answer of a fault file; see the module's description."""
        etag_mode = options.get("etag", "fixed")
        version = try_number if etag_mode == "change" else 0
        headers = []
        if etag_mode in ("fixed", "change"):
            headers.append(("ETag", '"v%d-%d"' % (version, n)))
        elif etag_mode == "weak":
            headers.append(("ETag", 'W/"v0-%d"' % n))
        if etag_mode != "none":
            headers.append(("Last-Modified", "Mon, 0%d Jan 2024 00:00:00 GMT" % (1 + version % 9)))
        validators = [value for _, value in headers]

        start = 0
        wanted = self.headers.get("Range")
        ranged = re.fullmatch(r"bytes=(\d+)-", wanted or "")
        if_range = self.headers.get("If-Range")
        if (ranged and options.get("range") != "ignore" and int(ranged.group(1)) < n
                and (if_range is None or if_range in validators)):
            start = int(ranged.group(1))
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/octet-stream")
        if options.get("length") == "none":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(n - start))
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, n - 1, n))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return

        key = options.get("key", "")
        cut = None
        if cut_now:
            # "cutpart" cuts at a fraction of this answer's body, "cut" after a count.
            cut = int(float(options["cutpart"]) * (n - start)) if "cutpart" in options else int(options["cut"])
        drip = options.get("drip")
        chunk, pause = (int(x) for x in drip.split(",")) if drip else (256 * 1024, 0)
        pos = start
        while pos < n:
            step = min(chunk, n - pos)
            if cut is not None and pos - start + step >= cut:
                step = max(0, cut - (pos - start))
                self.wfile.write(version_content(pos, step, version))
                FAULT_SENT.add(key, step)
                self.wfile.flush()
                self.break_connection(options.get("how", "close"), int(options.get("stall", "10000")))
                return
            self.wfile.write(version_content(pos, step, version))
            FAULT_SENT.add(key, step)
            pos += step
            if pause:
                self.wfile.flush()
                time.sleep(pause / 1000.0)

    def random_fault_file(self, n, options):
        key = options.get("key", self.path)
        try_number = FAULT_TRIES.next("random:" + key) if self.command == "GET" else 3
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

    def break_connection(self, how, stall_ms):
        if how == "stall":
            time.sleep(min(stall_ms, 60000) / 1000.0)
        elif how == "reset":
            # A reset throws away whatever the kernel has not sent yet, so
            # the bytes written so far are let out first: the cut falls where
            # the route says, not where a busy machine's scheduler left it.
            self.wait_until_sent()
            # SO_LINGER with a zero timeout makes close() send a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True

    def wait_until_sent(self, limit_s=5.0):
        """Waits until the peer has acknowledged every byte written, then
        gives its reader a moment to take them."""
        deadline = time.monotonic() + limit_s
        buf = bytearray(4)
        while time.monotonic() < deadline:
            fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ, buf)
            if struct.unpack("i", buf)[0] == 0:
                break
            time.sleep(0.005)
        time.sleep(0.05)

    def gated_pieces(self, key, pieces, size):
        GATES.arrive(key)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(pieces * size))
        self.end_headers()
        if self.command == "HEAD":
            return
        for i in range(pieces):
            if i > 0 and not GATES.wait(key, i):
                self.close_connection = True
                return
            self.wfile.write(bytes([ord("a") + i % 26]) * size)
            self.wfile.flush()

    def filler_page(self, n):
        """A page of exactly n bytes: FILLER_LINKS, then spaces (streamed)."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        if self.command == "HEAD":
            return
        head = FILLER_LINKS[:n]
        self.wfile.write(head)
        spaces = memoryview(b" " * BLOCK_SIZE)
        left = n - len(head)
        while left > 0:
            step = min(left, BLOCK_SIZE)
            self.wfile.write(spaces[:step])
            left -= step

    def site_file(self, rel, content_type=None):
        if self.site_dir is None:
            self.send(404, b"no site folder")
            return
        rel = unquote(rel, encoding="utf-8", errors="replace").lstrip("/")
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        root = os.path.realpath(self.site_dir)
        full = os.path.realpath(os.path.join(root, rel))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            self.send(404, b"not found")
            return
        with open(full, "rb") as f:
            body = f.read()
        ext = os.path.splitext(full)[1].lower()
        types = {".html": "text/html", ".htm": "text/html", ".css": "text/css",
                 ".png": "image/png", ".jpg": "image/jpeg", ".txt": "text/plain",
                 ".zip": "application/zip", ".pdf": "application/pdf"}
        if content_type is None:
            content_type = types.get(ext, "application/octet-stream")
        self.send(200, body, content_type=None if content_type == "-" else content_type)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, context):
        self.context = context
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


def tls_context(certs, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    return ctx


def main():
    parser = argparse.ArgumentParser(description="velmora test server")
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--site")
    parser.add_argument("--request-log")
    args = parser.parse_args()
    Handler.site_dir = args.site
    global request_log
    request_log = args.request_log

    servers = {
        "http": Server(None),
        "https": Server(tls_context(args.certs, "localhost")),
        "https_untrusted": Server(tls_context(args.certs, "untrusted")),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = {name: server.server_address[1] for name, server in servers.items()}
    tmp = args.ports_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, args.ports_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    for server in servers.values():
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
