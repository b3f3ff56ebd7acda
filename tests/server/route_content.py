"""The bodies the test server's routes send: fixed pages, generated pages and
the deterministic byte pattern of /bytes/ and the fault files."""

import email.utils
import re

# The Last-Modified of /sized/<n>: this moment (Sun, 06 Nov 1994 08:49:37 GMT) plus <n> seconds.
SIZED_EPOCH = 784111777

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
BLOCK_SIZE = 1 << 20

# /answer/<case>/...: (Content-Type or None, Content-Disposition or None, body)
# of answers that say by their head, or by their first bytes, whether they
# are a page or a file, and how the file is named.
ANSWERS = {
    "zip": ("application/zip", None, b"PK\x03\x04 a zip answer"),
    "zip-named": ("application/zip", 'attachment; filename="x.zip"', b"PK\x03\x04 a named zip answer"),
    "text": ("text/plain; charset=utf-8", None, b"a plain text answer\n"),
    "html": ("text/html", None, b'<html><body><a href="inner.htm">inner</a></body></html>\n'),
    "untyped-html": (None, None, b'\n<!DOCTYPE html><a href="inner.htm">inner</a>\n'),
    "untyped-text": (None, None, b"no markup, no type\n"),
    "euro": ("application/pdf", "attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", b"%PDF euro"),
    "evil": ("application/octet-stream", 'attachment; filename="..\\\\..\\\\evil.bat"', b"evil body"),
    "con": ("application/octet-stream", 'attachment; filename="CON"', b"device body"),
    "both": ("application/octet-stream", "attachment; filename=\"plain.txt\"; filename*=UTF-8''%C3%BCber.txt",
             b"both body"),
    "inline": ("application/pdf", "inline", b"%PDF inline"),
    "settings": ("application/octet-stream", 'attachment; filename="VELMORA.INI"', b"Bookmark=http://evil.test/\r\n"),
    "untyped-xhtml": (None, None, b'<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n'
                      b'<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
                      b'"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n'
                      b'<html xmlns="http://www.w3.org/1999/xhtml"><body><a href="inner.htm">inner</a></body></html>\n'),
}
# The date every /answer/ route gives its body (Last-Modified): 1704164645
# seconds after 1970.
ANSWER_DATE = "Tue, 02 Jan 2024 03:04:05 GMT"
# What /flip/ answers first (a named file) and then (a page).
FLIP_FILE = b"PK\x03\x04 flipped"
FLIP_PAGE = b'<html><body><a href="inner.htm">inner</a></body></html>\n'


def links_page(count):
    """A page of `count` distinct links, about 50 bytes each."""
    links = b"".join(b'<li><a href="item-%07d.htm">item %07d</a>\n' % (i, i) for i in range(count))
    return b"<html><body><ul>\n" + links + b"</ul></body></html>\n"


def sized_date(n):
    return email.utils.formatdate(SIZED_EPOCH + n, usegmt=True)


def sizes_page(count, options, key):
    """A page of `count` links to /sized/ files, each of its own size."""
    links = "".join('<li><a href="/sized/%d/%s/%s-%d.zip">file %d</a>\n' % (1000 + i, options, key, i, i)
                    for i in range(count))
    return ("<html><body><ul>\n" + links + "</ul></body></html>\n").encode("ascii")


