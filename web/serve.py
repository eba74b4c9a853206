#!/usr/bin/env python3
"""Serves the page's site on this machine, as any static host would, with
each file gzip-compressed for a browser that accepts it: the program and
the terminal are a third of their size that way.

    serve.py [--port PORT] [--bind ADDRESS] SITE
"""

import argparse
import functools
import gzip
import http.server
import os
import re

# What compresses well; images and archives are compressed already.
COMPRESSIBLE = ('.html', '.js', '.css', '.wasm', '.txt', '.json', '.webmanifest', '.svg')


def accepts_gzip(header):
    """Whether an Accept-Encoding header takes gzip: named (or *) without a
    quality of zero."""
    for item in header.split(','):
        name, _, parameters = item.strip().partition(';')
        if name.strip().lower() in ('gzip', '*'):
            quality = re.search(r'q\s*=\s*([0-9.]+)', parameters)
            return quality is None or float(quality.group(1)) > 0
    return False


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm'}
    # The compressed files, by path, with the size and time of the file
    # they were made from.
    compressed = {}

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split('?', 1)[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        if (not path.endswith(COMPRESSIBLE) or not os.path.isfile(path)
                or not accepts_gzip(self.headers.get('Accept-Encoding', ''))):
            return super().send_head()
        status = os.stat(path)
        made_from, body = self.compressed.get(path, (None, None))
        if made_from != (status.st_size, status.st_mtime_ns):
            with open(path, 'rb') as file:
                body = gzip.compress(file.read(), mtime=0)
            self.compressed[path] = ((status.st_size, status.st_mtime_ns), body)
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Last-Modified', self.date_time_string(status.st_mtime))
        self.end_headers()
        return _Body(body)


class _Body:
    """What send_head returns: read by copyfile, then closed."""

    def __init__(self, body):
        self.body = body

    def read(self, size=-1):
        body, self.body = self.body, b''
        return body

    def close(self):
        pass


def main():
    parser = argparse.ArgumentParser(description='Serves the page\'s site, compressed where the browser accepts it.')
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--bind', default='127.0.0.1')
    parser.add_argument('site')
    arguments = parser.parse_args()
    handler = functools.partial(Handler, directory=arguments.site)
    with http.server.ThreadingHTTPServer((arguments.bind, arguments.port), handler) as server:
        host, port = server.server_address[:2]
        print(f'Serving {arguments.site} at http://{host}:{port}/ (Ctrl-C stops)', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == '__main__':
    main()
