// The system's side of the web terminal: what the program writes to its
// standard output and error goes to the page's terminal as bytes, and the
// waits block (through Asyncify) until the page has input or the time is up.
// The page hands its terminal in as Module.lsqTerminal, with write(bytes),
// wait(milliseconds, wake), takeInput(), breakRequested() and columns().
mergeInto(LibraryManager.library, {
    // Replaces the library's line-buffered console output: the bytes reach
    // the terminal as written, control sequences and carriage returns
    // included, so that a fault's report ends its line as on a terminal.
    fd_write: function(fd, iov, iovcnt, pnum) {
        if (fd !== 1 && fd !== 2) {
            return 8; // EBADF: the program has no files.
        }
        var written = 0;
        for (var i = 0; i < iovcnt; i++) {
            var pointer = HEAPU32[(iov + i * 8) >> 2];
            var length = HEAPU32[(iov + i * 8 + 4) >> 2];
            // A copy: the terminal parses later, when the heap may have changed.
            Module['lsqTerminal'].write(HEAPU8.slice(pointer, pointer + length));
            written += length;
        }
        HEAPU32[pnum >> 2] = written;
        return 0;
    },

    lsq_web_wait_for_input__deps: ['$Asyncify'],
    lsq_web_wait_for_input: function(timeout_milliseconds) {
        return Asyncify.handleSleep(function(wake_up) {
            Module['lsqTerminal'].wait(timeout_milliseconds, wake_up);
        });
    },

    lsq_web_take_input: function(buffer, capacity) {
        var bytes = Module['lsqTerminal'].takeInput(capacity);
        HEAPU8.set(bytes, buffer);
        return bytes.length;
    },

    lsq_web_break_requested: function() {
        return Module['lsqTerminal'].breakRequested() ? 1 : 0;
    },

    lsq_web_columns: function() {
        return Module['lsqTerminal'].columns();
    },
});
