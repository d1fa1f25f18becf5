#!/usr/bin/python3
"""The pages of multi-page files as Pillow reads them (every frame of a GIF or TIFF file, every
image of an icon), for the tests of files written page by page.

  pillow_pages.py hashes FILE...    a line per file: its path, a tab, and each page as
                                    WxH:sha1 of its RGBA bytes (an icon's sorted, as Pillow
                                    lists an icon's images by size, not in file order), or
                                    error:NAME when Pillow cannot read the file
  pillow_pages.py same FILE FOLDER  a line when the file's pages, as raw RGBA bytes, are not
                                    the files in the folder (in any order)"""
import hashlib
import os
import sys

from PIL import Image


def pages(path):
    im = Image.open(path)
    if im.format == 'ICO':
        return [im.ico.frame(i) for i in range(len(im.ico.entry))], True
    out = []
    for i in range(getattr(im, 'n_frames', 1)):
        im.seek(i)
        out.append(im.copy())
    return out, False


if sys.argv[1] == 'hashes':
    for path in sys.argv[2:]:
        try:
            frames, icon = pages(path)
            out = [f'{f.size[0]}x{f.size[1]}:' + hashlib.sha1(f.convert('RGBA').tobytes()).hexdigest()
                   for f in frames]
            if icon:
                out.sort()
        except Exception as e:
            out = ['error:' + type(e).__name__]
        print(path + '\t' + ' '.join(out))
else:
    path, folder = sys.argv[2:4]
    got = sorted(f.convert('RGBA').tobytes() for f in pages(path)[0])
    want = sorted(open(os.path.join(folder, n), 'rb').read() for n in os.listdir(folder))
    if got != want:
        print(path, ': Pillow reads', len(got), 'pages,', len(want), 'expected, or other pixels')
