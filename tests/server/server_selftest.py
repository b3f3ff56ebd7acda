#!/usr/bin/python3
"""The test server seen from outside, through curl's command-line tool:
ALPN, the same answers over HTTP/1.1 and HTTP/2, ranges, the HTTP/2 faults,
multiplexing, and the request and connection logs; flow control through a
client of our own (Debian's python3-h2), which grants small windows.

Runs beside a live server: tests/posix/run-native-test.sh tests/server/server_selftest.py
(ctest: test_server_selftest).
"""

import atexit
import hashlib
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

import h2.config
import h2.connection
import h2.events
import h2.settings


def env(name):
    value = os.environ.get(name)
    if not value:
        sys.exit("%s is not set: run me with tests/posix/run-native-test.sh" % name)
    return value


HTTP = env("VELMORA_TEST_HTTP_PORT")
HTTPS = env("VELMORA_TEST_HTTPS_PORT")
UNTRUSTED = env("VELMORA_TEST_HTTPS_UNTRUSTED_PORT")
H2 = env("VELMORA_TEST_H2_PORT")
ONE_STREAM = env("VELMORA_TEST_H2_ONE_STREAM_PORT")
GOAWAY = env("VELMORA_TEST_H2_GOAWAY_PORT")
CA = env("VELMORA_TEST_CA_CERT")
REQUEST_LOG = env("VELMORA_TEST_REQUEST_LOG")
CONNECTION_LOG = env("VELMORA_TEST_CONNECTION_LOG")

# curl's exit codes met below.
CURL_OK, CURL_PARTIAL_FILE, CURL_EMPTY_REPLY, CURL_RECV_ERROR, CURL_HTTP2_STREAM = 0, 18, 52, 56, 92
# The /bytes/ content, from its definition: byte i is (i * 7 + (i >> 8)) & 0xFF, period 1 MiB.
PATTERN = bytes(((i * 7 + (i >> 8)) & 0xFF) for i in range(1 << 20))
# Headers both protocols must give alike (HTTP/2 adds none of these itself).
COMPARED_HEADERS = ("content-type", "content-length", "content-range", "etag", "last-modified",
                    "location", "content-encoding", "allow", "set-cookie")

work = tempfile.mkdtemp(prefix="velmora-server-selftest.")
atexit.register(shutil.rmtree, work, ignore_errors=True)


def url(port, path, scheme="https"):
    host = "localhost" if scheme == "https" else "127.0.0.1"
    return "%s://%s:%s%s" % (scheme, host, port, path)


class Answer:
    def __init__(self, exit_code, stderr, version="", status=0, headers=(), body=b""):
        self.exit = exit_code
        self.stderr = stderr
        self.version = version
        self.status = status
        self.headers = list(headers)
        self.body = body

    def header(self, name):
        values = [v for k, v in self.headers if k == name]
        return values[-1] if values else None


def curl(*args, timeout=120):
    """Runs curl with the test authority; answers (exit code, stdout, stderr)."""
    run = subprocess.run(["curl", "-sS", "--cacert", CA, "--max-time", "90", *args],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return run.returncode, run.stdout, run.stderr.decode("utf-8", "replace")


def fetch(target, *args):
    """One transfer: status, the last answer's headers (names in lower case),
    body and protocol version."""
    head_file = os.path.join(work, "head")
    body_file = os.path.join(work, "body")
    for name in (head_file, body_file):
        if os.path.exists(name):
            os.remove(name)
    code, out, err = curl("-D", head_file, "-o", body_file, "-w", "%{http_version} %{http_code}",
                          *args, target)
    version, _, status = out.decode("ascii").partition(" ")
    headers = []
    if os.path.exists(head_file):
        with open(head_file, "rb") as f:
            for line in f.read().decode("iso-8859-1").split("\r\n"):
                if line.startswith("HTTP/"):
                    headers = []
                elif ":" in line:
                    name, _, value = line.partition(":")
                    headers.append((name.strip().lower(), value.strip()))
    body = b""
    if os.path.exists(body_file):
        with open(body_file, "rb") as f:
            body = f.read()
    return Answer(code, err, version, int(status or 0), headers, body)


def pattern(offset, size):
    out = bytearray()
    while len(out) < size:
        start = (offset + len(out)) % len(PATTERN)
        out += PATTERN[start:start + size - len(out)]
    return bytes(out)


class Logs:
    """The lines the server logs from now on."""

    def __init__(self):
        self.starts = {path: os.path.getsize(path) if os.path.exists(path) else 0
                       for path in (REQUEST_LOG, CONNECTION_LOG)}

    def lines(self, path):
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            f.seek(self.starts[path])
            return f.read().decode("iso-8859-1").splitlines()

    def requests(self):
        return self.lines(REQUEST_LOG)

    def connects(self, listener):
        """The numbers and protocols of the listener's new connections."""
        found = []
        for line in self.lines(CONNECTION_LOG):
            parts = line.split()
            if parts[0] == "CONNECT" and parts[1] == listener:
                found.append((int(parts[2]), parts[3]))
        return found

    def closes(self, listener, count, limit_s=20.0):
        """{number: (requests, peak)} of the listener's new connections, once
        `count` of them have ended (the server logs the end as it sees it,
        maybe just after curl has gone)."""
        deadline = time.monotonic() + limit_s
        while True:
            found = {}
            for line in self.lines(CONNECTION_LOG):
                m = re.fullmatch(r"CLOSE (\S+) (\d+) requests=(\d+) peak=(\d+)", line)
                if m and m.group(1) == listener:
                    found[int(m.group(2))] = (int(m.group(3)), int(m.group(4)))
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.05)


