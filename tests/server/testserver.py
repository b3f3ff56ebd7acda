#!/usr/bin/env python3
"""Local HTTP/1.1 and HTTP/2 server for velmora's tests, benchmarks and demo.

Usage:
  testserver.py --ports-file F --certs DIR [--site DIR] [--request-log L]
                [--connection-log C] [--h2-goaway-after N]

Needs Debian's python3 with python3-h2 (/usr/bin/python3; scripts/setup.sh
installs it). Listens on 127.0.0.1 only, on free ports, and writes their
numbers as JSON ({"http": p1, "https": p2, ...}) to F once all are listening
(written under a temporary name and renamed, so a reader never sees half a
file). Ends on SIGTERM or SIGINT; SIGUSR1 writes the stack of every thread
to stderr, for a hang.
  http             plain HTTP/1.1
  https            HTTP/1.1 over TLS with DIR/localhost.pem (signed by
                   DIR/ca.pem, see make-certs.sh); no ALPN
  https_untrusted  the same with the self-signed DIR/untrusted.pem
  h2               TLS with DIR/localhost.pem offering "h2" and "http/1.1" by
                   ALPN: HTTP/2 for a client that chooses it, else HTTP/1.1;
                   SETTINGS_MAX_CONCURRENT_STREAMS 1000
  h2_one_stream    as h2, SETTINGS_MAX_CONCURRENT_STREAMS 1; a request over
                   the limit (sent before the client saw it) gets RST_STREAM
                   REFUSED_STREAM and is neither logged nor counted
  h2_goaway        as h2, GOAWAY after the N-th request of every connection
                   (--h2-goaway-after, default 3): that request and the
                   earlier ones are answered, later ones on that connection
                   are not (the client sends them again on a new one), and the
                   connection closes once the answers are out
More HTTP/2 listeners on demand: /h2-listener below.
Address the TLS ports as "localhost": the certificates name that host.

Logs, for tests to count what a client did:
  --request-log L     every request line ("GET /site/index.htm") is appended
                      as it arrives, one a line, whatever the protocol
  --connection-log C  every connection: "CONNECT <listener> <n> <protocol>"
                      once it is set up (n counts that listener's connections
                      from 1; protocol "http/1.1", "h2", or "failed" for a
                      failed TLS handshake), "CLOSE <listener> <n>
                      requests=<r> peak=<p>" when it ends (p: most requests
                      answered at once, 1 at most over HTTP/1.1)

HTTP/2 gives every route the same status, headers and body as HTTP/1.1
(field names in lower case, no Connection field), with these differences:
  - a body "ending with the connection" (no Content-Length) ends with its
    stream; the connection stays;
  - a cut ("close" of /cut/ and /fault/, "stall" once its pause is over)
    resets the stream with RST_STREAM INTERNAL_ERROR after the bytes sent,
    or closes the whole connection with the /fault/ option scope=connection;
  - how=reset resets the TCP connection, as over HTTP/1.1, ending every
    stream on it;
  - a HEAD answer is whole at its headers: a cut after them does nothing;
  - /echo-headers shows :authority as "host" when no Host field came, and
    the Cookie fields of /cookie/echo are joined with "; ".

Routes (the same on every port and protocol; GET and HEAD unless told otherwise;
HEAD answers carry the headers of the GET answer and no body):
  /page                       200, a small HTML page with a few links
  /status/<code>              that status with a short text body ("status <code>");
                              204 and 304 have no body
  /redirect/<code>/<n>        <n> redirects with status <code> (300, 301, 302, 303,
                              307 or 308), each Location relative ("<n-1>"), then at
                              /redirect/<code>/0 a 200 page "redirect chain done"
  /redirect-abs/<code>/<n>    the same with absolute Locations
                              ("http[s]://<Host header>/redirect-abs/<code>/<n-1>")
  /redirect-long/<n>          302 to /echo-path/ followed by <n> letters "p" and ".htm"
  /redirect-to?url=<u>        302 to <u> (taken as it stands after "url=")
  /gzip/page.html             HTML page sent with Content-Encoding: gzip; unpacked it
                              is GZIP_PAGE (route_content.py)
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
  /bytes-page.html            raw bytes page: BYTES_PAGE (route_content.py; UTF-8 text, raw bytes
                              0x80..0xFF in text and in links)
  /echo-path/<anything>       200, text/html (a page without links), body: the
                              request target exactly as it arrived on the
                              request line, byte for byte
  /answer/<case>/<anything>   200 with the Content-Type, Content-Disposition and body
                              of ANSWERS[<case>] (route_content.py): zip, zip-named,
                              text, html, untyped-html, untyped-text, euro, evil,
                              con, both, inline, settings, untyped-xhtml; every one
                              with Last-Modified: ANSWER_DATE
  /flip/<key>/<anything>      the first GET of <key>: a zip named "flipped.zip"
                              (Content-Disposition); every later request: a page
  /utf8-only/<anything>       as /echo-path/, but 404 when the path (before "?"),
                              percent-decoded, is not UTF-8: a server that knows
                              only the form browsers send
  /bytes/<n>                  <n> deterministic bytes, streamed: byte i is
                              (i * 7 + (i >> 8)) & 0xFF repeated with a period of
                              1 MiB (route_content.pattern_block()); any size, 1 GiB and more
  /bytes/<n>?unsized          the same without Content-Length, ending with the
                              connection (Wine's WinHTTP stops a sized body at 2 GiB)
  /echo-headers               200, text/plain, body: the request headers as
                              received, one "Name: value" per line (CR LF)
  /long-links/<n>/<len>.htm   a page of <n> links of <len> characters that differ only at
                              their end ("/sized/1000/-/xxx...-<i>.zip")
  /links/<n>.htm              a page of <n> distinct links "item-<i>.htm" (about 50 bytes
                              a link), for large listings
  /filler/<n>.htm             a page of exactly <n> bytes: two links ("first.htm",
                              "second.zip"), then spaces, streamed; for pages near
                              and beyond the page size limit
  /tiny/<n>.htm[?gzip]        a page of <n> bytes of tiny links ("<a href=x123.htm>", a
                              thousand different ones repeated), streamed; with ?gzip
                              sent gzip-packed (Content-Encoding: gzip)
  /sized/<n>/<options>/<name> a file of <n> bytes ("x" repeated) whose Last-Modified is
                              sized_date(<n>): SIZED_EPOCH + <n> seconds. Options
                              ("&"-separated, "-" for none): delay=<ms> waits that long
                              before answering; gate=<g> waits until gate <g> has been
                              opened (/gate-open/), at most 60 s; date=none leaves
                              Last-Modified out;
                              head=<code> answers HEAD with <code>, Allow: GET and
                              Content-Length: 0 (a server refusing HEAD)
  /sizes/<n>/<options>/<key>.htm
                              a page of <n> links "/sized/<1000 + i>/<options>/<key>-<i>.zip"
  /dirtree/<key>/[sub<i>/...][file<j>.dat]
                              a folder tree as nginx's autoindex lists it: each folder
                              holds sub0/ and sub1/ (down to three levels below
                              /dirtree/<key>/) and file0.dat to file2.dat, whose bytes
                              are their path repeated to 50 + 97 j + 31 level bytes,
                              and links up, to /elsewhere/ and to another server
  /autoindex/<n>/             an nginx autoindex page of <n> rows: release-<i>.bin of
                              1000 + 37 i bytes, every 17th row a folder release-<i>/
  /autoindex-plain/<n>/       the same links on a plain page (no sizes, no dates)
  /dirloop/<key>/[a/...][f.txt]
                              a listing of a/ and f.txt at every depth: a folder that
                              holds itself forever
  /widetree/<key>/[w<ii>/...][f.txt]
                              a listing of w00/ to w49/ and f.txt ("wide") at every
                              depth: a tree 50 folders wide, without end
  /dirmixed/<key>/            a listing of ok/, gone/, broken/, file/, away/, up/ and
                              top.txt ("top"): ok/ lists x.txt ("x"); gone/ answers
                              404, broken/ 500, file/ a zip (application/zip), away/
                              302 to another site (<scheme>://localhost:<the same
                              port>/elsewhere/<key>/), up/ 301 to /elsewhere/<key>/
  /one-link?href=<u>          a page of one link to <u> (taken as it stands)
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
                                scope=connection
                                              over HTTP/2, close and stall end the
                                              connection, not only the stream
                                drip=<b>,<ms> sends <b> bytes every <ms> ms
                                length=none   no Content-Length (the body ends with
                                              the connection)
                                length=chunked
                                              chunked transfer coding (HTTP/1.1); a
                                              cut leaves out the last chunk
                                range=ignore  answers every Range request with the
                                              whole body (200)
                                gate=<g>      holds the body at byte gateat=<b> (default
                                              half way) until gate <g> is opened
                                              (/gate-open/<g>), or 20 s have passed;
                                              the request counts as arrived at the
                                              gate once it is held there
                                type=<t>      Content-Type <t> (percent-encoded),
                                              application/octet-stream by default
                                name=<n>      Content-Disposition: attachment with
                                              filename="<n>"
                                rangetotal=<t>
                                              the parts it sends (206) claim a
                                              complete length of <t>
                                etag=fixed|change|weak|none
                                              fixed (default): one strong ETag and
                                              Last-Modified; change: every GET is a
                                              new version (new ETag, new date, new
                                              content); weak: a weak ETag and a date;
                                              none: neither
                              A "Range: bytes=N-" request whose If-Range matches (or
                              has none) gets 206 with Content-Range (416 with
                              "bytes */<n>" when N is past the end); otherwise 200.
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
  /rst/<code>/<anything>      no answer: over HTTP/2 RST_STREAM with error code <code>
                              (400 above 4294967295),
                              over HTTP/1.1 the connection is closed
  /big-head/<n>/<key>         200 with a header block of about <n> bytes (fields
                              "X-Filler-<i>" of 1000 bytes), Content-Length: 8; the
                              body "big head" goes out only once gate <key> has been
                              opened, else the connection (HTTP/2: the stream) is
                              cut after 20 s; /answer-end/<key> tells a client that
                              ended at the headers ("held" or "gone") from one that
                              waited for the body
  /overrun/<n>/<key>          Content-Length: <n>, then the /bytes/ content on and on,
                              up to 1 GiB past <n>, for GET and HEAD alike: over
                              HTTP/2 DATA frames past the length, and on a HEAD
                              answer whose HEADERS leave the stream open; over
                              HTTP/1.1 the bytes follow the answer on the
                              connection. Bytes sent count in /fault-sent/<key>
  /drip/<key>/<b>,<ms>        Content-Length: 1 GiB, then <b> bytes of the /bytes/
                              content every <ms> ms, a body that goes on moving until
                              gate <key> opens ("released"), the client goes ("gone")
                              or 60 s have passed ("timed-out"); then the connection
                              (HTTP/2: the stream) is cut
  /answer-end/<key>           200, body: where the /big-head/, /overrun/ or /drip/ answer of
                              <key> stands, "<state> <body bytes sent>": "held" (at
                              its gate), "gone" (the client reset the stream or
                              closed the connection), "whole" (all of it sent),
                              "released" or "timed-out" (its gate opened, or not in
                              time); waits up to 20 s while it is "running"
  /h2-listener?<options>      200, body: the port of an HTTP/2 listener (as h2) with
                              these options ("&"-separated, all optional), made on the
                              first ask and the same for the same options after; its
                              connections are logged as listener "h2_<port>":
                                max_streams=<n>    SETTINGS_MAX_CONCURRENT_STREAMS
                                                   (default 1000)
                                goaway_after=<n>   GOAWAY after the n-th request of a
                                                   connection, as h2_goaway
                                rst_streams=<i,j>  the i-th, j-th ... request of every
                                                   connection is answered with
                                                   RST_STREAM at once
                                rst_code=<c>       their error code (default 2,
                                                   INTERNAL_ERROR)
                              400 for unknown options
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
  /slow-page/<key>/<path>     the sample site's file <path> as a page that takes as
                              long as the test likes: its text at once, then spaces
                              (64 every 50 ms) until gate <key> opens (at most
                              120 s, then cut), then the rest of 4 MiB of spaces;
                              /answer-end/<key> tells how it ended ("gone": the
                              client hung up)
  /gate-open/<key>            opens gate <key> once more; 200, text/html (so a
                              client can open it as a page), body: how many
                              requests have arrived at that gate so far
Anything else is 404 "not found".

Files: testserver.py (this: options, listeners, ports file), listeners.py
(making and closing listeners), route_table.py (the routes, written once
against exchange.py's Exchange), route_content.py (bodies and patterns),
http1_listener.py (HTTP/1.1, and the TLS handshake and ALPN choice of every
TLS listener), http2_listener.py (HTTP/2 connections), http2_exchange.py
(an HTTP/2 stream as the routes see it), worker_pool.py (the routes'
threads), server_logs.py (the logs); server_selftest.py checks them all
from outside with curl (ctest: test_server_selftest).
"""

