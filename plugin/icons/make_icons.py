#!/usr/bin/python3
"""Draws the plugin's icons and writes them as .ico files beside this script.

    make_icons.py [--preview DIR]

Pillow draws the pictures; the .ico files are written here byte by byte
(BMP-in-ICO: BITMAPINFOHEADER, palette, XOR bitmap, AND mask) so that every
image has exactly the colour depth the module promises: 16 colours (4 bits)
or 256 colours (8 bits). With --preview, each icon is also rendered 8x
enlarged on a light and a dark background into DIR as PNG files.

Pictures are either pixel grids (one character per pixel, "." transparent)
or shapes rasterised with 8x8 supersampling, so they stay crisp at 16x16.
"""

import argparse
import os
import struct
import sys

try:
    from PIL import Image, ImageDraw
except ImportError:  # the Debian package python3-pil; /usr/bin/python3 has it
    sys.exit("make_icons.py needs Pillow (apt package python3-pil)")

HERE = os.path.dirname(os.path.abspath(__file__))
SUPER = 8  # supersampling factor of drawn shapes

# --- Colours -----------------------------------------------------------------

NAVY = (22, 46, 104)
OCEAN = (46, 118, 214)
OCEAN_LIGHT = (128, 188, 246)
LAND = (64, 168, 64)
LAND_DARK = (28, 112, 44)
WHITE = (255, 255, 255)


# --- Pixel grids -------------------------------------------------------------

def from_grid(rows, colours):
    """An RGBA image from rows of characters; "." is transparent."""
    size = len(rows)
    img = Image.new("RGBA", (len(rows[0]), size), (0, 0, 0, 0))
    for y, row in enumerate(rows):
        if len(row) != len(rows[0]):
            raise ValueError("ragged grid row %d: %r" % (y, row))
        for x, ch in enumerate(row):
            if ch != ".":
                img.putpixel((x, y), colours[ch] + (255,))
    return img


# --- Supersampled shapes -----------------------------------------------------

def coverage(size, draw):
    """Pixel coverage (0..1) of whatever draw(ImageDraw, scale) paints white."""
    big = Image.new("L", (size * SUPER, size * SUPER), 0)
    draw(ImageDraw.Draw(big), SUPER)
    small = big.resize((size, size), Image.BOX)
    return [[small.getpixel((x, y)) / 255.0 for x in range(size)] for y in range(size)]


def solid(cov, threshold=0.5):
    return [[v >= threshold for v in row] for row in cov]


def edge(mask):
    """Pixels of the mask with a 4-neighbour outside it: a one-pixel outline."""
    size = len(mask)
    out = [[False] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            if not mask[y][x]:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if not (0 <= nx < size and 0 <= ny < size) or not mask[ny][nx]:
                    out[y][x] = True
                    break
    return out


def paint(img, mask, colour):
    size = len(mask)
    for y in range(size):
        for x in range(size):
            if mask[y][x]:
                img.putpixel((x, y), colour + (255,))


def mask_and(a, b):
    return [[p and q for p, q in zip(ra, rb)] for ra, rb in zip(a, b)]


# Continents of the globe as polygons in the unit disc (x right, y down):
# the Americas on the left, Europe and Africa on the right.
CONTINENTS = [
    [(-0.88, -0.40), (-0.58, -0.74), (-0.16, -0.82), (0.02, -0.62), (-0.18, -0.36),
     (-0.32, -0.06), (-0.50, 0.00), (-0.72, -0.14)],
    [(-0.38, 0.10), (-0.04, 0.18), (0.02, 0.42), (-0.18, 0.86), (-0.32, 0.62),
     (-0.44, 0.30)],
    [(0.22, -0.72), (0.56, -0.74), (0.64, -0.46), (0.88, -0.18), (0.76, 0.22),
     (0.54, 0.62), (0.40, 0.46), (0.30, 0.06), (0.16, -0.10), (0.20, -0.40)],
]


def globe(img, cx, cy, r):
    """A globe: ocean with a light top-left, green land, dark outline."""
    size = img.size[0]

    def disc(d, s):
        d.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s], fill=255)

    body = solid(coverage(size, disc))
    outline = edge(body)
    paint(img, body, OCEAN)

    def shine(d, s):
        d.ellipse([(cx - r * 0.78) * s, (cy - r * 0.80) * s,
                   (cx - r * 0.05) * s, (cy - r * 0.10) * s], fill=255)

    paint(img, mask_and(body, solid(coverage(size, shine))), OCEAN_LIGHT)

    def land(d, s):
        for poly in CONTINENTS:
            d.polygon([((cx + px * r) * s, (cy + py * r) * s) for px, py in poly], fill=255)

    land_mask = mask_and(body, solid(coverage(size, land), 0.45))
    paint(img, land_mask, LAND)
    # A darker rim on the land's lower right gives it some relief.
    for y in range(size - 1):
        for x in range(size - 1):
            if land_mask[y][x] and (not land_mask[y + 1][x] or not land_mask[y][x + 1]):
                img.putpixel((x, y), LAND_DARK + (255,))
    paint(img, outline, NAVY)