def listener_for(options):
    """The port of an HTTP/2 listener made on demand with these options."""
    answer = fetch(url(HTTP, "/h2-listener?" + options, "http"))
    assert answer.status == 200, (options, answer.status, answer.body)
    return answer.body.decode("ascii")


class Negotiation(unittest.TestCase):
    CASES = [
        # name, port, curl's offer, the version it ends up with
        ("h2 listener, client offers h2", H2, "--http2", "2"),
        ("h2 listener, client offers only http/1.1", H2, "--http1.1", "1.1"),
        ("https listener offers no h2", HTTPS, "--http2", "1.1"),
        ("one-stream listener", ONE_STREAM, "--http2", "2"),
        ("goaway listener", GOAWAY, "--http2", "2"),
    ]

    def test_alpn_picks_the_protocol(self):
        for name, port, offer, version in self.CASES:
            with self.subTest(name):
                answer = fetch(url(port, "/page"), offer)
                self.assertEqual((answer.exit, answer.status, answer.version), (CURL_OK, 200, version))

    def test_connection_log_names_the_protocol(self):
        logs = Logs()
        fetch(url(H2, "/page"), "--http2")
        fetch(url(H2, "/page"), "--http1.1")
        fetch(url(HTTP, "/page", "http"))
        self.assertEqual([p for _, p in logs.connects("h2")], ["h2", "http/1.1"])
        self.assertEqual([p for _, p in logs.connects("http")], ["http/1.1"])