import argparse
import faulthandler
import json
import os
import signal
import sys
import threading

try:
    import http2_listener
except ImportError as e:
    sys.exit("testserver.py: %s; run it with Debian's /usr/bin/python3 and python3-h2 "
             "(scripts/setup.sh installs it)" % e)
import route_table
import server_logs
from listeners import Listeners


def main():
    parser = argparse.ArgumentParser(description="velmora test server")
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--site")
    parser.add_argument("--request-log")
    parser.add_argument("--connection-log")
    parser.add_argument("--h2-goaway-after", type=int, default=3)
    args = parser.parse_args()
    route_table.site_dir = args.site
    server_logs.requests.path = args.request_log
    server_logs.connections.path = args.connection_log

    listeners = Listeners(args.certs)
    listeners.add_http("http")
    listeners.add_https("https", "localhost")
    listeners.add_https("https_untrusted", "untrusted")
    listeners.add_http2("h2", http2_listener.Http2Options())
    listeners.add_http2("h2_one_stream", http2_listener.Http2Options(max_streams=1))
    listeners.add_http2("h2_goaway", http2_listener.Http2Options(goaway_after=args.h2_goaway_after))
    route_table.http2_listener_factory = listeners.http2_on_demand

    tmp = args.ports_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(listeners.ports(), f)
    os.replace(tmp, args.ports_file)

    # For a hang: SIGUSR1 writes every thread's stack to stderr.
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    listeners.close()


if __name__ == "__main__":
    main()
