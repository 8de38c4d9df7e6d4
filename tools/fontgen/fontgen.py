#!/usr/bin/env python3
"""Generates the 8 x 10 text-overlay font (src/overlay/font_cp437.cpp) from Debian console fonts.

The table holds 256 glyphs in code page 437 order, 10 bytes each. Byte k of a glyph is cell row k
counted from the bottom: row 0 is the row under the baseline (blank for letters and digits), rows
1 to 9 carry the shape. Bit 7 is the leftmost column.

Sources (Debian package console-data, GPL-2, see tools/fontgen/README.md):
  - alt-8x14.psf.gz: the 14-line EGA-style console font. Its lower half and its box-drawing block
    (codes 176-223) hold the code page 437 glyphs, and its nine cap rows (cell rows 2 to 10) are
    exactly the shapes the overlay uses. Every code whose character is the same in code page 866
    (the font's own order) and code page 437 is taken from it.
  - default8x16.psf.gz: the 16-line VGA console font in code page 437 order, with a Unicode table
    that this script uses to look each character up. It supplies the remaining codes (accented
    letters, Greek and mathematical signs), reduced from 16 to 10 rows.

Usage: fontgen.py [--fonts DIR] [--check] OUTPUT.cpp
  --check compares the freshly generated table with OUTPUT.cpp instead of writing it.
"""

import argparse
import gzip
import hashlib
import os
import struct
import sys

EGA_FONT = 'alt-8x14.psf.gz'
VGA_FONT = 'default8x16.psf.gz'
# sha256 of the uncompressed fonts of console-data 2:1.12-9, so a changed source is noticed.
EXPECTED_SHA256 = {
    EGA_FONT: 'b4cab08a2787140c47487b1779b68ca056ff14fd920967121ca9f65f8d72d4fe',
    VGA_FONT: 'c59824b72824a9818ff998c0197e74523e4981f6962760f60dbdfa07a474264f',
}

# Code page 437 graphic characters of the codes 1-31 and 127 (Python's codec maps them to controls).
CP437_LOW = '\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'


def cp437_char(code):
    if code < 32:
        return CP437_LOW[code]
    if code == 127:
        return '⌂'
    return bytes([code]).decode('cp437')