class SameAnswers(unittest.TestCase):
    """Every route answers HTTP/2 as it answers HTTP/1.1: status, the compared
    headers and the body, for GET and HEAD. {proto} in a path becomes h1 or
    h2, for fault keys that must not be shared."""

    CASES = [
        # name, path, extra curl arguments
        ("page", "/page", ()),
        ("site file", "/site/about.htm", ()),
        ("site index", "/site/", ()),
        ("sized file", "/sized/1234/-/a.zip", ()),
        ("sized file without date", "/sized/77/date=none/b.zip", ()),
        ("sized file refusing HEAD", "/sized/55/head=405/c.zip", ()),
        ("sizes page", "/sizes/20/delay=10/k.htm", ()),
        ("bytes, 3 MiB and 7", "/bytes/3145735", ()),
        ("bytes without length", "/bytes/100000?unsized", ()),
        ("length", "/length/1000", ()),
        ("length too long to GET", "/length/3221225472", ()),
        ("no length", "/no-length", ()),
        ("status 404", "/status/404", ()),
        ("status 204", "/status/204", ()),
        ("status 503", "/status/503", ()),
        ("redirect", "/redirect/302/2", ()),
        ("redirect-to", "/redirect-to?url=/page%20x", ()),
        ("echo path, raw bytes", "/echo-path/caf%C3%A9%20x.html?q=1&r", ()),
        ("gzip page", "/gzip/page.html", ("--compressed",)),
        ("gzip file", "/gzip/file.bin", ("--compressed",)),
        ("bytes page", "/bytes-page.html", ()),
        ("filler page", "/filler/70000.htm", ()),
        ("links page", "/links/100.htm", ()),
        ("fault file whole", "/fault/300000?key=same-{proto}", ()),
        ("fault file, weak etag", "/fault/1000?etag=weak&key=weak-{proto}", ()),
        ("fault file, no length", "/fault/5000?length=none&key=nolength-{proto}", ()),
        ("fault file named", "/fault/2000/key=named-{proto}/file.bin", ()),
        ("random file, no faults", "/random/4000?seed=1&key=rnd-{proto}&faulty=0", ()),
        ("cookie echo", "/cookie/echo", ("-H", "Cookie: a=1; b=2")),
        ("cookie set", "/cookie/set?flavour=oat", ()),
        ("content type as given", "/as/text%2Fx-test/about.htm", ()),
        ("wide tree folder", "/widetree/k/w07/w49/", ()),
        ("wide tree file", "/widetree/k/w07/f.txt", ()),
        ("mixed folder", "/dirmixed/k/", ()),
        ("mixed folder's listing one", "/dirmixed/k/ok/", ()),
        ("mixed folder's 404", "/dirmixed/k/gone/", ()),
        ("mixed folder's 500", "/dirmixed/k/broken/", ()),
        ("mixed folder's file", "/dirmixed/k/file/", ()),
        ("mixed folder's way up", "/dirmixed/k/up/", ()),
        ("a page of one link", "/one-link?href=/x%20y.zip", ()),
        ("not found", "/nothing/here", ()),
    ]

    def compare(self, name, path, extra, method_args):
        h1 = fetch(url(HTTPS, path.format(proto="h1")), "--http1.1", *method_args, *extra)
        h2 = fetch(url(H2, path.format(proto="h2")), "--http2", *method_args, *extra)
        self.assertEqual((h1.exit, h1.version, h2.exit, h2.version), (CURL_OK, "1.1", CURL_OK, "2"), name)
        self.assertEqual(h2.status, h1.status)
        for header in COMPARED_HEADERS:
            self.assertEqual(h2.header(header), h1.header(header), header)
        if "-I" not in method_args:  # curl writes the head of a HEAD answer where the body goes
            self.assertEqual(h2.body, h1.body)
        return h1

    def test_get(self):
        for name, path, extra in self.CASES:
            with self.subTest(name):
                h1 = self.compare(name, path, extra, ())
                self.assertNotEqual(h1.status, 0)

    def test_head(self):
        for name, path, extra in self.CASES:
            with self.subTest(name):
                self.compare(name, path, extra, ("-I",))

    def test_answers_hold_what_the_routes_promise(self):
        # The comparisons above hold for two empty answers too: a few
        # contents checked against their definitions.
        answer = fetch(url(H2, "/bytes/3145735"), "--http2")
        self.assertEqual(answer.body, pattern(0, 3145735))
        answer = fetch(url(H2, "/echo-path/caf%C3%A9%20x.html?q=1&r"), "--http2")
        self.assertEqual(answer.body, b"/echo-path/caf%C3%A9%20x.html?q=1&r")
        answer = fetch(url(H2, "/sized/1234/-/a.zip"), "--http2", "-I")
        self.assertEqual((answer.status, answer.header("content-length"), answer.header("last-modified")),
                         (200, "1234", "Sun, 06 Nov 1994 09:10:11 GMT"))
        answer = fetch(url(H2, "/no-length"), "--http2")
        self.assertEqual((answer.body, answer.header("content-length")), (b"no length given", None))

    def test_folder_routes_hold_what_they_promise(self):
        wide = fetch(url(H2, "/widetree/k/w07/"), "--http2").body.decode("ascii")
        self.assertEqual(re.findall(r'<a href="([^"]+)"', wide),
                         ["../"] + ["w%02d/" % i for i in range(50)] + ["f.txt"])
        mixed = fetch(url(H2, "/dirmixed/k/"), "--http2").body.decode("ascii")
        self.assertEqual(re.findall(r'<a href="([^"]+)"', mixed),
                         ["../", "ok/", "gone/", "broken/", "file/", "away/", "up/", "top.txt"])
        statuses = {name: fetch(url(H2, "/dirmixed/k/%s/" % name), "--http2").status
                    for name in ("ok", "gone", "broken", "file", "up")}
        self.assertEqual(statuses, {"ok": 200, "gone": 404, "broken": 500, "file": 200, "up": 301})
        self.assertEqual(fetch(url(H2, "/dirmixed/k/file/"), "--http2").header("content-type"), "application/zip")
        for port, scheme in ((H2, "https"), (HTTP, "http")):
            away = fetch(url(port, "/dirmixed/k/away/", scheme))
            self.assertEqual((away.status, away.header("location")),
                             (302, "%s://localhost:%s/elsewhere/k/" % (scheme, port)))
        self.assertEqual(fetch(url(H2, "/one-link?href=/x%20y.zip"), "--http2").body,
                         b'<html><body><a href="/x%20y.zip">the link</a></body></html>\n')

    def test_echo_headers_over_http2(self):
        answer = fetch(url(H2, "/echo-headers"), "--http2", "-H", "X-Velmora-Test: one")
        lines = answer.body.decode("iso-8859-1").split("\r\n")
        self.assertIn("host: localhost:%s" % H2, lines)
        self.assertIn("x-velmora-test: one", lines)

    def test_absolute_redirect_names_the_http2_port(self):
        answer = fetch(url(H2, "/redirect-abs/301/2"), "--http2")
        self.assertEqual((answer.status, answer.header("location")),
                         (301, "https://localhost:%s/redirect-abs/301/1" % H2))


