#!/usr/bin/python3
"""The servers that ask for a password (tests/server/auth-servers-lib.sh) seen
from outside, through curl's command-line tool: each asks without
credentials, answers with the right ones and refuses wrong ones; the digest
site refuses Basic; the redirect away from a site reaches the test server
without the site's credentials; the proxies forward to loopback and tunnel
CONNECT to the test server's TLS port; the access logs say what was sent.

Runs beside the live servers:
  VELMORA_TEST_AUTH_SERVERS=1 tests/posix/run-native-test.sh tests/server/auth_servers_selftest.py
(ctest: auth_servers_selftest). A server whose program is missing makes its
cases skip, saying why.
"""

import os
import re
import subprocess
import sys
import time
import unittest


def env(name):
    value = os.environ.get(name)
    if not value:
        sys.exit("%s is not set: run me with VELMORA_TEST_AUTH_SERVERS=1 tests/posix/run-native-test.sh" % name)
    return value


HTTP = env("VELMORA_TEST_HTTP_PORT")
HTTPS = env("VELMORA_TEST_HTTPS_PORT")
CA = env("VELMORA_TEST_CA_CERT")
REQUEST_LOG = env("VELMORA_TEST_REQUEST_LOG")
TREE = env("VELMORA_TEST_AUTH_TREE")
SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "site")
ECHO = "http://127.0.0.1:%s/echo-headers" % HTTP

# curl's exit code for a proxy that refused the tunnel.
CURL_RECV_ERROR = 56

# curl alone decides which proxy it uses: -x, nothing from the environment.
CURL_ENV = {k: v for k, v in os.environ.items()
            if k.lower() not in ("no_proxy", "http_proxy", "https_proxy", "all_proxy")}


class Server:
    """One of the servers: its port, log and credentials, or why it is missing."""

    def __init__(self, name):
        prefix = "VELMORA_TEST_%s_" % name
        self.port = os.environ.get(prefix + "PORT")
        self.log = os.environ.get(prefix + "LOG")
        self.missing = os.environ.get(prefix + "MISSING", "%sPORT is not set" % prefix)
        owner = "PROXY" if name == "TINYPROXY" else name
        self.user = os.environ.get("VELMORA_TEST_%s_USER" % owner)
        self.password = os.environ.get("VELMORA_TEST_%s_PASSWORD" % owner)
        self.realm = os.environ.get("VELMORA_TEST_%s_REALM" % owner)

    def url(self, path):
        return "http://127.0.0.1:%s%s" % (self.port, path)

    def credentials(self, password=None):
        return "%s:%s" % (self.user, self.password if password is None else password)


BASIC, DIGEST, PROXY, TINYPROXY = (Server(n) for n in ("BASIC", "DIGEST", "PROXY", "TINYPROXY"))


class Answer:
    def __init__(self, exit_code, stderr, status, headers, body, connect_status):
        self.exit = exit_code
        self.stderr = stderr
        self.status = status
        self.headers = headers
        self.body = body
        self.connect_status = connect_status

    def header(self, name):
        values = [v for k, v in self.headers if k == name]
        return values[-1] if values else None


def fetch(target, *args):
    """One transfer through curl: the last answer's status, headers (names in
    lower case) and body, and the status a proxy gave CONNECT."""
    run = subprocess.run(["curl", "-sS", "--cacert", CA, "--max-time", "60", "-D", "/dev/stderr",
                          "-w", "\n%{http_code} %{http_connect}", *args, target],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=CURL_ENV, timeout=90)
    body, _, codes = run.stdout.rpartition(b"\n")
    status, connect = (int(c) for c in codes.split())
    headers = []
    for line in run.stderr.decode("iso-8859-1").split("\r\n"):
        if line.startswith("HTTP/"):
            headers = []
        elif ":" in line:
            name, _, value = line.partition(":")
            headers.append((name.strip().lower(), value.strip()))
    return Answer(run.returncode, run.stderr.decode("utf-8", "replace"), status, headers, body, connect)


def direct(target, *args):
    return fetch(target, "--noproxy", "*", *args)


def tree_file(path):
    with open(os.path.join(TREE, path), "rb") as f:
        return f.read()


class Log:
    """The lines a log gets from now on. A server writes a request's line as
    it sends the answer, maybe just after curl has it: lines() waits (bounded)
    for as many as the test expects."""

    def __init__(self, path):
        self.path = path
        self.start = os.path.getsize(path) if os.path.exists(path) else 0

    def lines(self, count=0, limit_s=20.0):
        deadline = time.monotonic() + limit_s
        while True:
            with open(self.path, "rb") as f:
                f.seek(self.start)
                found = f.read().decode("iso-8859-1").splitlines()
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.05)