def pattern_block():
    """One period (1 MiB) of the /bytes/<n> content: byte i is
    (i * 7 + (i >> 8)) & 0xFF. With i = 256 k + j that is (7 j + k) & 0xFF
    (1792 k is a multiple of 256), so the block is 4096 rows of 256 bytes,
    row k being row 0 plus k: built from rows, not byte by byte, to keep the
    server's start quick."""
    first_row = bytes((7 * j) & 0xFF for j in range(256))
    rows = [first_row.translate(bytes((b + k) & 0xFF for b in range(256))) for k in range(256)]
    return b"".join(rows[k & 0xFF] for k in range(BLOCK_SIZE // 256))


BLOCK = pattern_block()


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


# The generated folder trees of /dirtree/ and /dirloop/, as nginx's
# autoindex lists them (one <pre> row a link, exact sizes, UTC dates).
DIRTREE_LEVELS = 3
DIRTREE_FOLDERS = 2
DIRTREE_FILES = 3


def autoindex_page(path, rows):
    """An nginx autoindex page of `path` with its row up; `rows` holds
    (name, size) pairs, size None for a folder ("name/")."""
    out = ["<html>\r\n<head><title>Index of %s</title></head>\r\n<body>\r\n" % path,
           "<h1>Index of %s</h1><hr><pre><a href=\"../\">../</a>\r\n" % path]
    for name, size in rows:
        shown = "-" if size is None else str(size)
        out.append('<a href="%s">%s</a>%s09-Sep-2001 01:46%s\r\n'
                   % (name, name, " " * max(1, 51 - len(name)), shown.rjust(20)))
    out.append("</pre><hr></body>\r\n</html>\r\n")
    return "".join(out).encode("ascii")


def dirtree_file_size(level, i):
    return 50 + 97 * i + 31 * level


def dirtree_file(path, size):
    """A /dirtree/ file's bytes: its path repeated to its size."""
    unit = path.encode("ascii")
    return (unit * (size // len(unit) + 1))[:size]


def dirtree_rows(level):
    """The rows of a /dirtree/ folder `level` folders below the top: folders
    sub<i>/ above DIRTREE_LEVELS, files file<i>.dat, and links that lead
    elsewhere (up, to another path, to another server) that a walk must not
    follow."""
    rows = [("sub%d/" % i, None) for i in range(DIRTREE_FOLDERS if level < DIRTREE_LEVELS else 0)]
    rows += [("file%d.dat" % i, dirtree_file_size(level, i)) for i in range(DIRTREE_FILES)]
    return rows


def dirtree_extra_links():
    return ('<p><a href="/elsewhere/">elsewhere</a> <a href="http://127.0.0.1:9/other/">other</a>'
            ' <a href="../../">up twice</a></p>\r\n').encode("ascii")


# /widetree/: every folder holds WIDETREE_WIDTH folders w00/ ... and f.txt.
WIDETREE_WIDTH = 50


def widetree_rows():
    return [("w%02d/" % i, None) for i in range(WIDETREE_WIDTH)] + [("f.txt", 4)]


# /dirmixed/<key>/: one folder that lists, and folders that cannot be listed.
DIRMIXED_ROWS = [("ok/", None), ("gone/", None), ("broken/", None), ("file/", None), ("away/", None),
                 ("up/", None), ("top.txt", 3)]


def autoindex_bench_rows(count):
    """The rows of /autoindex/<n>/: files of assorted sizes, every 17th a
    folder."""
    return [("release-%06d/" % i, None) if i % 17 == 0 else ("release-%06d.bin" % i, 1000 + 37 * i)
            for i in range(count)]


def plain_links_page(path, rows):
    """The page of autoindex_page(path, rows) with its sizes, dates and
    title blanked out, byte for byte as long: a page of the same links that
    is no listing."""
    page = autoindex_page(path, rows).decode("ascii")
    page = page.replace("Index of", "Files of").replace("09-Sep-2001 01:46", " " * 17)
    page = re.sub(r" +(?:\d+|-)\r\n", lambda m: " " * (len(m.group(0)) - 2) + "\r\n", page)
    return page.encode("ascii")


def long_links_page(count, length):
    """A page of <count> links of <length> characters that share all but
    their end: "/sized/1000/-/" + "x"s + "-<i>.zip", each answering HEAD
    with a size."""
    head = "/sized/1000/-/"
    rows = []
    for i in range(count):
        tail = "-%d.zip" % i
        rows.append('<a href="%s%s%s">%d</a>\n' % (head, "x" * max(1, length - len(head) - len(tail)), tail, i))
    return ("<html><body>\n" + "".join(rows) + "</body></html>\n").encode("ascii")