class Ranges(unittest.TestCase):
    FULL = 100000
    CASES = [
        # name, fault options, request headers, status, first byte sent
        ("range alone", "", ["Range: bytes=1000-"], 206, 1000),
        ("range with matching If-Range", "", ["Range: bytes=1000-", 'If-Range: "v0-100000"'], 206, 1000),
        ("range with matching date", "", ["Range: bytes=99999-",
                                          "If-Range: Mon, 01 Jan 2024 00:00:00 GMT"], 206, 99999),
        ("range with other If-Range", "", ["Range: bytes=1000-", 'If-Range: "v9-100000"'], 200, 0),
        ("range past the end", "", ["Range: bytes=100000-"], 416, None),
        ("range ignored", "&range=ignore", ["Range: bytes=1000-"], 200, 0),
        ("no validators, If-Range given", "&etag=none", ["Range: bytes=1000-", 'If-Range: "v0-100000"'], 200, 0),
    ]

    def test_ranges_over_http2(self):
        for index, (name, options, headers, status, start) in enumerate(self.CASES):
            with self.subTest(name):
                args = ["--http2"]
                for header in headers:
                    args += ["-H", header]
                answer = fetch(url(H2, "/fault/%d?key=range-%d%s" % (self.FULL, index, options)), *args)
                self.assertEqual((answer.exit, answer.status), (CURL_OK, status))
                if status == 416:
                    self.assertEqual(answer.header("content-range"), "bytes */%d" % self.FULL)
                    continue
                self.assertEqual(answer.body, pattern(start, self.FULL - start))
                self.assertEqual(answer.header("content-length"), str(self.FULL - start))
                expected_range = "bytes %d-%d/%d" % (start, self.FULL - 1, self.FULL) if status == 206 else None
                self.assertEqual(answer.header("content-range"), expected_range)


def open_gate_once_arrived(key, limit_s=60.0):
    """Opens gate `key` until a request has arrived there (each try opens
    it once more); answers how many had."""
    deadline = time.monotonic() + limit_s
    while True:
        arrived = int(fetch(url(HTTP, "/gate-open/" + key, "http")).body)
        if arrived or time.monotonic() > deadline:
            return arrived
        time.sleep(0.01)


