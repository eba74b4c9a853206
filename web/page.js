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

    const terminal = new Terminal({
        cols: least_columns,
        rows: least_rows,
        // The report is read out by assistive technology from the terminal's
        // accessibility tree.
        screenReaderMode: true,
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        fontSize: 15,
        lineHeight: 1,
        scrollback: 200,
        cursorBlink: false,
        theme: { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' },
    });
    // Sixel only: the add-on's iTerm image protocol has no use here.
    terminal.loadAddon(new ImageAddon.ImageAddon({ iipSupport: false }));
    terminal.open(document.getElementById('terminal'));
    fit_for_plot();
    terminal.focus();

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

    // xterm.js keeps its cell size to itself; without it the terminal stays
    // at its least size.
    function cell_size() {
        const service = terminal._core && terminal._core._renderService;
        const cell = service && service.dimensions && service.dimensions.css && service.dimensions.css.cell;
        return cell && cell.width > 0 && cell.height > 0 ? cell : null;
    }

    const encoder = new TextEncoder();
    const end = document.getElementById('end');
    const status_text = document.getElementById('status');
    const again = document.getElementById('again');

    // What the program's terminal is while it runs: what it writes goes to
    // the screen, what is typed (and the terminal's replies) waits in
    // pending until the program takes it.
    let run = null;

    function new_run() {
        return {
            pending: new Uint8Array(0),
            waited: false,
            break_requested: false,
            waiting: null,
            timer: null,
            write(bytes) {
                terminal.write(bytes);
            },
            wait(milliseconds, wake) {
                // For the measurements: when the program first has nothing to do.
                if (!this.waited) {
                    this.waited = true;
                    performance.mark('lsqplot-first-wait');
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
            if (bytes.includes(13)) {
                start();
            }
            return;
        }
        const interrupt = bytes.indexOf(3);
        if (interrupt >= 0) {
            run.interrupt();
        } else {
            run.give(bytes);
        }
    }

    terminal.onData((data) => take_keys(encoder.encode(data)));
    terminal.onBinary((data) => take_keys(Uint8Array.from(data, (character) => character.charCodeAt(0))));

    // The compiled program, fetched and compiled once for every run.
    let compiled = null;

    function instantiate(imports, receive) {
        if (compiled === null) {
            compiled = WebAssembly.compileStreaming(fetch('lsqplot.wasm', { credentials: 'same-origin' }));
        }
        compiled
            .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
            .catch((error) => fail(error));
        return {};
    }

    async function start() {
        end.hidden = true;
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

    function finish(status) {
        run = null;
        const line = 'exit status ' + status;
        const column = terminal.buffer.active.cursorX;
        terminal.write((column === 0 ? '' : '\r\n') + line + '\r\n');
        status_text.textContent = 'The run ended: ' + line + '.';
        end.hidden = false;
        document.body.dataset.exitStatus = String(status);
    }

    function fail(error) {
        run = null;
        terminal.write('\r\nThe program could not run: ' + error + '\r\n');
        console.error(error);
    }

    again.addEventListener('click', () => {
        if (run === null) {
            terminal.focus();
            start();
        }
    });

    start();
})();
