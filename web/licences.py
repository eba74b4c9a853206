#!/usr/bin/env python3
"""Writes the site's licence texts: licences.html, which the page links to,
with the licence of every part the site ships. Each text keeps its own line
breaks on any screen: a line too long for a phone's goes on indented, so
that the lines of the text stay apart from the breaks the screen needs.

    licences.py SITE PROJECT_LICENCE XTERM_PACKAGE EMSCRIPTEN_ROOT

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
        lines = ''.join(f'<span>{html.escape(line)}\n</span>' for line in text.strip().split('\n'))
        parts.append(f'<pre>{lines}</pre>\n')
    parts.append('</section>\n')
    return ''.join(parts)


def main(site, project_licence, xterm, emscripten):
    site, xterm, emscripten = Path(site), Path(xterm), Path(emscripten)
    version = json.loads((xterm / 'package.json').read_text())['version']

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
        'a{color:#87afff}pre{font-size:.875rem;background:#000;padding:.5rem;white-space:pre-wrap}'
        'pre span{display:block;padding-left:2ch;text-indent:-2ch;overflow-wrap:anywhere}</style>\n'
        '</head>\n<body>\n<h1>Licences</h1>\n<p><a href="./">Back to the page</a>. '
        'This site ships the following, each under its own licence.</p>\n',
        section('lsqplot', 'The program: <code>lsqplot.js</code> and <code>lsqplot.wasm</code>, with the page '
                'itself (<code>index.html</code>, <code>page.js</code>, <code>kitty_images.js</code>, '
                '<code>layout.js</code>, <code>service_worker.js</code>, <code>manifest.webmanifest</code> and '
                'its icons).',
                [Path(project_licence).read_text()]),
        section(f'xterm.js {version}', 'The terminal: <code>xterm.js</code>, and the styles of '
                '<code>xterm.css</code> in <code>index.html</code>, from the npm package @xterm/xterm. Parts of '
                'it come from Visual Studio Code, Copyright (c) Microsoft Corporation, under the same MIT licence.',
                [(xterm / 'LICENSE').read_text()]),
        section('The Emscripten run-time', 'The run-time that <code>lsqplot.js</code> carries and the C and '
                'C++ libraries compiled into <code>lsqplot.wasm</code> (Emscripten\'s libc, built on musl, '
                'LLVM\'s libc++, libc++abi and compiler-rt, and dlmalloc); the texts '
                + html.escape(emscripten_source) + '.', emscripten_texts),
        '</body>\n</html>\n',
    ])
    site.mkdir(parents=True, exist_ok=True)
    (site / 'licences.html').write_text(page, encoding='utf-8')


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