class Gates(unittest.TestCase):
    """Answers held by a gate until the test opens it, seen through the
    server's own record (/answer-end/)."""

    def test_drip_goes_on_until_the_client_goes(self):
        for port, offer in ((HTTP, "--http1.1"), (H2, "--http2")):
            with self.subTest(offer):
                key = "drip-gone" + offer
                scheme = "http" if port == HTTP else "https"
                answer = fetch(url(port, "/drip/%s/100,50" % key, scheme), offer, "--max-time", "1")
                self.assertEqual(answer.header("content-length"), str(1 << 30))
                self.assertEqual(answer.body, pattern(0, len(answer.body)))
                state, sent = fetch(url(HTTP, "/answer-end/" + key, "http")).body.decode("ascii").split()
                self.assertEqual(state, "gone")
                self.assertGreaterEqual(int(sent), len(answer.body))
                self.assertEqual(fetch(url(HTTP, "/gate-open/" + key, "http")).body, b"1")

    def test_drip_ends_when_its_gate_opens(self):
        client = subprocess.Popen(["curl", "-sS", "--cacert", CA, "--http2", "-o", "/dev/null", "--max-time", "90",
                                   url(H2, "/drip/drip-released/100,50")], stderr=subprocess.PIPE)
        # The answer stands "running" until it ends; the gate ends it.
        self.assertEqual(open_gate_once_arrived("drip-released"), 1)
        self.assertEqual(client.wait(timeout=60), CURL_HTTP2_STREAM)
        client.stderr.close()
        state, _ = fetch(url(HTTP, "/answer-end/drip-released", "http")).body.decode("ascii").split()
        self.assertEqual(state, "released")

    def test_sized_file_waits_at_its_gate(self):
        client = subprocess.Popen(["curl", "-sS", "-I", "--cacert", CA, "--http2", "--max-time", "90",
                                   url(H2, "/sized/10/gate=sized-gate/x.zip")], stdout=subprocess.PIPE)
        # Opened once the request is there: the answer comes after it.
        self.assertEqual(open_gate_once_arrived("sized-gate"), 1)
        out, _ = client.communicate(timeout=60)
        self.assertIn(b"content-length: 10", out)


class Http2Faults(unittest.TestCase):
    CASES = [
        # name, path, curl's exit code, body bytes before the end, a word curl says
        ("cut route resets the stream", "/cut/1000/300", CURL_HTTP2_STREAM, 300, "INTERNAL_ERROR"),
        ("fault close resets the stream", "/fault/100000?cut=5000&key=f-close", CURL_HTTP2_STREAM, 5000,
         "INTERNAL_ERROR"),
        ("fault stall, then the stream is reset", "/fault/100000?cut=7000&how=stall&stall=300&key=f-stall",
         CURL_HTTP2_STREAM, 7000, "INTERNAL_ERROR"),
        ("fault reset resets the connection", "/fault/100000?cut=5000&how=reset&key=f-reset",
         CURL_RECV_ERROR, 5000, "reset"),
        ("fault close of the whole connection", "/fault/100000?cut=6000&scope=connection&key=f-conn",
         CURL_PARTIAL_FILE, 6000, "underlying"),
        ("rst route, CANCEL", "/rst/8/any", CURL_HTTP2_STREAM, 0, "CANCEL"),
        # curl sends a refused request again, five times, then gives up.
        ("rst route, REFUSED_STREAM", "/rst/7/any", CURL_RECV_ERROR, 0, "Connection died"),
    ]

    def test_faults(self):
        for name, path, exit_code, size, word in self.CASES:
            with self.subTest(name):
                answer = fetch(url(H2, path), "--http2")
                self.assertEqual(answer.exit, exit_code, answer.stderr)
                self.assertEqual(len(answer.body), size)
                self.assertIn(word, answer.stderr)

    def test_rst_route_over_http1_closes_without_answer(self):
        answer = fetch(url(HTTPS, "/rst/8/any"), "--http1.1")
        self.assertEqual(answer.exit, CURL_EMPTY_REPLY)

    def test_body_without_length_ends_with_its_stream(self):
        logs = Logs()
        code, out, err = curl("--http2", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} ",
                              url(H2, "/fault/5000?length=none&key=f-nolength"), url(H2, "/page"))
        self.assertEqual((code, out), (CURL_OK, b"200 200 "), err)
        self.assertEqual(len(logs.connects("h2")), 1)

    def test_reset_stream_leaves_the_connection(self):
        logs = Logs()
        code, out, err = curl("--http2", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} ",
                              url(H2, "/cut/1000/10"), url(H2, "/page"))
        self.assertEqual(out, b"200 200 ", err)
        self.assertEqual(len(logs.connects("h2")), 1)

    def test_goaway_after_three_requests(self):
        logs = Logs()
        urls = [url(GOAWAY, "/sized/%d/-/g%d.zip" % (100 + i, i)) for i in range(7)]
        code, out, err = curl("--http2", *sum((["-o", "/dev/null"] for _ in urls), []), "-w", "%{http_code} ",
                              *urls)
        self.assertEqual((code, out), (CURL_OK, b"200 " * 7), err)
        connections = logs.connects("h2_goaway")
        self.assertEqual(len(connections), 3)
        closes = logs.closes("h2_goaway", 3)
        self.assertEqual(sorted(requests for requests, _ in closes.values()), [1, 3, 3])

    def test_listener_on_demand(self):
        CASES = [
            # name, options, requests sent one after the other, statuses, requests per connection
            ("goaway after 2", "goaway_after=2", 5, "200 " * 5, [1, 2, 2]),
            ("second request reset", "rst_streams=2&rst_code=8", 3, "200 000 200 ", None),
        ]
        for name, options, count, statuses, per_connection in CASES:
            with self.subTest(name):
                port = listener_for(options)
                self.assertEqual(listener_for(options), port)  # the same listener on the second ask
                logs = Logs()
                urls = [url(port, "/sized/%d/-/d%d.zip" % (10 + i, i)) for i in range(count)]
                code, out, err = curl("--http2", *sum((["-o", "/dev/null"] for _ in urls), []),
                                      "-w", "%{http_code} ", *urls)
                self.assertEqual(out.decode(), statuses, err)
                if per_connection:
                    closes = logs.closes("h2_" + port, len(per_connection))
                    self.assertEqual(sorted(requests for requests, _ in closes.values()), per_connection)
                else:
                    self.assertIn("CANCEL", err)
                    self.assertEqual(len(logs.requests()), count)

    def test_bad_listener_options(self):
        for query in ("max_streams=0", "speed=9", "goaway_after=x"):
            with self.subTest(query):
                answer = fetch(url(HTTP, "/h2-listener?" + query, "http"))
                self.assertEqual(answer.status, 400)


