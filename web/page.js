// The page around the program: an xterm.js terminal, sized for the window
// it is in and sized anew at every change of it, which shows the plot as
// kitty's images (kitty_images.js) and answers the program's queries as such
// a terminal does, and one run of the program after another, each a fresh
// instance, each ended with its exit status as a shell would tell it.
'use strict';

(function () {
    const font_family = '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace';

    const page = document.getElementById('page');
    const frame = document.getElementById('frame');
    const element = document.getElementById('terminal');
    const head = document.getElementById('head');
    const controls = document.getElementById('controls');
    const terminal = new Terminal({
        cols: 80,
        rows: terminal_layout.report_rows,
        // The report is read out by assistive technology from the terminal's
        // accessibility tree.
        screenReaderMode: true,
        fontFamily: font_family,
        fontSize: 15,
        lineHeight: 1,
        scrollback: 200,
        cursorBlink: false,
        theme: { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa' },
        // The size reports, which the page answers itself (below).
        windowOptions: { getWinSizePixels: true, getCellSizePixels: true, getWinSizeChars: true },
    });
    terminal.open(element);
    // Tab leaves the terminal, as it leaves any other part of the page: the
    // program has no use for it, and the keys and buttons after the
    // terminal must be reachable from the keyboard.
    terminal.attachCustomKeyEventHandler((event) =>
        !(event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey));

    // The terminal's answers that the page gives itself go to the program
    // as the terminal's own do.
    function answer(text) {
        run?.give(encoder.encode(text));
    }

    const image_layer = document.createElement('div');
    image_layer.id = 'images';
    frame.append(image_layer);
    const images = new KittyImages(terminal, image_layer, answer);

    // The size reports in the screen's own pixels, the ones an image is
    // made of: the text area (14), a cell (16) and the text area in cells (18).
    terminal.parser.registerCsiHandler({ final: 't' }, (parameters) => {
        const dimensions = terminal._core?._renderService?.dimensions?.device;
        if (dimensions === undefined || dimensions.cell.height <= 0) {
            return false;
        }
        const height = Math.floor(dimensions.canvas.height);
        const width = Math.floor(dimensions.canvas.width);
        switch (parameters[0]) {
        case 14:
            answer(`\x1b[4;${height};${width}t`);
            return true;
        case 16:
            answer(`\x1b[6;${Math.floor(dimensions.cell.height)};${Math.floor(dimensions.cell.width)}t`);
            return true;
        case 18:
            answer(`\x1b[8;${terminal.rows};${terminal.cols}t`);
            return true;
        default:
            return false;
        }
    });

    // The font's cell as the terminal measures it.
    const measure = new OffscreenCanvas(1, 1).getContext('2d');
    function cell_at(font) {
        measure.font = `${font}px ${font_family}`;
        const metrics = measure.measureText('W');
        return { width: metrics.width, height: metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent };
    }

    // The room for the terminal in each arrangement: beside the heading
    // and the keys where the screen is wide enough, below the heading and
    // above the keys where it is not. Whichever gives the larger plot, then
    // the larger text, is taken.
    function lay_out() {
        const ratio = window.devicePixelRatio || 1;
        const viewport = { width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
        const padding = parseFloat(getComputedStyle(page).paddingLeft) || 0;
        const gap = parseFloat(getComputedStyle(page).columnGap) || 0;
        const choices = [];
        for (const beside of [true, false]) {
            page.classList.toggle('beside', beside);
            let room;
            if (beside) {
                room = {
                    width: viewport.width - 2 * padding - gap - controls.getBoundingClientRect().width,
                    height: viewport.height - 2 * padding,
                };
            } else {
                // The page's padding and the heading above, the keys and the
                // padding below.
                const above = frame.getBoundingClientRect().top - page.getBoundingClientRect().top;
                room = {
                    width: viewport.width - 2 * padding,
                    height: viewport.height - above - gap - keys_height() - padding,
                };
            }
            const chosen = room.width > 0 && room.height > 0 ? terminal_layout.choose(room, ratio, cell_at) : null;
            if (chosen !== null) {
                choices.push({ beside, chosen });
            }
        }
        if (choices.length === 0) {
            return;
        }
        const { beside, chosen } = choices.reduce((best, choice) =>
            (better_choice(choice.chosen, best.chosen) ? choice : best));
        page.classList.toggle('beside', beside);
        const changed = terminal.options.fontSize !== chosen.font || terminal.cols !== chosen.columns
            || terminal.rows !== chosen.rows || ratio !== laid_out_ratio;
        laid_out_ratio = ratio;
        if (terminal.options.fontSize !== chosen.font) {
            terminal.options.fontSize = chosen.font;
        }
        if (terminal.cols !== chosen.columns || terminal.rows !== chosen.rows) {
            terminal.resize(chosen.columns, chosen.rows);
        }
        // For the page's tests: what was chosen, and for which viewport.
        Object.assign(page.dataset, {
            columns: String(chosen.columns),
            rows: String(chosen.rows),
            width: String(viewport.width),
            height: String(viewport.height),
        });
        // The renderer takes its new cells at its next frame.
        requestAnimationFrame(() => images.place());
        if (changed) {
            run?.resized();
        }
    }
    let laid_out_ratio = null;

    function better_choice(one, other) {
        for (let index = 0; index < one.grade.length; ++index) {
            if (one.grade[index] !== other.grade[index]) {
                return one.grade[index] > other.grade[index];
            }
        }
        return false;
    }

    // The keys' row below the terminal, shown or not, keeps its room (the
    // buttons' least height where they are hidden).
    function keys_height() {
        return enter.getBoundingClientRect().height || 44;
    }

    // At every change of the window: its size, the phone turned, a zoom,
    // a move to a screen of another pixel ratio.
    let layout_pending = false;
    function lay_out_soon() {
        if (!layout_pending) {
            layout_pending = true;
            requestAnimationFrame(() => {
                layout_pending = false;
                lay_out();
            });
        }
    }
    window.addEventListener('resize', lay_out_soon);
    window.addEventListener('orientationchange', lay_out_soon);
    function watch_ratio() {
        matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
            lay_out_soon();
            watch_ratio();
        }, { once: true });
    }
    watch_ratio();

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

    // The plot is on the terminal's alternate screen while it shows, with
    // no cursor after the legend below it: nothing is typed there but Enter.
    terminal.buffer.onBufferChange((buffer) => {
        const plot = buffer.type === 'alternate';
        plot_description.hidden = !plot;
        announced.alternate = { row: 0, column: 0, described: false };
        terminal.write(plot ? '\x1b[?25l' : '\x1b[?25h');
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
            resize_pending: false,
            waiting: null,
            timer: null,
            write(bytes) {
                loading.hidden = true;
                images.write(bytes);
            },
            wait(milliseconds, wake) {
                // For the measurements: when the program first has nothing to do.
                if (!this.waited) {
                    this.waited = true;
                    performance.mark('lsqplot-first-wait');
                    keep_for_offline();
                }
                // A wait without an end is a wait for the user, once what
                // the program wrote is on the screen.
                if (milliseconds < 0) {
                    terminal.write('', () => {
                        announce_new_lines();
                        copy.disabled = report_text() === '';
                    });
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
            takeResize() {
                const pending = this.resize_pending;
                this.resize_pending = false;
                return pending;
            },
            // The terminal has a new size: a wait in progress ends once, so
            // that the program asks for it; a later wait waits as before.
            resized() {
                this.resize_pending = true;
                this.wake(0);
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

    // The compiled program, fetched and compiled once for every run: the
    // page's first script started it (index.html), while the others loaded.
    let compiled = self.lsqplot_compiled ?? null;

    function instantiate(imports, receive) {
        if (compiled === null) {
            compiled = self.lsqplot_compile();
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
        images.clear();
        copied.textContent = '';
        copy.disabled = true;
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
            problem.textContent = 'This browser does not run the program from a file on the disk. Open this '
                + 'page in Firefox, which does, or serve the folder it is in with any web server and open its '
                + 'address: for example, run python3 -m http.server in that folder and open '
                + 'http://localhost:8000/.';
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
        const text = report_text();
        if (text === '') {
            copied.textContent = 'There is nothing to copy yet.';
            return;
        }
        const done = await copy_text(text);
        copied.textContent = done ? 'Copied.' : 'The browser did not let the page copy.';
    });

    // Once the report is on the screen, the service worker keeps the
    // site's files, so that the page opens again without the network; not
    // before, where it would take the link's time from the page's own files.
    function keep_for_offline() {
        if ('serviceWorker' in navigator && window.isSecureContext && location.protocol !== 'file:') {
            navigator.serviceWorker.register('service_worker.js').catch((error) => {
                console.info(`The page will not open without the network: ${error}`);
            });
        }
    }

    lay_out();
    terminal.focus();
    start();
})();
