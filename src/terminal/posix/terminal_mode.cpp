// The program's mode of the terminal, made from the settings found at start.
#include "terminal/posix/terminal_mode.hpp"

#include <unistd.h>

namespace lsq::platform {

termios program_mode(const termios& found, bool utf8)
{
    termios mode = found;

    // Enter arrives as a line feed, as in any terminal a shell left behind,
    // and a break on a serial line interrupts like Ctrl-C.
    mode.c_iflag |= ICRNL | BRKINT;
    // Off, whatever an earlier program set: NL to CR and dropping CR would
    // take Enter away, stripping the eighth bit would break every character
    // outside ASCII, and XON/XOFF would let Ctrl-S freeze the screen with no
    // sign of why.
    mode.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP | IXON);
    // The line discipline knows a UTF-8 terminal's characters, as the
    // terminal's settings should say in a UTF-8 locale.
    if (utf8) {
        mode.c_iflag |= IUTF8;
    }

    // Output goes as written: the console sends CR LF itself, and a mapping
    // of CR or LF would double a line end or swallow one. What else output
    // processing does (tab expansion, say) stays as the user set it.
    mode.c_oflag |= OPOST;
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONOCR | ONLRET);

    // The signal keys stay: Ctrl-C is Ctrl-Break and Ctrl-\ quits.
    mode.c_lflag |= ISIG;
    // Off: canonical input, so that every byte can be read as it comes and
    // a reply needs no Enter; the line discipline's echo, which would show
    // the replies on the screen; the extensions, so that Ctrl-V and Ctrl-O
    // are no literal-next and discard keys; NOFLSH, so that a Ctrl-C drops
    // what was typed ahead; TOSTOP, so that a run in the background still
    // writes its report.
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | NOFLSH | TOSTOP);

    // The receiver on, or nothing could be read.
    mode.c_cflag |= CREAD;

    // A read returns once one byte is there and otherwise waits for ever;
    // the console's waits do the timing with poll.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Ctrl-C and Ctrl-\ are the interrupt and quit keys whatever an earlier
    // program made them. Ctrl-Z does nothing: a stop from the keyboard would
    // leave the shell a terminal in this mode, without echo.
    mode.c_cc[VINTR] = 0x03;
    mode.c_cc[VQUIT] = 0x1c;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    return mode;
}

} // namespace lsq::platform