class Multiplexing(unittest.TestCase):
    def parallel(self, port, count, path, *extra):
        """curl --parallel with count URLs; answers the statuses and stderr."""
        args = ["--http2", "--parallel", "--parallel-max", str(count), "-w", "%{http_code}\n", *extra]
        for i in range(count):
            args += ["-o", "/dev/null", url(port, path % i)]
        code, out, err = curl(*args)
        self.assertEqual(code, CURL_OK, err)
        return out.decode().split(), err

    def test_many_requests_share_one_connection(self):
        logs = Logs()
        statuses, _ = self.parallel(H2, 60, "/sized/%d/delay=50/p.zip", "-I")
        self.assertEqual(statuses, ["200"] * 60)
        self.assertEqual(len(logs.connects("h2")), 1)
        (requests, peak), = logs.closes("h2", 1).values()
        self.assertEqual(requests, 60)
        self.assertGreater(peak, 1)
        self.assertEqual(sorted(logs.requests()),
                         sorted("HEAD /sized/%d/delay=50/p.zip" % i for i in range(60)))

    def test_one_stream_listener_never_runs_two(self):
        logs = Logs()
        statuses, _ = self.parallel(ONE_STREAM, 5, "/sized/%d/delay=100/o.zip")
        self.assertEqual(statuses, ["200"] * 5)
        connections = logs.connects("h2_one_stream")
        closes = logs.closes("h2_one_stream", len(connections))
        self.assertEqual(sum(requests for requests, _ in closes.values()), 5)
        self.assertEqual({peak for _, peak in closes.values()}, {1})

    def test_big_body_beside_small_answers(self):
        # 48 MiB overruns curl's stream window: only flow control done right
        # gets it through, and the small answers must not wait for it.
        size = 48 << 20
        logs = Logs()
        body_file = os.path.join(work, "big")
        args = ["--http2", "--parallel", "--parallel-max", "30", "-w", "%{http_code}\n",
                "-o", body_file, url(H2, "/bytes/%d" % size)]
        for i in range(20):
            args += ["-o", "/dev/null", url(H2, "/sized/%d/-/big.zip" % i)]
        code, out, err = curl(*args)
        self.assertEqual((code, out.decode().split()), (CURL_OK, ["200"] * 21), err)
        digest = hashlib.sha256()
        for offset in range(0, size, len(PATTERN)):
            digest.update(PATTERN)
        with open(body_file, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest.hexdigest())
        self.assertEqual(len(logs.connects("h2")), 1)


