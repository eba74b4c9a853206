#!/usr/bin/env python3
"""Writes the site's files that are made from others:

    site_files.py index SITE INDEX_HTML STYLESHEET...
        SITE/index.html, with the stylesheets in it, so that the page shows
        its loading notice without waiting for another file;
    site_files.py worker SITE TEMPLATE FILE...
        SITE/service_worker.js, with the list of the site's files and a
        hash of their names and contents.
"""

import hashlib
import json
import sys
from pathlib import Path


def write_if_changed(path, text):
    """A file that would not change keeps its time, so that what is made
    from it is not made again."""
    if not path.exists() or path.read_text(encoding='utf-8') != text:
        path.write_text(text, encoding='utf-8')


def index(site, page, stylesheets):
    text = Path(page).read_text(encoding='utf-8')
    marker = '/* The page\'s styles and the terminal\'s, inlined at the build (@styles@). */\n'
    if marker not in text:
        sys.exit(f'{page}: no place for the styles')
    styles = ''.join(f'/* {Path(sheet).name} */\n{Path(sheet).read_text(encoding="utf-8")}' for sheet in stylesheets)
    write_if_changed(Path(site) / 'index.html', text.replace(marker, styles))


def worker(site, template, files):
    site = Path(site)
    names = sorted(Path(file).name for file in files)
    digest = hashlib.sha256()
    for name in names:
        content = (site / name).read_bytes()
        digest.update(f'{name}\0{len(content)}\0'.encode())
        digest.update(content)
    text = Path(template).read_text(encoding='utf-8')
    text = text.replace("'@version@'", f"'{digest.hexdigest()[:16]}'").replace('@files@', json.dumps(names))
    write_if_changed(site / 'service_worker.js', text)


if __name__ == '__main__':
    if len(sys.argv) >= 5 and sys.argv[1] == 'index':
        index(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) >= 5 and sys.argv[1] == 'worker':
        worker(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        sys.exit(__doc__)
