/* Runs a command on a fresh pseudo-terminal of its own, as its controlling
 * terminal, and reads everything it writes there, so that a timing tool can
 * measure a terminal program without a terminal of its own and without a
 * human at the keyboard.
 *
 *   pty_run [--first-wait] [--stats] command [argument...]
 *   pty_run --first-wait --idle
 *
 * Without --first-wait, two Enters are typed ahead before the command starts
 * and the run lasts until the command exits; the exit status is its own.
 *
 * With --first-wait nothing is typed: the run ends as soon as the command
 * blocks waiting for the terminal (a read, or a poll or select without a time
 * limit), with everything it wrote read back. The command is then killed. Its
 * output is on the screen at that moment, so this is the time to the first
 * prompt. --stats prints to standard error the bytes read back, and the
 * command's peak resident set (VmHWM) and page faults at the wait.
 *
 * --idle runs no command: the child waits for the terminal at once, which
 * gives the runner's own cost, to take away from both sides.
 *
 * Both commands of a comparison run under the same runner, so its own cost
 * (a fork, a pseudo-terminal, the reads) is the same on both sides. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void die(const char* what)
{
    fprintf(stderr, "pty_run: %s: %s\n", what, strerror(errno));
    exit(127);
}

static long read_file_into(const char* path, char* buffer, size_t size)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    const ssize_t length = read(descriptor, buffer, size - 1);
    close(descriptor);
    if (length < 0) {
        return -1;
    }
    buffer[length] = '\0';
    return (long)length;
}

/* True when the child's descriptor is the terminal: the pseudo-terminal's
 * slave side, or /dev/tty opened on it. A read of any other file (the loader
 * and valgrind read many while they start, and under load such a read can be
 * caught asleep) is no wait for the terminal. */
static int reads_terminal(pid_t child, unsigned long descriptor, const char* slave_name)
{
    char path[64];
    char target[256];
    snprintf(path, sizeof path, "/proc/%d/fd/%lu", (int)child, descriptor);
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length < 0) {
        return 0;
    }
    target[length] = '\0';
    return strcmp(target, slave_name) == 0 || strcmp(target, "/dev/tty") == 0;
}

/* True when the child sleeps in a system call that waits for input with no
 * time limit. /proc/PID/syscall gives the number and the arguments of the
 * call a sleeping task is in, or "running". */
static int blocked_in_wait(pid_t child, const char* slave_name)
{
    char path[64];
    char text[512];
    snprintf(path, sizeof path, "/proc/%d/syscall", (int)child);
    if (read_file_into(path, text, sizeof text) <= 0) {
        return 0;
    }
    char* end = NULL;
    const long number = strtol(text, &end, 10);
    if (end == text) {
        return 0;
    }
    unsigned long arguments[6] = { 0 };
    for (int index = 0; index < 6; ++index) {
        arguments[index] = strtoul(end, &end, 16);
    }
    switch (number) {
    case 0: /* read */
    case 19: /* readv */
        return reads_terminal(child, arguments[0], slave_name);
    case 7: /* poll: a negative timeout waits for ever */
        return (int)(unsigned)arguments[2] < 0;
    case 271: /* ppoll */
    case 23: /* select */
    case 270: /* pselect6 */
        return arguments[number == 271 ? 2 : 4] == 0;
    case 232: /* epoll_wait */
    case 281: /* epoll_pwait */
        return (int)(unsigned)arguments[3] < 0;
    default:
        return 0;
    }
}

static long peak_resident_kib(pid_t child)
{
    char path[64];
    char text[4096];
    snprintf(path, sizeof path, "/proc/%d/status", (int)child);
    if (read_file_into(path, text, sizeof text) <= 0) {
        return -1;
    }
    const char* line = strstr(text, "VmHWM:");
    return line == NULL ? -1 : strtol(line + 6, NULL, 10);
}

/* Page faults the child has taken so far: field 10 of /proc/PID/stat, after
 * the command name, which may hold spaces, in parentheses. */
static long minor_faults(pid_t child)
{
    char path[64];
    char text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)child);
    if (read_file_into(path, text, sizeof text) <= 0) {
        return -1;
    }
    const char* field = strrchr(text, ')');
    for (int index = 2; field != NULL && index < 10; ++index) {
        field = strchr(field + 1, ' ');
    }
    return field == NULL ? -1 : strtol(field + 1, NULL, 10);
}