class FlowControl(unittest.TestCase):
    """curl grants windows of many megabytes and keeps them open: a client of
    our own (hyper-h2 as the client side) grants a little at a time, and h2
    on its side fails on any DATA beyond what was granted."""

    WINDOW = 16384
    GRANTS = (5000, 16384, 1, 40000, 7)  # then repeated

    def test_server_sends_only_what_the_windows_allow(self):
        size = 300000
        context = ssl.create_default_context(cafile=CA)
        context.set_alpn_protocols(["h2"])
        with socket.create_connection(("localhost", int(H2)), timeout=20) as raw, \
                context.wrap_socket(raw, server_hostname="localhost") as sock:
            self.assertEqual(sock.selected_alpn_protocol(), "h2")
            conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True,
                                                                         header_encoding=None))
            conn.local_settings = h2.settings.Settings(client=True, initial_values={
                h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: self.WINDOW})
            conn.initiate_connection()
            stream = conn.get_next_available_stream_id()
            conn.send_headers(stream, [(b":method", b"GET"), (b":scheme", b"https"),
                                       (b":authority", b"localhost:" + H2.encode()),
                                       (b":path", b"/bytes/%d" % size)], end_stream=True)
            sock.sendall(conn.data_to_send())
            body = bytearray()
            granted = self.WINDOW  # the stream's window (the connection's is larger)
            grants = 0
            ended = False
            while not ended:
                data = sock.recv(65536)
                self.assertTrue(data, "the server closed the connection")
                for event in conn.receive_data(data):  # raises on DATA beyond a window
                    if isinstance(event, h2.events.DataReceived):
                        body += event.data
                    elif isinstance(event, h2.events.StreamEnded):
                        ended = True
                    elif isinstance(event, h2.events.StreamReset):
                        self.fail("stream reset: %s" % event.error_code)
                if len(body) == granted and not ended:
                    grant = self.GRANTS[grants % len(self.GRANTS)]
                    grants += 1
                    granted += grant
                    conn.increment_flow_control_window(grant, stream)
                    conn.increment_flow_control_window(grant)
                sock.sendall(conn.data_to_send())
            self.assertEqual(bytes(body), pattern(0, size))
            self.assertGreater(grants, 10)


class Http1Connections(unittest.TestCase):
    def test_kept_alive_connection_counts_once(self):
        logs = Logs()
        code, out, err = curl("-o", "/dev/null", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} ",
                              url(HTTP, "/page", "http"), url(HTTP, "/status/404", "http"),
                              url(HTTP, "/sized/5/-/a.zip", "http"))
        self.assertEqual(out, b"200 404 200 ", err)
        self.assertEqual([p for _, p in logs.connects("http")], ["http/1.1"])
        (requests, peak), = logs.closes("http", 1).values()
        self.assertEqual((requests, peak), (3, 1))

    def test_closing_answers_cost_a_connection_each(self):
        logs = Logs()
        code, out, err = curl("--http1.1", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} ",
                              url(HTTPS, "/no-length"), url(HTTPS, "/no-length"))
        self.assertEqual(out, b"200 200 ", err)
        self.assertEqual([p for _, p in logs.connects("https")], ["http/1.1", "http/1.1"])

    def test_failed_handshake_is_counted(self):
        logs = Logs()
        code, _, _ = curl(url(UNTRUSTED, "/page"))
        self.assertNotEqual(code, CURL_OK)
        self.assertEqual([p for _, p in logs.connects("https_untrusted")], ["failed"])


class RequestLog(unittest.TestCase):
    def test_http2_requests_are_logged_as_http1_ones(self):
        logs = Logs()
        fetch(url(H2, "/echo-path/log-me?x=1"), "--http2")
        fetch(url(H2, "/echo-path/log-me-too"), "--http2", "-I")
        fetch(url(HTTPS, "/echo-path/log-me-three"), "--http1.1")
        self.assertEqual(logs.requests(), ["GET /echo-path/log-me?x=1", "HEAD /echo-path/log-me-too",
                                           "GET /echo-path/log-me-three"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