# --- The pictures ------------------------------------------------------------

def draw_connect():
    """A globe: the web to connect to."""
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    globe(img, 8, 8, 7.2)
    return img


def draw_back():
    """A bent arrow that points up and back, as for a parent folder."""
    return from_grid([
        "................",
        "....k...........",
        "...kak..........",
        "..kaagk.........",
        ".kaagggk........",
        "kaaggggdk.......",
        "kkkaggdkkk......",
        "...kagdk........",
        "...kagdk........",
        "...kagdkkkkkkkk.",
        "...kaggaaaaaaadk",
        "...kagggggggggdk",
        "...kkddddddddddk",
        "....kkkkkkkkkkkk",
        "................",
        "................",
    ], {"k": (24, 84, 28), "a": (156, 224, 112), "g": (72, 172, 56),
        "d": (40, 124, 40)})


def draw_lang():
    """A speech bubble with the letter A: the language of the texts."""
    return from_grid([
        "................",
        "...kkkkkkkkkk...",
        "..kllllllllllk..",
        ".kbllllwwllllbk.",
        ".kbbbbwbbwbbbbk.",
        ".kbbbbwbbwbbbbk.",
        ".kbbbbwwwwbbbbk.",
        ".kbbbwbbbbwbbbk.",
        ".kbbbwbbbbwbbbk.",
        ".kbbbbbbbbbbbdk.",
        "..kdbbbddddddk..",
        "...kkbdkkkkkk...",
        "....kbk.........",
        "...kbk..........",
        "...kk...........",
        "................",
    ], {"k": (20, 60, 130), "l": (110, 170, 240), "b": (52, 124, 220),
        "d": (36, 96, 182), "w": WHITE})


def draw_book():
    """A red bookmark ribbon with a notched end."""
    return from_grid([
        "...kkkkkkkkkk...",
        "...kdddddddddk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrrrrrsk..",
        "...klrrrkrrrsk..",
        "...klrrk.krrsk..",
        "...klrk...krsk..",
        "...kkk.....kkk..",
    ], {"k": (110, 14, 20), "d": (150, 24, 30), "l": (246, 120, 110),
        "r": (214, 40, 40), "s": (170, 28, 32)})


def link_ring(x0, y0, x1, y1):
    """One chain link: a rounded rectangular ring two pixels wide. Maps each
    pixel to "o" (outer edge, dark) or "i" (inner edge, light)."""
    pixels = {}
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if x in (x0, x1) and y in (y0, y1):
                continue  # rounded outer corners
            if x0 + 2 <= x <= x1 - 2 and y0 + 2 <= y <= y1 - 2:
                continue  # the hole
            outer = x in (x0, x1) or y in (y0, y1) or (x in (x0 + 1, x1 - 1) and y in (y0 + 1, y1 - 1))
            pixels[(x, y)] = "o" if outer else "i"
    for x, y in ((x0 + 2, y0 + 2), (x1 - 2, y0 + 2), (x0 + 2, y1 - 2), (x1 - 2, y1 - 2)):
        pixels[(x, y)] = "i"  # rounded corners of the hole
    return pixels


def draw_link():
    """Two interlocked chain links: the left one passes over the right one's
    top and under its left side."""
    left, right = link_ring(0, 3, 9, 10), link_ring(6, 5, 15, 12)
    shades = {"left": {"o": (20, 56, 130), "i": (90, 150, 230)},
              "right": {"o": (20, 56, 130), "i": (140, 190, 245)}}
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    owner = {p: ("right", v) for p, v in right.items()}
    for p, v in left.items():
        if p in owner and p[0] < 8:
            continue  # the right link's left side lies on top here
        owner[p] = ("left", v)
    for p, (which, v) in owner.items():
        img.putpixel(p, shades[which][v] + (255,))
    return img


def draw_folder_globe(size):
    """The plugin's emblem: a yellow folder with a globe in front of it."""
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    u = size / 32.0
    edge_c, back_c, front_c, light_c = (140, 92, 12), (226, 172, 48), (250, 208, 84), (255, 236, 160)

    def back(d, s):
        d.polygon([(1 * u * s, 5 * u * s), (11 * u * s, 5 * u * s), (14 * u * s, 8 * u * s),
                   (30 * u * s, 8 * u * s), (30 * u * s, 27 * u * s), (1 * u * s, 27 * u * s)],
                  fill=255)

    def front(d, s):
        d.polygon([(1 * u * s, 11 * u * s), (30 * u * s, 11 * u * s),
                   (30 * u * s, 27 * u * s), (1 * u * s, 27 * u * s)], fill=255)

    back_m = solid(coverage(size, back))
    front_m = solid(coverage(size, front))
    paint(img, back_m, back_c)
    paint(img, edge(back_m), edge_c)
    paint(img, front_m, front_c)
    # A light line along the front flap's top edge.
    fy = min(y for y in range(size) if any(front_m[y]))
    for x in range(size):
        if front_m[fy + 1][x] and not edge(front_m)[fy + 1][x]:
            img.putpixel((x, fy + 1), light_c + (255,))
    paint(img, edge(front_m), edge_c)
    globe(img, 20.5 * u, 19.5 * u, 10.5 * u)
    return img