class SiteChecks:
    """What both password sites must do; SERVER, SCHEME and AUTH (curl's
    option for the scheme) come from the subclass."""

    def setUp(self):
        if not self.SERVER.port:
            self.skipTest(self.SERVER.missing)

    def get(self, path, *args, password=None):
        return direct(self.SERVER.url(path), *self.AUTH, "-u", self.SERVER.credentials(password), *args)

    def test_asks_without_credentials(self):
        answer = direct(self.SERVER.url("/pub/"))
        self.assertEqual(answer.status, 401, answer.stderr)
        challenge = answer.header("www-authenticate") or ""
        self.assertTrue(challenge.startswith(self.SCHEME + " "), challenge)
        self.assertIn('realm="%s"' % self.SERVER.realm, challenge)

    def test_lists_the_folder_with_the_right_credentials(self):
        answer = self.get("/pub/")
        self.assertEqual(answer.status, 200, answer.stderr)
        for link in (b'href="hello.txt"', b'href="my%20notes.txt"', b'href="data.bin"', b'href="docs/"'):
            self.assertIn(link, answer.body)

    def test_serves_the_tree_byte_for_byte(self):
        for path in ("pub/data.bin", "pub/my notes.txt", "pub/docs/guide.txt", "pub/empty.txt",
                     "many/item-200.txt"):
            with self.subTest(path):
                answer = self.get("/" + path.replace(" ", "%20"))
                self.assertEqual((answer.status, answer.body), (200, tree_file(path)))

    def test_many_lists_its_200_files(self):
        answer = self.get("/many/")
        self.assertEqual(answer.status, 200, answer.stderr)
        self.assertEqual(len(set(re.findall(rb'href="item-\d{3}\.txt"', answer.body))), 200)

    def test_refuses_a_wrong_password(self):
        answer = self.get("/pub/", password="not " + self.SERVER.password)
        self.assertEqual(answer.status, 401, answer.stderr)

    def test_open_folder_asks_nothing(self):
        answer = direct(self.SERVER.url("/open/readme.txt"))
        self.assertEqual((answer.status, answer.body), (200, tree_file("open/readme.txt")))

    def test_away_is_behind_the_password_and_redirects_to_the_test_server(self):
        self.assertEqual(direct(self.SERVER.url("/away/")).status, 401)
        answer = self.get("/away/")
        self.assertEqual((answer.status, answer.header("location")), (302, ECHO))

    def test_echo_shows_an_authorization_that_is_sent(self):
        # What the redirect test relies on: the echo would show the field.
        answer = direct(ECHO, "-H", "Authorization: Basic c2hvd246bWU=")
        self.assertEqual(answer.status, 200)
        self.assertIn(b"Authorization: Basic c2hvd246bWU=", answer.body)

    def test_the_redirect_away_carries_no_credentials(self):
        requests = Log(REQUEST_LOG)
        answer = self.get("/away/", "--location")
        self.assertEqual(answer.status, 200, answer.stderr)
        self.assertIn(b"Host: 127.0.0.1:%s" % HTTP.encode(), answer.body)
        self.assertNotIn(b"authorization", answer.body.lower())
        self.assertIn("GET /echo-headers", requests.lines(1))

    def test_log_says_what_was_sent(self):
        log = Log(self.SERVER.log)
        direct(self.SERVER.url("/pub/hello.txt"))
        self.get("/pub/hello.txt")
        self.get("/pub/hello.txt", password="wrong")
        direct(self.SERVER.url("/open/readme.txt"))
        self.assertEqual(log.lines(len(self.LOGGED)), self.LOGGED)


class BasicSite(SiteChecks, unittest.TestCase):
    SERVER = BASIC
    SCHEME = "Basic"
    AUTH = ("--basic",)
    # curl sends Basic at once, so each authenticated request is one line.
    LOGGED = ["GET /pub/hello.txt HTTP/1.1 401 - -",
              "GET /pub/hello.txt HTTP/1.1 200 Basic alice",
              "GET /pub/hello.txt HTTP/1.1 401 Basic alice",
              "GET /open/readme.txt HTTP/1.1 200 - -"]

    def test_password_holds_a_space(self):
        self.assertEqual(BASIC.password, "wonder land")
        answer = self.get("/pub/hello.txt", password="wonder")
        self.assertEqual(answer.status, 401)


