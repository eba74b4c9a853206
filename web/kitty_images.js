// The page's terminal shows images as kitty's graphics protocol sends them,
// the part of it the program uses: a query answered OK, a transmission of
// RGB or RGBA pixels (in chunks, straight in the escape sequence) shown at
// the cursor without moving it, and its deletion. Each image pixel is one
// pixel of the screen, its colour exactly as sent; the program chooses the
// image's size from the terminal's size in those pixels, which the page
// tells it. xterm.js has no hook for APC strings, so the sequences are taken
// out of the program's output before the terminal parses the rest.
'use strict';

class KittyImages {
    // layer: the element over the terminal's screen that holds the images;
    // answer(text): sends a reply to the program as the terminal's.
    constructor(terminal, layer, answer) {
        this.terminal = terminal;
        this.layer = layer;
        this.answer = answer;
        // Images by id, each a canvas at a cell of one of the two screens.
        this.shown = new Map();
        // The transmission whose chunks are still arriving.
        this.loading = null;
        // Where the scanner is: in text, after an ESC in text, in an APC
        // string, or after an ESC in it.
        this.state = 'text';
        this.string_parts = [];
        terminal.buffer.onBufferChange(() => this.place());
    }

    // The program's output: text to the terminal, APC strings taken out,
    // each handled once the terminal has parsed what came before it.
    write(bytes) {
        let text_from = 0;
        let string_from = 0;
        for (let index = 0; index < bytes.length; ++index) {
            const byte = bytes[index];
            switch (this.state) {
            case 'text':
                if (byte === 0x1b) {
                    this.state = 'text escape';
                }
                break;
            case 'text escape':
                if (byte === 0x5f) {
                    // The ESC before it was this chunk's, or held back from the last.
                    if (index - 1 > text_from) {
                        this.terminal.write(bytes.subarray(text_from, index - 1));
                    }
                    this.state = 'string';
                    this.string_parts = [];
                    string_from = index + 1;
                } else {
                    if (index === 0) {
                        this.terminal.write(Uint8Array.of(0x1b));
                    }
                    this.state = byte === 0x1b ? 'text escape' : 'text';
                }
                break;
            case 'string':
                if (byte === 0x1b) {
                    this.state = 'string escape';
                }
                break;
            case 'string escape':
                // ESC \ ends the string; any other ESC ends it too, as ECMA-48
                // has it, and starts a sequence of its own.
                this.string_parts.push(bytes.subarray(string_from, Math.max(string_from, index - 1)));
                this.end_string();
                if (byte === 0x5c) {
                    this.state = 'text';
                    text_from = index + 1;
                } else {
                    this.terminal.write(Uint8Array.of(0x1b));
                    this.state = byte === 0x1b ? 'text escape' : 'text';
                    text_from = index;
                }
                break;
            }
        }
        if (this.state === 'text' || this.state === 'text escape') {
            // An ESC at the end is held back until the next byte tells what it starts.
            const end = this.state === 'text' ? bytes.length : bytes.length - 1;
            if (end > text_from) {
                this.terminal.write(bytes.subarray(text_from, end));
            }
        } else {
            const end = this.state === 'string' ? bytes.length : bytes.length - 1;
            this.string_parts.push(bytes.subarray(string_from, Math.max(string_from, end)));
        }
    }

    end_string() {
        let text = '';
        for (const part of this.string_parts) {
            for (let start = 0; start < part.length; start += 8192) {
                text += String.fromCharCode(...part.subarray(start, start + 8192));
            }
        }
        this.string_parts = [];
        if (text.startsWith('G')) {
            this.terminal.write('', () => this.command(text.slice(1)));
        }
    }

    command(text) {
        const separator = text.indexOf(';');
        const keys = {};
        for (const pair of (separator < 0 ? text : text.slice(0, separator)).split(',')) {
            const [key, value] = pair.split('=');
            keys[key] = value;
        }
        const payload = separator < 0 ? '' : text.slice(separator + 1);
        if (this.loading !== null) {
            // A later chunk carries only m (and q); the first one's keys hold.
            this.loading.payload.push(payload);
            if (keys.m !== '1') {
                const loaded = this.loading;
                this.loading = null;
                this.transmitted(loaded.keys, loaded.payload.join(''));
            }
            return;
        }
        const action = keys.a ?? 't';
        if (action === 'q') {
            const supported = (keys.f ?? '32') === '24' || keys.f === '32';
            this.reply(keys, supported && (keys.t ?? 'd') === 'd' && keys.o === undefined ? 'OK'
                : 'ENOTSUPPORTED:only f=24 or f=32, sent directly, uncompressed');
        } else if (action === 'T' || action === 't') {
            if (keys.m === '1') {
                this.loading = { keys, payload: [payload] };
            } else {
                this.transmitted(keys, payload);
            }
        } else if (action === 'd') {
            const what = keys.d ?? 'a';
            if (what === 'a' || what === 'A') {
                this.clear();
            } else if ((what === 'i' || what === 'I') && this.shown.has(keys.i)) {
                this.shown.get(keys.i).canvas.remove();
                this.shown.delete(keys.i);
            }
        }
    }