def draw_main_small():
    """The emblem at 16x16: the folder pixel by pixel, a smaller globe drawn."""
    img = from_grid([
        "................",
        "................",
        "kkkkk...........",
        "kyyyyk..........",
        "kyyyyykkkkkkkk..",
        "kkkkkkkkkkkkkkk.",
        "kllllllllllllfk.",
        "kfffffffffffffk.",
        "kfffffffffffffk.",
        "kfffffffffffffk.",
        "kfffffffffffffk.",
        "kfffffffffffffk.",
        "kfffffffffffffk.",
        "kkkkkkkkkkkkkkk.",
        "................",
        "................",
    ], {"k": (140, 92, 12), "y": (226, 172, 48), "f": (250, 208, 84),
        "l": (255, 236, 160)})
    globe(img, 10.5, 10.5, 5.5)
    return img


# Resource name -> (file name, [(image, bits per pixel), ...]).
def icons():
    return {
        "ZCONNECT": ("zconnect.ico", [(draw_connect(), 4)]),
        "ZBACK": ("zback.ico", [(draw_back(), 8)]),
        "ZLANG": ("zlang.ico", [(draw_lang(), 8)]),
        "ZBOOK": ("zbook.ico", [(draw_book(), 8)]),
        "ZLINK": ("zlink.ico", [(draw_link(), 4)]),
        "MAINICON": ("mainicon.ico", [(draw_folder_globe(32), 4), (draw_main_small(), 4)]),
    }


# --- ICO writing -------------------------------------------------------------

def palette_of(img, bpp):
    """Palette with black first: transparent pixels use index 0, which the
    XOR step leaves as the background under a set AND bit."""
    colours = [(0, 0, 0)]
    for r, g, b, a in img.getdata():
        if a and (r, g, b) not in colours:
            colours.append((r, g, b))
    if len(colours) > (1 << bpp):
        raise ValueError("%d colours do not fit %d bits per pixel" % (len(colours), bpp))
    return colours + [(0, 0, 0)] * ((1 << bpp) - len(colours))


def bmp_image(img, bpp):
    """The icon image as stored in an .ico: header, palette, XOR rows, AND rows,
    both bottom-up with rows padded to four bytes."""
    w, h = img.size
    palette = palette_of(img, bpp)
    index = {c: i for i, c in reversed(list(enumerate(palette)))}
    xor_stride = ((w * bpp + 31) // 32) * 4
    and_stride = ((w + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):
        xor, mask = bytearray(xor_stride), bytearray(and_stride)
        for x in range(w):
            r, g, b, a = img.getpixel((x, y))
            i = index[(r, g, b)] if a else 0
            if not a:
                mask[x // 8] |= 0x80 >> (x % 8)
            if bpp == 8:
                xor[x] = i
            elif bpp == 4:
                xor[x // 2] |= i << (4 if x % 2 == 0 else 0)
            else:
                raise ValueError("unsupported depth %d" % bpp)
        xor_rows.append(bytes(xor))
        and_rows.append(bytes(mask))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bpp, 0, len(pixels), 0, 0, 0, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + pal + pixels


def ico_bytes(images):
    blobs = [bmp_image(img, bpp) for img, bpp in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (img, bpp), blob in zip(images, blobs):
        w, h = img.size
        colours = (1 << bpp) if bpp < 8 else 0  # 0 stands for 256 or more
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


# --- Preview -----------------------------------------------------------------

def preview(name, images, folder, scale=8):
    """Each image enlarged, on a light and on a dark background, side by side."""
    width = sum(img.size[0] for img, _ in images) * scale * 2 + 16 * len(images) * 2
    height = max(img.size[1] for img, _ in images) * scale + 16
    sheet = Image.new("RGB", (width, height), (128, 128, 128))
    x = 8
    for img, _ in images:
        big = img.resize((img.size[0] * scale, img.size[1] * scale), Image.NEAREST)
        for bg in ((246, 246, 240), (40, 40, 48)):
            tile = Image.new("RGBA", big.size, bg + (255,))
            tile.alpha_composite(big)
            sheet.paste(tile.convert("RGB"), (x, 8))
            x += big.size[0] + 16
    sheet.save(os.path.join(folder, name.lower() + ".png"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="DIR", help="also write enlarged PNG previews")
    args = parser.parse_args()
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
    for name, (file_name, images) in icons().items():
        with open(os.path.join(HERE, file_name), "wb") as f:
            f.write(ico_bytes(images))
        if args.preview:
            preview(name, images, args.preview)
        print("%-9s %s: %s" % (name, file_name, ", ".join(
            "%dx%d %d bpp" % (img.size[0], img.size[1], bpp) for img, bpp in images)))


if __name__ == "__main__":
    main()