class DigestSite(SiteChecks, unittest.TestCase):
    SERVER = DIGEST
    SCHEME = "Digest"
    AUTH = ("--digest",)
    # curl asks first without credentials, then answers the challenge.
    LOGGED = ["GET /pub/hello.txt HTTP/1.1 401 - -",
              "GET /pub/hello.txt HTTP/1.1 401 - -",
              "GET /pub/hello.txt HTTP/1.1 200 Digest bob",
              "GET /pub/hello.txt HTTP/1.1 401 - -",
              "GET /pub/hello.txt HTTP/1.1 401 Digest bob",
              "GET /open/readme.txt HTTP/1.1 200 - -"]

    def test_refuses_basic(self):
        log = Log(DIGEST.log)
        answer = direct(DIGEST.url("/pub/"), "--basic", "-u", DIGEST.credentials())
        self.assertEqual(answer.status, 401)
        self.assertTrue((answer.header("www-authenticate") or "").startswith("Digest "))
        self.assertEqual(log.lines(1), ["GET /pub/ HTTP/1.1 401 Basic -"])


class ProxyChecks:
    """What both proxies must do; SERVER and LOGGED come from the subclass."""

    PAGE = "http://127.0.0.1:%s/site/index.htm" % HTTP

    def setUp(self):
        if not self.SERVER.port:
            self.skipTest(self.SERVER.missing)

    def through(self, target, *args, password=None):
        return fetch(target, "-x", self.SERVER.url(""), "-U", self.SERVER.credentials(password), *args)

    def test_asks_without_credentials(self):
        answer = fetch(self.PAGE, "-x", self.SERVER.url(""))
        self.assertEqual(answer.status, 407, answer.stderr)
        self.assertTrue((answer.header("proxy-authenticate") or "").startswith("Basic realm="))
        self.assertIsNone(answer.header("www-authenticate"))

    def test_forwards_to_the_test_server_with_the_right_credentials(self):
        requests = Log(REQUEST_LOG)
        answer = self.through(self.PAGE)
        with open(os.path.join(SITE, "index.htm"), "rb") as f:
            self.assertEqual((answer.status, answer.body), (200, f.read()))
        self.assertIn("GET /site/index.htm", requests.lines(1))

    def test_tunnels_to_the_test_servers_tls_port(self):
        answer = self.through("https://localhost:%s/page" % HTTPS)
        self.assertEqual((answer.exit, answer.connect_status, answer.status), (0, 200, 200), answer.stderr)

    def test_refuses_a_tunnel_without_credentials(self):
        answer = fetch("https://localhost:%s/page" % HTTPS, "-x", self.SERVER.url(""))
        self.assertEqual((answer.exit, answer.connect_status), (CURL_RECV_ERROR, 407), answer.stderr)


class SquidProxy(ProxyChecks, unittest.TestCase):
    SERVER = PROXY

    def test_asks_again_for_a_wrong_password(self):
        answer = self.through(self.PAGE, password="wrong")
        self.assertEqual(answer.status, 407, answer.stderr)
        self.assertEqual(answer.header("proxy-authenticate"), 'Basic realm="%s"' % PROXY.realm)

    def test_log_says_what_was_sent(self):
        log = Log(PROXY.log)
        fetch(self.PAGE, "-x", PROXY.url(""))
        self.through(self.PAGE)
        self.through(self.PAGE, password="wrong")
        self.through("https://localhost:%s/page" % HTTPS)
        expected = ["GET %s HTTP/1.1 407 -" % self.PAGE,
                    "GET %s HTTP/1.1 200 carol" % self.PAGE,
                    "GET %s HTTP/1.1 407 carol" % self.PAGE,
                    "CONNECT localhost:%s HTTP/1.1 200 carol" % HTTPS]
        self.assertEqual(log.lines(len(expected)), expected)


class Tinyproxy(ProxyChecks, unittest.TestCase):
    SERVER = TINYPROXY

    def test_answers_a_wrong_password_as_if_the_site_asked(self):
        # Debian's tinyproxy 1.11: 401 and WWW-Authenticate, not 407. Should a
        # newer one answer 407, this case tells.
        answer = self.through(self.PAGE, password="wrong")
        self.assertEqual((answer.status, answer.header("www-authenticate")), (401, 'Basic realm="Tinyproxy"'))
        self.assertIsNone(answer.header("proxy-authenticate"))

    def test_log_names_each_request(self):
        log = Log(TINYPROXY.log)
        fetch(self.PAGE, "-x", TINYPROXY.url(""))
        self.through(self.PAGE)
        requests = [re.sub(r"^.*Request \(file descriptor \d+\): ", "", line)
                    for line in log.lines(4) if "Request (file descriptor" in line]
        self.assertEqual(requests, ["GET %s HTTP/1.1" % self.PAGE] * 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