    // Replies go out unless q says otherwise: q=1 keeps OK back, q=2 all.
    reply(keys, message) {
        const quiet = Number(keys.q ?? 0);
        if (keys.i === undefined || quiet >= 2 || (quiet === 1 && message === 'OK')) {
            return;
        }
        this.answer(`\x1b_Gi=${keys.i};${message}\x1b\\`);
    }

    transmitted(keys, payload) {
        const width = Number(keys.s);
        const height = Number(keys.v);
        const channels = (keys.f ?? '32') === '24' ? 3 : 4;
        let bytes;
        try {
            bytes = atob(payload);
        } catch {
            bytes = '';
        }
        if (!(width > 0 && height > 0) || (keys.t ?? 'd') !== 'd' || keys.o !== undefined
            || (keys.f !== undefined && keys.f !== '24' && keys.f !== '32') || bytes.length < width * height * channels) {
            this.reply(keys, 'EINVAL:not an image this terminal shows');
            return;
        }
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        const image = context.createImageData(width, height);
        const rgba = image.data;
        for (let pixel = 0, from = 0; pixel < width * height; ++pixel, from += channels) {
            rgba[pixel * 4] = bytes.charCodeAt(from);
            rgba[pixel * 4 + 1] = bytes.charCodeAt(from + 1);
            rgba[pixel * 4 + 2] = bytes.charCodeAt(from + 2);
            rgba[pixel * 4 + 3] = channels === 4 ? bytes.charCodeAt(from + 3) : 255;
        }
        context.putImageData(image, 0, 0);
        const buffer = this.terminal.buffer.active;
        const id = keys.i ?? `unnamed ${this.shown.size}`;
        this.shown.get(id)?.canvas.remove();
        this.shown.set(id, { canvas, screen: buffer.type, row: buffer.baseY + buffer.cursorY, column: buffer.cursorX });
        this.layer.append(canvas);
        this.place();
        this.reply(keys, 'OK');
    }

    clear() {
        for (const { canvas } of this.shown.values()) {
            canvas.remove();
        }
        this.shown.clear();
        this.loading = null;
    }

    // Each image at its cell, one image pixel to a screen pixel: the layer
    // starts on a whole screen pixel, however the page around it falls.
    place() {
        const ratio = window.devicePixelRatio || 1;
        const dimensions = this.terminal._core?._renderService?.dimensions;
        const cell = dimensions?.css?.cell;
        const screen = this.layer.parentElement.querySelector('.xterm-screen') ?? this.layer.parentElement;
        const box = screen.getBoundingClientRect();
        const shift = (position) => (Math.round(position * ratio) - position * ratio) / ratio;
        const parent = this.layer.parentElement.getBoundingClientRect();
        this.layer.style.left = `${box.left - parent.left + shift(box.left)}px`;
        this.layer.style.top = `${box.top - parent.top + shift(box.top)}px`;
        const buffer = this.terminal.buffer.active;
        for (const image of this.shown.values()) {
            const visible = image.screen === buffer.type;
            image.canvas.hidden = !visible;
            if (!visible || cell === undefined) {
                continue;
            }
            const top = Math.round((image.row - buffer.viewportY) * cell.height * ratio) / ratio;
            const left = Math.round(image.column * cell.width * ratio) / ratio;
            // Scaled by a transform, not sized: layout keeps sizes in 64ths
            // of a CSS pixel, and a size a hair off the image's drops or
            // doubles a column of it.
            Object.assign(image.canvas.style, {
                left: `${left}px`,
                top: `${top}px`,
                width: `${image.canvas.width}px`,
                height: `${image.canvas.height}px`,
                transform: `scale(${1 / ratio})`,
            });
        }
    }
}

self.KittyImages = KittyImages;