/* Reads what is there now; the number of bytes, or -1 when the terminal is
 * closed on the other side. */
static long drain(int master)
{
    char buffer[65536];
    long total = 0;
    for (;;) {
        const ssize_t length = read(master, buffer, sizeof buffer);
        if (length > 0) {
            total += length;
            continue;
        }
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0 && errno == EAGAIN) {
            return total;
        }
        /* EIO: every descriptor of the terminal's other side is closed. */
        return total > 0 ? total : -1;
    }
}

int main(int argc, char** argv)
{
    int first_wait = 0;
    int stats = 0;
    int idle = 0;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
        if (strcmp(argv[first], "--first-wait") == 0) {
            first_wait = 1;
        } else if (strcmp(argv[first], "--idle") == 0) {
            idle = 1;
        } else if (strcmp(argv[first], "--stats") == 0) {
            stats = 1;
        } else if (strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            fprintf(stderr, "pty_run: unknown option %s\n", argv[first]);
            return 127;
        }
    }
    if (idle && !first_wait) {
        fprintf(stderr, "pty_run: --idle needs --first-wait\n");
        return 127;
    }
    if (first >= argc && !idle) {
        fprintf(stderr, "usage: pty_run [--first-wait] [--stats] command [argument...]\n");
        return 127;
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        die("cannot open a pseudo-terminal");
    }
    const char* slave_name = ptsname(master);
    if (slave_name == NULL) {
        die("cannot name the pseudo-terminal");
    }
    const int slave = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        die("cannot open the pseudo-terminal's slave side");
    }
    const struct winsize size = { .ws_row = 25, .ws_col = 80 };
    ioctl(slave, TIOCSWINSZ, &size);
    if (!first_wait) {
        /* Typed ahead: the line discipline keeps both lines for the reader. */
        if (write(master, "\n\n", 2) != 2) {
            die("cannot type ahead");
        }
    }

    const pid_t child = fork();
    if (child < 0) {
        die("cannot fork");
    }
    if (child == 0) {
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
            die("cannot make the pseudo-terminal the controlling terminal");
        }
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (idle) {
            char byte;
            _exit(read(STDIN_FILENO, &byte, 1) < 0);
        }
        execvp(argv[first], argv + first);
        die(argv[first]);
    }
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    long received = 0;
    long peak = -1;
    long faults = -1;
    int status = 0;
    if (first_wait) {
        /* Checks every 20 microseconds at most, so the end of the run is
         * seen within that time of the command going to sleep. */
        const struct timespec tick = { .tv_sec = 0, .tv_nsec = 20000 };
        for (;;) {
            struct pollfd descriptor = { .fd = master, .events = POLLIN };
            const int ready = ppoll(&descriptor, 1, &tick, NULL);
            if (ready > 0) {
                const long length = drain(master);
                if (length < 0) {
                    break; /* it exited without waiting */
                }
                received += length;
                continue;
            }
            if (blocked_in_wait(child, slave_name)) {
                /* Whatever it wrote before going to sleep is in the queue. */
                const long length = drain(master);
                received += length > 0 ? length : 0;
                peak = peak_resident_kib(child);
                faults = minor_faults(child);
                kill(child, SIGKILL);
                break;
            }
            if (waitpid(child, &status, WNOHANG) == child) {
                fprintf(stderr, "pty_run: the command exited before it waited\n");
                return 127;
            }
        }
        waitpid(child, &status, 0);
        status = 0;
    } else {
        for (;;) {
            struct pollfd descriptor = { .fd = master, .events = POLLIN };
            if (poll(&descriptor, 1, -1) < 0 && errno != EINTR) {
                die("cannot poll the pseudo-terminal");
            }
            const long length = drain(master);
            if (length < 0) {
                break;
            }
            received += length;
        }
        if (waitpid(child, &status, 0) != child) {
            die("cannot wait for the command");
        }
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (stats) {
        fprintf(stderr, "bytes %ld\npeak_rss_kib %ld\nminor_faults %ld\n", received, peak, faults);
    }
    return status;
}
