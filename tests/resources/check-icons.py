#!/usr/bin/env python3
"""Checks the icon groups of a built plugin module:

    check-icons.py MODULE

Reads the PE resource directory with nothing but the standard library and
checks that every icon group the plugin loads by name is there, with the
images, sizes and colour depths the host gets to see: in the group entry
(GRPICONDIRENTRY) and in the image itself (BITMAPINFOHEADER of the RT_ICON
resource). Also checks that each image has a transparent surround and a
visible picture, and that MAINICON is the first icon group (the module's
own icon). Exits 1 with a list of problems.
"""

import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14

# Group name -> [(width, height, bits per pixel), ...] in the group's order.
EXPECTED = {
    "MAINICON": [(32, 32, 4), (16, 16, 4)],
    "ZCONNECT": [(16, 16, 4)],
    "ZBACK": [(16, 16, 8)],
    "ZLANG": [(16, 16, 8)],
    "ZBOOK": [(16, 16, 8)],
    "ZLINK": [(16, 16, 4)],
}


class PeError(Exception):
    pass


class Pe:
    """Just enough of a PE file to walk its resource tree."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, sections = struct.unpack_from("<HH", data, pe + 4)
        opt_size = self.u16(pe + 20)
        opt = pe + 24
        magic = self.u16(opt)
        if magic == 0x10B:
            dirs = opt + 96
        elif magic == 0x20B:
            dirs = opt + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % magic)
        count = self.u32(dirs - 4)
        if count <= 2:
            raise PeError("no resource directory entry")
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
        if not self.rsrc_rva:
            raise PeError("the module has no resources")
        self.sections = []
        sec = opt + opt_size
        for i in range(sections):
            vsize, va, raw_size, raw_ptr = struct.unpack_from("<IIII", data, sec + 40 * i + 8)
            self.sections.append((va, max(vsize, raw_size), raw_ptr, raw_size))
        self.rsrc = self.offset(self.rsrc_rva)

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for va, size, raw_ptr, raw_size in self.sections:
            if va <= rva < va + size:
                if rva - va >= raw_size:
                    raise PeError("RVA 0x%x lies outside the file's data" % rva)
                return raw_ptr + rva - va
        raise PeError("RVA 0x%x is in no section" % rva)

    def directory(self, rel):
        """Entries of the resource directory at rel: [(key, is_dir, rel)],
        where key is a string for named entries and an int for IDs."""
        base = self.rsrc + rel
        named, ids = struct.unpack_from("<HH", self.data, base + 12)
        entries = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + 16 + 8 * i)
            if name & 0x80000000:
                at = self.rsrc + (name & 0x7FFFFFFF)
                length = self.u16(at)
                key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            else:
                key = name
            entries.append((key, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return entries

    def leaf(self, rel):
        """Bytes of a resource data entry, following the language level down."""
        rva, size = struct.unpack_from("<II", self.data, self.rsrc + rel)
        at = self.offset(rva)
        return self.data[at:at + size]

    def resources(self, type_id):
        """[(key, bytes)] of every resource of one type, first language each,
        in directory order."""
        out = []
        for key, is_dir, rel in self.directory(0):
            if key != type_id or not is_dir:
                continue
            for name, name_is_dir, name_rel in self.directory(rel):
                langs = self.directory(name_rel) if name_is_dir else []
                if not langs:
                    raise PeError("resource %r has no language entry" % (name,))
                _, lang_is_dir, lang_rel = langs[0]
                if lang_is_dir:
                    raise PeError("resource %r nests too deep" % (name,))
                out.append((name, self.leaf(lang_rel)))
        return out


def check_image(problems, where, image, width, height, bpp):
    if len(image) < 40:
        problems.append("%s: image of %d bytes has no BITMAPINFOHEADER" % (where, len(image)))
        return
    size, w, h2, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    if (size, w, h2, planes, bits, compression) != (40, width, 2 * height, 1, bpp, 0):
        problems.append(
            "%s: BITMAPINFOHEADER says size %d, %dx%d (half of %d), %d plane(s), "
            "%d bpp, compression %d; expected 40, %dx%d, 1 plane, %d bpp, none"
            % (where, size, w, h2 // 2, h2, planes, bits, compression,
               width, height, bpp))
        return
    clr_used = struct.unpack_from("<I", image, 32)[0]
    colours = clr_used or (1 << bpp)
    if colours > (1 << bpp):
        problems.append("%s: palette of %d colours for %d bpp" % (where, colours, bpp))
        return
    xor_stride = ((width * bpp + 31) // 32) * 4
    and_stride = ((width + 31) // 32) * 4
    and_at = 40 + 4 * colours + xor_stride * height
    if len(image) < and_at + and_stride * height:
        problems.append("%s: image data is cut short (%d bytes)" % (where, len(image)))
        return
    transparent = 0
    corners = []
    for row in range(height):  # stored bottom-up; only counts matter here
        line = image[and_at + row * and_stride:and_at + (row + 1) * and_stride]
        bits_set = [(line[x // 8] >> (7 - x % 8)) & 1 for x in range(width)]
        transparent += sum(bits_set)
        if row in (0, height - 1):
            corners += [bits_set[0], bits_set[-1]]
    opaque = width * height - transparent
    if not all(corners):
        problems.append("%s: a corner pixel is opaque; the picture needs a transparent surround"
                        % where)
    if opaque < width * height // 5:
        problems.append("%s: only %d of %d pixels are visible" % (where, opaque, width * height))


def check(path):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    problems = []
    images = {key: blob for key, blob in pe.resources(RT_ICON)}
    groups = pe.resources(RT_GROUP_ICON)
    names = [key for key, _ in groups]
    if not names or names[0] != "MAINICON":
        problems.append("the first icon group is %r, not MAINICON (the module's own icon)"
                        % (names[0] if names else None))
    found = {key: blob for key, blob in groups}
    for name, want in EXPECTED.items():
        blob = found.get(name)
        if blob is None:
            problems.append("icon group %s is missing (groups found: %s)"
                            % (name, ", ".join(map(str, names)) or "none"))
            continue
        reserved, kind, count = struct.unpack_from("<HHH", blob, 0)
        if (reserved, kind) != (0, 1) or len(blob) != 6 + 14 * count:
            problems.append("%s: malformed group header (%d, %d, %d images, %d bytes)"
                            % (name, reserved, kind, count, len(blob)))
            continue
        entries = [struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i) for i in range(count)]
        got = [(w or 256, h or 256, bits) for w, h, _, _, _, bits, _, _ in entries]
        if got != want:
            problems.append("%s: images %s, expected %s" % (name, got, want))
            continue
        for i, (w, h, colours, _, planes, bits, size, icon_id) in enumerate(entries):
            where = "%s image %d (%dx%d)" % (name, i + 1, w, h)
            want_colours = (1 << bits) if bits < 8 else 0
            if colours != want_colours or planes != 1:
                problems.append("%s: colour count %d and %d plane(s), expected %d and 1"
                                % (where, colours, planes, want_colours))
            image = images.get(icon_id)
            if image is None:
                problems.append("%s: RT_ICON %d is missing" % (where, icon_id))
                continue
            if len(image) != size:
                problems.append("%s: group entry says %d bytes, RT_ICON %d has %d"
                                % (where, size, icon_id, len(image)))
            check_image(problems, where, image, w, h, bits)
    return names, problems


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-icons.py MODULE")
    try:
        names, problems = check(sys.argv[1])
    except (OSError, PeError, struct.error) as e:
        print("FAIL: %s: %s" % (sys.argv[1], e), file=sys.stderr)
        return 1
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    if problems:
        return 1
    print("ok: %s: icon groups %s" % (sys.argv[1], ", ".join(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
