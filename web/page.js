// The page around the program: an xterm.js terminal with the image add-on,
// which answers the program's queries as a sixel terminal does, and one run
// of the program after another, each a fresh instance, each ended with its
// exit status as a shell would tell it.
'use strict';

(function () {
    const plot_width = 640;
    const plot_height = 480;
    // The report's 30 lines, the line of the first wait and the line the
    // exit status goes on, with one to spare.
    const least_rows = 33;
    const least_columns = 80;

    const font_size = 15;

    const stage = document.getElementById('stage');
    const frame = document.getElementById('frame');
    const element = document.getElementById('terminal');
    const terminal = new Terminal({
        cols: least_columns,
        rows: least_rows,
        // The report is read out by assistive technology from the terminal's
        // accessibility tree.
        screenReaderMode: true,
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        fontSize: font_size,
        lineHeight: 1,
        scrollback: 200,
        cursorBlink: false,
        theme: { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' },
    });
    // Sixel only: the add-on's iTerm image protocol has no use here.
    const images = new ImageAddon.ImageAddon({ iipSupport: false });
    terminal.loadAddon(images);
    keep_rescaled_images_sharp(images._renderer);
    terminal.open(element);
    // Tab leaves the terminal, as it leaves any other part of the page: the
    // program has no use for it, and the keys and buttons after the
    // terminal must be reachable from the keyboard.
    terminal.attachCustomKeyEventHandler((event) =>
        !(event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey));
    fit_font_to_screen();
    fit_for_plot();
    fit_to_width();
    terminal.onResize(fit_to_width);
    window.addEventListener('resize', fit_to_width);
    terminal.focus();

    // When the cells change size under an image (the browser zoomed while
    // the plot shows, say), the add-on redraws the image for them, smoothed;
    // redrawn pixel by pixel instead, the plot keeps to its 16 colours.
    function keep_rescaled_images_sharp(renderer) {
        if (typeof renderer?._rescaleImage !== 'function') {
            return;
        }
        const rescale = renderer._rescaleImage;
        renderer._rescaleImage = function (image, ...size) {
            const before = image.actual;
            rescale.call(this, image, ...size);
            const canvas = image.actual;
            const context = canvas !== before && canvas !== image.orig && canvas?.getContext?.('2d');
            if (context) {
                context.imageSmoothingEnabled = false;
                context.clearRect(0, 0, canvas.width, canvas.height);
                context.drawImage(image.orig, 0, 0, canvas.width, canvas.height);
            }
        };
    }

    // A screen too narrow for the terminal gets it scaled down to its width;
    // at a font whose least columns are as wide as the plot, the plot then
    // takes all of that width. The font is chosen once: the image add-on
    // would smooth a plot it redraws for other cells.
    function fit_font_to_screen() {
        const cell = cell_size();
        if (cell === null || least_columns * cell.width <= stage.clientWidth) {
            return;
        }
        terminal.options.fontSize = Math.ceil(font_size * plot_width / (least_columns * cell.width) * 10) / 10;
    }

    // The plot is placed above the last text row at scale 1: the text area
    // must be at least that large, in whole cells, and the report must fit
    // without scrolling.
    function fit_for_plot() {
        const cell = cell_size();
        if (cell === null) {
            return;
        }
        const rows = Math.max(least_rows, Math.ceil(plot_height / Math.floor(cell.height)) + 2);
        const columns = Math.max(least_columns, Math.ceil(plot_width / cell.width));
        terminal.resize(columns, rows);
    }

    // The terminal keeps its size in CSS pixels, where the plot is exact;
    // where the page is narrower, the whole terminal is scaled down to fit
    // (the image layer keeps to the nearest device pixel, see page.css),
    // and the frame around it takes the scaled size, so that the page
    // never scrolls sideways.
    function fit_to_width() {
        const width = element.offsetWidth;
        const height = element.offsetHeight;
        const room = stage.clientWidth;
        const scale = width > room && width > 0 ? room / width : 1;
        element.style.transform = scale === 1 ? '' : `scale(${scale})`;
        frame.style.width = `${width * scale}px`;
        frame.style.height = `${height * scale}px`;
    }

    // xterm.js keeps its cell size to itself; without it the terminal stays
    // at its least size.
    function cell_size() {
        const service = terminal._core && terminal._core._renderService;
        const cell = service && service.dimensions && service.dimensions.css && service.dimensions.css.cell;
        return cell && cell.width > 0 && cell.height > 0 ? cell : null;
    }

    // What the terminal writes is announced by the page as whole lines, at
    // each wait for the user; the terminal's own live region would announce
    // the report run together, or only that there is too much of it.
    const own_live_region = element.querySelector('.xterm-accessibility .live-region');
    if (own_live_region !== null) {
        own_live_region.setAttribute('aria-live', 'off');
        own_live_region.setAttribute('aria-hidden', 'true');
    }
    const announcer = document.getElementById('announcer');
    const plot_description = document.getElementById('plot-description');
    // Where the announced text ends, in each of the terminal's two screens.
    let announced = null;

    function forget_announced() {
        announced = {
            normal: { row: 0, column: 0 },
            alternate: { row: 0, column: 0, described: false },
        };
    }
    forget_announced();

    // From where the last announcement ended to the cursor; the screen was
    // cleared if the cursor is before it. What is written on the cursor's
    // own line is the echo of what is typed, which the screen reader reads
    // out as it is typed.
    function announce_new_lines() {
        const buffer = terminal.buffer.active;
        const from = announced[buffer.type];
        const row = buffer.baseY + buffer.cursorY;
        const column = buffer.cursorX;
        if (row < from.row || (row === from.row && column < from.column)) {
            from.row = 0;
            from.column = 0;
        }
        if (row === from.row) {
            return;
        }
        const lines = [];
        if (buffer.type === 'alternate' && !from.described) {
            from.described = true;
            lines.push({ text: plot_description.getAttribute('aria-label').replace(/\s+/g, ' '), lang: 'en' });
        }
        for (let index = from.row; index <= row; ++index) {
            const text = buffer.getLine(index)?.translateToString(true,
                index === from.row ? from.column : 0, index === row ? column : undefined) ?? '';
            if (text.trim() !== '') {
                lines.push({ text: text.trimEnd() });
            }
        }
        from.row = row;
        from.column = column;
        announcer.replaceChildren(...lines.map((line) => {
            const line_element = document.createElement('div');
            line_element.textContent = line.text;
            if (line.lang !== undefined) {
                line_element.lang = line.lang;
            }
            return line_element;
        }));
    }

    // The plot is on the terminal's alternate screen while it shows.
    terminal.buffer.onBufferChange((buffer) => {
        plot_description.hidden = buffer.type !== 'alternate';
        announced.alternate = { row: 0, column: 0, described: false };
    });

    const encoder = new TextEncoder();
    const loading = document.getElementById('loading');
    const problem = document.getElementById('problem');
    const keys = document.getElementById('keys');
    const enter = document.getElementById('enter');
    const interrupt = document.getElementById('interrupt');
    const end = document.getElementById('end');
    const status_text = document.getElementById('status');
    const again = document.getElementById('again');
    const copy = document.getElementById('copy');
    const copied = document.getElementById('copied');

    // What the program's terminal is while it runs: what it writes goes to
    // the screen, what is typed (and the terminal's replies) waits in
    // pending until the program takes it.
    let run = null;
    // Set once the program cannot be loaded at all, where trying again
    // would only fail again.
    let unloadable = false;

    function new_run() {
        return {
            pending: new Uint8Array(0),
            waited: false,
            break_requested: false,
            waiting: null,
            timer: null,
            write(bytes) {
                loading.hidden = true;
                terminal.write(bytes);
            },
            wait(milliseconds, wake) {
                // For the measurements: when the program first has nothing to do.
                if (!this.waited) {
                    this.waited = true;
                    performance.mark('lsqplot-first-wait');
                }
                // A wait without an end is a wait for the user, once what
                // the program wrote is on the screen.
                if (milliseconds < 0) {
                    terminal.write('', announce_new_lines);
                }
                if (this.pending.length > 0 || this.break_requested) {
                    wake(1);
                    return;
                }
                this.waiting = wake;
                if (milliseconds >= 0) {
                    this.timer = setTimeout(() => this.wake(0), milliseconds);
                }
            },
            // Wakes the program outside the terminal's event handlers, which
            // must not run it (or see it end) in their middle.
            wake(result) {
                const wake = this.waiting;
                if (wake === null) {
                    return;
                }
                this.waiting = null;
                clearTimeout(this.timer);
                this.timer = null;
                setTimeout(() => wake(result), 0);
            },
            takeInput(capacity) {
                const taken = this.pending.subarray(0, capacity);
                this.pending = this.pending.slice(taken.length);
                return taken;
            },
            breakRequested() {
                return this.break_requested;
            },
            // The line editor takes a line back across the rows it wraps over.
            columns() {
                return terminal.cols;
            },
            give(bytes) {
                const joined = new Uint8Array(this.pending.length + bytes.length);
                joined.set(this.pending);
                joined.set(bytes, this.pending.length);
                this.pending = joined;
                this.wake(1);
            },
            // Ctrl-C is the terminal's interrupt, not a key: what was typed
            // ahead is flushed with it, as the line discipline does.
            interrupt() {
                this.break_requested = true;
                this.pending = new Uint8Array(0);
                this.wake(1);
            },
        };
    }

    function take_keys(bytes) {
        if (run === null) {
            // Between runs Enter starts the next one.
            if (bytes.includes(13) && !unloadable) {
                start();
            }
            return;
        }
        const interrupt_at = bytes.indexOf(3);
        if (interrupt_at >= 0) {
            run.interrupt();
        } else {
            run.give(bytes);
        }
    }

    terminal.onData((data) => take_keys(encoder.encode(data)));
    terminal.onBinary((data) => take_keys(Uint8Array.from(data, (character) => character.charCodeAt(0))));

    // The keys a touch screen lacks, as the terminal sends them.
    enter.addEventListener('click', () => take_keys(Uint8Array.of(13)));
    interrupt.addEventListener('click', () => take_keys(Uint8Array.of(3)));

    // The compiled program, fetched and compiled once for every run.
    let compiled = null;

    // Compiled as it arrives where the host calls it WebAssembly; a host
    // that calls it anything else (application/octet-stream, say) still
    // sends the right bytes, which are compiled once they are all there.
    async function compile() {
        const response = await fetch('lsqplot.wasm', { credentials: 'same-origin' });
        if (!response.ok) {
            throw new Error(`lsqplot.wasm: ${response.status} ${response.statusText}`);
        }
        const type = response.headers.get('Content-Type') ?? '';
        if (typeof WebAssembly.compileStreaming === 'function' && /^application\/wasm\s*(;|$)/i.test(type)) {
            return WebAssembly.compileStreaming(response);
        }
        return WebAssembly.compile(await response.arrayBuffer());
    }

    function instantiate(imports, receive) {
        if (compiled === null) {
            compiled = compile();
        }
        compiled
            .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
            .catch((error) => fail(error));
        return {};
    }

    async function start() {
        end.hidden = true;
        problem.hidden = true;
        keys.hidden = false;
        forget_announced();
        run = new_run();
        const bridge = run;
        let status;
        try {
            const program = await createLsqplot({
                lsqTerminal: bridge,
                instantiateWasm: instantiate,
                print: (line) => bridge.write(line + '\n'),
                printErr: (line) => bridge.write(line + '\n'),
            });
            try {
                status = await program.ccall('main', 'number', ['number', 'number'], [0, 0], { async: true });
                // Ends the run as returning from main does: the exit
                // functions (which give the terminal back) run, then the
                // status is the process's.
                program._exit(status);
            } catch (error) {
                if (!(error && error.name === 'ExitStatus')) {
                    throw error;
                }
                status = error.status;
            }
        } catch (error) {
            fail(error);
            return;
        }
        finish(status);
    }

    // The keys go with the run; the focus they had goes to what comes
    // after it.
    function end_keys() {
        const had_focus = keys.contains(document.activeElement);
        keys.hidden = true;
        return had_focus;
    }

    function finish(status) {
        run = null;
        plot_description.hidden = true;
        const line = 'exit status ' + status;
        // Where the program left the cursor once the terminal has read all
        // it wrote (its last screen, say).
        terminal.write('', () => {
            const column = terminal.buffer.active.cursorX;
            terminal.write((column === 0 ? '' : '\r\n') + line + '\r\n');
        });
        status_text.textContent = 'The run ended: ' + line + '.';
        const had_focus = end_keys();
        end.hidden = false;
        if (had_focus) {
            again.focus();
        }
        document.body.dataset.exitStatus = String(status);
    }

    function fail(error) {
        run = null;
        loading.hidden = true;
        plot_description.hidden = true;
        const had_focus = end_keys();
        if (location.protocol === 'file:') {
            // Firefox loads the program from beside the page; other
            // browsers refuse, and would refuse again on every Enter.
            unloadable = true;
            problem.textContent = 'This browser does not load the program from a file: the page must be served '
                + 'over HTTP. Run `make serve-web` and open http://127.0.0.1:8000/, or serve the folder '
                + 'build-web/site/ with any static web server (python3 -m http.server in that folder, say).';
            problem.hidden = false;
            return;
        }
        // The next run fetches the program again.
        compiled = null;
        problem.textContent = 'The program could not run: ' + error;
        problem.hidden = false;
        terminal.write('\r\nThe program could not run: ' + error + '\r\n');
        end.hidden = false;
        if (had_focus) {
            again.focus();
        }
        console.error(error);
    }

    again.addEventListener('click', (event) => {
        if (run !== null) {
            return;
        }
        // A touch on the terminal would bring up the on-screen keyboard,
        // which the run does not need: the keys beside it will do.
        if (event.pointerType === 'touch' || event.pointerType === 'pen') {
            start();
            enter.focus();
        } else {
            terminal.focus();
            start();
        }
    });

    // The report as the terminal shows it, for another program: Ctrl-C
    // in the terminal stays the interrupt it is at a wait.
    function report_text() {
        const buffer = terminal.buffer.normal;
        const lines = [];
        for (let index = 0; index < buffer.length; ++index) {
            lines.push(buffer.getLine(index)?.translateToString(true).trimEnd() ?? '');
        }
        while (lines.length > 0 && lines[lines.length - 1] === '') {
            lines.pop();
        }
        return lines.map((line) => line + '\n').join('');
    }

    // The asynchronous clipboard needs a secure origin (HTTPS or this
    // machine); elsewhere the document's copy command still works.
    async function copy_text(text) {
        if (navigator.clipboard !== undefined && window.isSecureContext) {
            try {
                await navigator.clipboard.writeText(text);
                return true;
            } catch {
                // Refused (no permission, say): the copy command may still do.
            }
        }
        const holder = document.createElement('textarea');
        holder.value = text;
        holder.setAttribute('readonly', '');
        holder.className = 'for-screen-readers';
        document.body.append(holder);
        const focused = document.activeElement;
        holder.select();
        const done = document.execCommand('copy');
        holder.remove();
        focused?.focus();
        return done;
    }

    copy.addEventListener('click', async () => {
        const done = await copy_text(report_text());
        copied.textContent = done ? 'Copied.' : 'The browser did not let the page copy.';
    });

    start();
})();
