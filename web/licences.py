#!/usr/bin/env python3
"""Writes the site's licence texts: licences.html, which the page links to,
with the licence of every part the site ships, and the file the minified
image add-on names for its licence.

    licences.py SITE PROJECT_LICENCE XTERM_PACKAGE ADDON_PACKAGE EMSCRIPTEN_ROOT

The Emscripten run-time's texts come from its own LICENSE where it has one
(as Emscripten's own releases do), else from Debian's machine-readable
copyright file, whose paragraphs are chosen for the files the program is
built from: the run-time's JavaScript and the C and C++ libraries linked
into the WebAssembly.
"""

import fnmatch
import html
import json
import re
import sys
from pathlib import Path

DEBIAN_COPYRIGHT = Path('/usr/share/doc/emscripten/copyright')

# One file of each part of Emscripten that the site ships.
SHIPPED = [
    'src/preamble.js',
    'src/library.js',
    'src/library_async.js',
    'src/URIUtils.js',
    'system/lib/libc/emscripten_memcpy.c',
    'system/lib/libc/emscripten_libc_stubs.c',
    'system/lib/libc/musl/src/stdio/vfprintf.c',
    'system/lib/libcxx/src/string.cpp',
    'system/lib/libcxxabi/src/cxa_handlers.cpp',
    'system/lib/compiler-rt/lib/builtins/udivti3.c',
    'system/lib/dlmalloc.c',
]

# Code from elsewhere in the minified add-on, with the notices its sources
# carry (each of them under the MIT licence).
ADDON_BUNDLED = [
    ('the sixel decoder of the npm package sixel, under the MIT licence',
     'Copyright (c) 2019, 2021 Joerg Breitbart.'),
    ('the base64 decoder of the npm package xterm-wasm-parts, under the MIT licence',
     'Copyright (c) 2023 The xterm.js authors.'),
    ('parts of Visual Studio Code (vs/base), under the MIT licence', 'Copyright (c) Microsoft Corporation.'),
    ('a run-time helper of the npm package inwasm', 'Its source in the add-on carries no notice.'),
]


def paragraphs(text):
    return [block for block in re.split(r'\n[ \t]*\n', text) if block.strip()]


def field(block, name):
    """The value of a field of a copyright paragraph, its continuation lines
    included."""
    match = re.search(rf'^{name}:(.*(?:\n[ \t].*)*)', block, re.MULTILINE)
    return match.group(1) if match else None


def debian_sections(copyright_text):
    """The paragraphs that cover the shipped files (in the format's rule, the
    last that matches a file wins), then the licence texts they name."""
    blocks = paragraphs(copyright_text)
    files_blocks = [block for block in blocks if field(block, 'Files') is not None]
    chosen = []
    for path in SHIPPED:
        matching = [block for block in files_blocks
                    if any(fnmatch.fnmatchcase(path, pattern) for pattern in field(block, 'Files').split())]
        if matching and matching[-1] not in chosen:
            chosen.append(matching[-1])
    names = []
    for block in chosen:
        expression = field(block, 'License').splitlines()[0].strip()
        for name in re.split(r'\s+(?:or|and)\s+', re.sub(r'\s+with\s+.*exception', '', expression)):
            if name not in names:
                names.append(name)
    standalone = {}
    for block in blocks:
        if block.startswith('License:') and field(block, 'Files') is None:
            standalone.setdefault(block.splitlines()[0][len('License:'):].strip(), block)
    texts = []
    for name in names:
        if name not in standalone:
            continue
        texts.append(standalone[name])
        # A text Debian keeps once for all its packages, in common-licenses.
        reference = field(standalone[name], 'Reference')
        if reference is not None and Path(reference.strip()).exists():
            texts.append(Path(reference.strip()).read_text())
    return chosen + texts


def section(title, note, texts):
    parts = [f'<section>\n<h2>{html.escape(title)}</h2>\n']
    if note:
        parts.append(f'<p>{note}</p>\n')
    for text in texts:
        parts.append(f'<pre>{html.escape(text.strip())}</pre>\n')
    parts.append('</section>\n')
    return ''.join(parts)


def main(site, project_licence, xterm, addon, emscripten):
    site, xterm, addon, emscripten = Path(site), Path(xterm), Path(addon), Path(emscripten)
    version = {package: json.loads((package / 'package.json').read_text())['version'] for package in (xterm, addon)}
    addon_licence = (addon / 'LICENSE').read_text()
    bundled = ''.join(f'\nIt includes {what}:\n{notice}\n' for what, notice in ADDON_BUNDLED)

    if (emscripten / 'LICENSE').exists():
        emscripten_texts = [(emscripten / 'LICENSE').read_text()]
        emscripten_source = 'from its LICENSE file'
    else:
        emscripten_texts = debian_sections(DEBIAN_COPYRIGHT.read_text())
        emscripten_source = 'from Debian\'s copyright file for the package emscripten, the paragraphs for the parts shipped here'
    musl = emscripten / 'system/lib/libc/musl/COPYRIGHT'
    if musl.exists():
        emscripten_texts.append(musl.read_text())

    page = ''.join([
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        '<title>lsqplot — licences</title>\n<link rel="icon" href="data:,">\n'
        '<style>body{margin:0 1rem 2rem;background:#202020;color:#e0e0e0;font-family:system-ui,sans-serif}'
        'a{color:#87afff}pre{white-space:pre-wrap;font-size:.875rem;background:#000;padding:.5rem}</style>\n'
        '</head>\n<body>\n<h1>Licences</h1>\n<p><a href="./">Back to the page</a>. '
        'This site ships the following, each under its own licence.</p>\n',
        section('lsqplot', 'The program: <code>lsqplot.js</code> and <code>lsqplot.wasm</code>, with the page '
                'itself (<code>index.html</code>, <code>page.js</code>, <code>page.css</code>).',
                [Path(project_licence).read_text()]),
        section(f'xterm.js {version[xterm]}', 'The terminal: <code>xterm.js</code> and <code>xterm.css</code>, '
                'from the npm package @xterm/xterm. Parts of it come from Visual Studio Code, '
                'Copyright (c) Microsoft Corporation, under the same MIT licence.',
                [(xterm / 'LICENSE').read_text()]),
        section(f'@xterm/addon-image {version[addon]}', 'The terminal\'s images: <code>addon-image.js</code>, '
                'from the npm package @xterm/addon-image.', [addon_licence + bundled]),
        section('The Emscripten run-time', 'The run-time that <code>lsqplot.js</code> carries and the C and '
                'C++ libraries compiled into <code>lsqplot.wasm</code> (Emscripten\'s libc, built on musl, '
                'LLVM\'s libc++, libc++abi and compiler-rt, and dlmalloc); the texts '
                + html.escape(emscripten_source) + '.', emscripten_texts),
        '</body>\n</html>\n',
    ])
    site.mkdir(parents=True, exist_ok=True)
    (site / 'licences.html').write_text(page, encoding='utf-8')
    (site / 'addon-image.js.LICENSE.txt').write_text(
        f'@xterm/addon-image {version[addon]}, the npm package\'s licence:\n\n{addon_licence}{bundled}'
        '\nThe licences of everything on this site: licences.html\n', encoding='utf-8')


if __name__ == '__main__':
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