def read_psf(path):
    """Returns (height, glyphs, unicode->glyph index) of a PSF1 or PSF2 font."""
    with open(path, 'rb') as f:
        raw = f.read()
    data = gzip.decompress(raw) if path.endswith('.gz') else raw
    digest = hashlib.sha256(data).hexdigest()
    unicode_map = {}
    if data[:2] == b'\x36\x04':
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        if mode & 6:
            pos = 4 + count * height
            for index in range(count):
                while True:
                    (u,) = struct.unpack_from('<H', data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u != 0xFFFE:
                        unicode_map.setdefault(u, index)
        return height, glyphs, unicode_map, digest
    if data[:4] == b'\x72\xb5\x4a\x86':
        _, header, flags, count, size, height, width = struct.unpack_from('<7I', data, 4)
        if width != 8:
            sys.exit(f'{path}: glyphs are {width} pixels wide, 8 needed')
        glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        if flags & 1:
            pos = header + count * size
            for index in range(count):
                in_sequence = False
                while True:
                    b = data[pos]
                    if b == 0xFF:
                        pos += 1
                        break
                    if b == 0xFE:
                        in_sequence = True
                        pos += 1
                        continue
                    n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                    ch = data[pos:pos + n].decode('utf-8')
                    pos += n
                    if not in_sequence:
                        unicode_map.setdefault(ord(ch), index)
        return height, glyphs, unicode_map, digest
    sys.exit(f'{path}: not a PSF font')


def from_ega14(g):
    """14-line EGA glyph -> 10 rows, bottom first. Cap rows 2..10 become rows 9..1; row 0 takes the
    descender rows 11..13 merged, except for glyphs that fill the cell to its top (blocks, shades,
    box drawing), whose row 0 is cell row 11 so that they keep tiling."""
    fills_cell = g[0] or g[1]
    row0 = g[11] if fills_cell else (g[11] | g[12] | g[13])
    return bytes([row0]) + bytes(reversed(g[2:11]))


def drop_rows(rows, keep):
    """Shortens `rows` to `keep` rows by removing one row of the longest run of equal rows at a time
    (the last run of the longest length on ties), which keeps strokes and their proportions."""
    rows = list(rows)
    while len(rows) > keep:
        best_start, best_len, i = 0, 0, 0
        while i < len(rows):
            j = i
            while j + 1 < len(rows) and rows[j + 1] == rows[i]:
                j += 1
            if j - i + 1 >= best_len:
                best_start, best_len = i, j - i + 1
            i = j + 1
        del rows[best_start]
    return rows


def from_vga16(g):
    """16-line VGA glyph -> 10 rows, bottom first. The part above the baseline (cell rows 0..11,
    from the first row with ink, but at least rows 2..11) is reduced to nine rows; row 0 takes the
    descender rows 12..14 merged."""
    first = next((r for r in range(12) if g[r]), 2)
    above = drop_rows(g[min(first, 2):12], 9)
    row0 = g[12] | g[13] | g[14]
    return bytes([row0]) + bytes(reversed(above))


def build(font_dir):
    ega_h, ega, _, ega_sum = read_psf(os.path.join(font_dir, EGA_FONT))
    vga_h, vga, vga_uni, vga_sum = read_psf(os.path.join(font_dir, VGA_FONT))
    for name, digest in ((EGA_FONT, ega_sum), (VGA_FONT, vga_sum)):
        if digest != EXPECTED_SHA256[name]:
            print(f'note: {name} differs from the console-data 2:1.12-9 font (sha256 {digest})', file=sys.stderr)
    if ega_h != 14 or vga_h != 16 or len(ega) < 256:
        sys.exit('unexpected font geometry')
    table = bytearray()
    sources = []
    for code in range(256):
        same_in_866 = code < 128 or bytes([code]).decode('cp866') == bytes([code]).decode('cp437')
        if same_in_866:
            table += from_ega14(ega[code])
            sources.append('ega')
        else:
            index = vga_uni.get(ord(cp437_char(code)))
            if index is None:
                sys.exit(f'{VGA_FONT} has no glyph for code {code} ({cp437_char(code)!r})')
            table += from_vga16(vga[index])
            sources.append('vga')
    return bytes(table), sources


def verify(table):
    """The two glyphs the overlay's users rely on, byte for byte, and a few telling shapes."""
    def glyph(c):
        return table[10 * c:10 * c + 10]
    expected = {0x30: '007CC6C6E6F6DECEC67C', 0x41: '00C6C6C6FEC6C66C3810'}
    for code, hexbytes in expected.items():
        if glyph(code) != bytes.fromhex(hexbytes):
            sys.exit(f'glyph {code:#x} is {glyph(code).hex()}, expected {hexbytes}')
    if glyph(219) != b'\xff' * 10:
        sys.exit('code 219 is not a full block')
    if glyph(0x5F)[0] == 0:
        sys.exit('the underscore must sit on row 0')
    for code in (1, 3, 127, 176, 224):
        if not any(glyph(code)):
            sys.exit(f'code {code} is blank')


def render(table):
    out = []
    out.append('// Text-overlay font: 256 glyphs of 8 x 10 pixels in code page 437 order, 10 bytes per glyph.')
    out.append('// Byte k of a glyph is cell row k counted from the bottom (row 0 under the baseline); bit 7 is')
    out.append('// the leftmost column.')
    out.append('//')
    out.append('// GENERATED by tools/fontgen/fontgen.py from the console fonts alt-8x14 and default8x16 of')
    out.append('// the Debian package console-data (GPL-2); see font_cp437.SOURCE.md beside this file.')
    out.append('// Do not edit by hand: run `python3 tools/fontgen/fontgen.py src/overlay/font_cp437.cpp`.')
    out.append('#include "overlay/font.h"')
    out.append('')
    out.append('namespace kxv::overlay {')
    out.append('')
    out.append('const uint8_t kFont8x10[kFontBytes] = {')
    for code in range(256):
        g = table[10 * code:10 * code + 10]
        ch = cp437_char(code)
        label = ch if code >= 32 and code != 127 and ch.isprintable() and ch != '\\' else ''
        text = ', '.join(f'0x{b:02X}' for b in g)
        comment = f'// {code:3d}' + (f' {label}' if label.strip() else '')
        out.append(f'    {text}, {comment}')
    out.append('};')
    out.append('')
    out.append('} // namespace kxv::overlay')
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--fonts', default='/usr/share/consolefonts', help='folder holding the console fonts')
    parser.add_argument('--check', action='store_true', help='compare with OUTPUT instead of writing it')
    parser.add_argument('--show', action='store_true', help='print every glyph as text art')
    parser.add_argument('output')
    args = parser.parse_args()
    table, sources = build(args.fonts)
    verify(table)
    text = render(table)
    if args.show:
        for code in range(256):
            print(f'{code} {sources[code]}')
            for row in reversed(table[10 * code:10 * code + 10]):
                print('  ' + ''.join('#' if row & (0x80 >> i) else '.' for i in range(8)))
    if args.check:
        with open(args.output, encoding='utf-8') as f:
            if f.read() != text:
                sys.exit(f'{args.output} differs from the generated table')
        print(f'{args.output} is up to date')
        return
    with open(args.output, 'w', encoding='utf-8') as f:
        f.write(text)
    print(f'wrote {args.output}: {len(table)} bytes of glyphs')


if __name__ == '__main__':
    main()
