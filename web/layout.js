// The terminal's size for the room the page has: its font, columns and rows,
// chosen so that the report reads without zooming and fits whole, and the
// plot, which the program lays out in the screen's own pixels as on any
// terminal, comes out as large as the room allows. Nothing here touches the
// page: page.js measures the room and applies the choice.
'use strict';

const terminal_layout = (() => {
    const plot_width = 640;
    const plot_height = 480;
    // The report's 30 lines, the line of the first wait and the line the
    // exit status goes on, with one to spare; where that is too many rows,
    // the report and its wait alone.
    const report_rows = 33;
    const least_report_rows = 31;
    // The report's longest line.
    const report_columns = 37;
    const wide_columns = 80;
    // Rows under this many CSS pixels need zooming on a phone.
    const least_row_height = 12;
    const largest_font = 28;
    const least_font = 6;
    const font_step = 0.25;
    // The largest scale the program sends an image at: a 4K screen's worth.
    const largest_scale = 4;
    const smallest_reduced_width = 160;
    const smallest_reduced_height = 120;

    // The width in screen pixels of the plot the program shows in a text
    // area of that many pixels and cells, as its image layout reckons it.
    function plot_size(area_width, rows, cell_height) {
        const width = Math.floor(area_width);
        const height = (rows - 1) * cell_height;
        if (width >= plot_width && height >= plot_height) {
            const scale = Math.min(largest_scale, Math.floor(Math.min(width / plot_width, height / plot_height)));
            return { scale, width: plot_width * scale, height: plot_height * scale };
        }
        let image_width = width * plot_height <= height * plot_width ? width : Math.floor(height * plot_width / plot_height);
        let image_height = Math.floor(image_width * plot_height / plot_width);
        if (image_width < smallest_reduced_width || image_height < smallest_reduced_height) {
            image_width = smallest_reduced_width;
            image_height = smallest_reduced_height;
        }
        return { scale: 0, width: Math.min(image_width, width), height: Math.min(image_height, height) };
    }

    // The terminal for a room of width x height CSS pixels at the device
    // pixel ratio; cell_at(font) gives a font's cell in CSS pixels as the
    // terminal measures it. The plot's size decides first, then the font's.
    function choose(room, ratio, cell_at) {
        let best = null;
        for (let font = largest_font; font >= least_font; font -= font_step) {
            const cell = cell_at(font);
            // The terminal's cells in screen pixels, as its renderer sizes them.
            const device = { width: cell.width * ratio, height: Math.ceil(cell.height * ratio) };
            const rows = Math.floor(room.height * ratio / device.height);
            const fit_columns = Math.floor(room.width * ratio / device.width);
            if (fit_columns < 1 || rows < 2) {
                continue;
            }
            const plot = plot_size(fit_columns * device.width, rows, device.height);
            const row_height = device.height / ratio;
            // What the choice gives, best first: the report whole and
            // readable, the plot's size, a row for the exit status below
            // the report, a console's 80 columns, then the font's size.
            const grade = [
                rows >= least_report_rows && fit_columns >= report_columns && row_height >= least_row_height ? 1 : 0,
                plot.width,
                rows >= report_rows ? 1 : 0,
                fit_columns >= wide_columns ? 1 : 0,
                font,
            ];
            if (best === null || better(grade, best.grade)) {
                // More columns than 80 only where the plot needs them.
                const plot_columns = Math.ceil(plot.width / device.width);
                const columns = Math.min(fit_columns, Math.max(wide_columns, plot_columns));
                best = { grade, font, columns, rows, plot, cell: device };
            }
        }
        return best;
    }

    function better(grade, other) {
        for (let index = 0; index < grade.length; ++index) {
            if (grade[index] !== other[index]) {
                return grade[index] > other[index];
            }
        }
        return false;
    }

    return { choose, plot_size, report_rows, least_report_rows, report_columns, least_row_height };
})();

self.terminal_layout = terminal_layout;
