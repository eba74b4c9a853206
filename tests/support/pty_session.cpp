// The program, or the test's own code, in a child on a pseudo-terminal: the
// child's session and streams, and the test's reading, typing and waiting.
#include "support/pty_session.hpp"

#include "support/pty_master.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lsq::testing {
namespace {

void set_nonblocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail("cannot make a descriptor non-blocking");
    }
}

void close_if_open(int& descriptor)
{
    if (descriptor >= 0) {
        // The descriptor is gone whatever close says: Linux frees it even
        // when it reports an error.
        static_cast<void>(::close(descriptor));
        descriptor = -1;
    }
}

// Reads what a non-blocking descriptor has; false at its end.
bool read_available(int& descriptor, std::string& into)
{
    for (;;) {
        std::array<char, 65536> bytes {};
        const ssize_t result = ::read(descriptor, bytes.data(), bytes.size());
        if (result > 0) {
            into.append(bytes.data(), static_cast<std::size_t>(result));
            continue;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0 && errno == EAGAIN) {
            return true;
        }
        // End of the pipe; for the master, EIO once no terminal side is open.
        close_if_open(descriptor);
        return false;
    }
}

// In the child, between fork and exec: only async-signal-safe calls.
std::array<Stream, 3> streams_of(const SessionSetup& setup)
{
    return { setup.input, setup.output, setup.error_output };
}

// In the child: its session, its streams and its signals, as a program
// started by a shell on the terminal finds them. A failure ends the child
// with 126, as a shell's would.
void set_up_child(const SessionSetup& setup, const char* terminal_name, const std::array<int, 3>& pipe_ends)
{
    // A forked child leads no process group, so it can always start a
    // session; the check is only for the record.
    if (::setsid() < 0) {
        ::_exit(126);
    }
    int terminal = -1;
    if (setup.controlling_terminal) {
        terminal = ::open(terminal_name, O_RDWR);
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) < 0) {
            ::_exit(126);
        }
    } else if (const std::array<Stream, 3> streams = streams_of(setup);
               std::find(streams.begin(), streams.end(), Stream::terminal) != streams.end()) {
        terminal = ::open(terminal_name, O_RDWR | O_NOCTTY);
        if (terminal < 0) {
            ::_exit(126);
        }
    }
    const std::array<Stream, 3> streams = streams_of(setup);
    for (int number = 0; number < 3; ++number) {
        const auto index = static_cast<std::size_t>(number);
        int source = -1;
        switch (streams[index]) {
        case Stream::terminal:
            source = terminal;
            break;
        case Stream::null:
            source = ::open("/dev/null", number == 0 ? O_RDONLY : O_WRONLY);
            break;
        case Stream::pipe:
            source = pipe_ends[index];
            break;
        case Stream::broken:
            source = number == 0 ? ::open("/dev/null", O_WRONLY) : pipe_ends[index];
            break;
        case Stream::closed:
            continue;
        }
        if (source < 0 || ::dup2(source, number) < 0) {
            ::_exit(126);
        }
    }
    // Only now, so that no descriptor opened above lands on the number.
    for (int number = 0; number < 3; ++number) {
        if (streams[static_cast<std::size_t>(number)] == Stream::closed) {
            // A number already free is what is wanted.
            static_cast<void>(::close(number));
        }
    }
    // No core files from the signal tests.
    const rlimit no_core { 0, 0 };
    // The child keeps nothing of the test's: no master, no pipe ends.
    // Signals the test process may have blocked or ignored.
    sigset_t none;
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::syscall(SYS_close_range, 3U, ~0U, 0U) != 0
        || sigemptyset(&none) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
        ::_exit(126);
    }
    for (const int signal_number : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE }) {
        if (::signal(signal_number, SIG_DFL) == SIG_ERR) {
            ::_exit(126);
        }
    }
}

} // namespace

std::vector<std::string> environment_without_display(const std::vector<std::string>& locale_settings)
{
    std::vector<std::string> environment { "PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color",
        "HOME=/tmp" };
    // A sanitizer build reads its options from the environment.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS" }) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    environment.insert(environment.end(), locale_settings.begin(), locale_settings.end());
    return environment;
}

std::vector<std::string> own_environment_with(
    const EnvironmentChanges& changes, const std::vector<std::string>& settings)
{
    EnvironmentChanges all = changes;
    for (const std::string& setting : settings) {
        const std::size_t equals = setting.find('=');
        all[setting.substr(0, equals)] = equals == std::string::npos ? "" : setting.substr(equals + 1);
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (!all.contains(std::string(text.substr(0, text.find('='))))) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [name, value] : all) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    return environment;
}

std::string PtySession::prepare(const SessionSetup& setup, std::array<int, 3>& child_ends)
{
    std::string terminal_name = open_pty(master_, terminal_);
    if (::ioctl(terminal_, TIOCSWINSZ, &setup.size) != 0) {
        fail("cannot set the terminal's size");
    }
    if (setup.terminal_mode && ::tcsetattr(terminal_, TCSANOW, &*setup.terminal_mode) != 0) {
        fail("cannot set the terminal's mode");
    }
    initial_mode_ = terminal_mode();
    set_nonblocking(master_);

    // The child's ends of the pipes; the test keeps the others.
    child_ends = { -1, -1, -1 };
    const std::array<Stream, 3> streams = streams_of(setup);
    std::array<int*, 3> test_ends { &input_pipe_, &output_pipe_, &error_pipe_ };
    for (std::size_t index = 0; index < 3; ++index) {
        const bool broken_output = streams[index] == Stream::broken && index > 0;
        if (streams[index] != Stream::pipe && !broken_output) {
            continue;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            fail("cannot make a pipe");
        }
        const bool child_reads = index == 0;
        child_ends[index] = child_reads ? ends[0] : ends[1];
        if (broken_output) {
            close_if_open(ends[0]);
        } else {
            *test_ends[index] = child_reads ? ends[1] : ends[0];
        }
    }
    if (input_pipe_ >= 0) {
        write_input(setup.input_text);
        if (setup.close_input) {
            close_input();
        }
    }
    for (const int descriptor : { output_pipe_, error_pipe_ }) {
        if (descriptor >= 0) {
            set_nonblocking(descriptor);
        }
    }
    if (!setup.typed_ahead.empty()) {
        type(setup.typed_ahead);
    }
    return terminal_name;
}

void PtySession::started(int pid, std::array<int, 3>& child_ends)
{
    pid_ = pid;
    for (int& end : child_ends) {
        close_if_open(end);
    }
    process_descriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0U));
}

PtySession::PtySession(const SessionSetup& setup, const char* program)
{
    std::array<int, 3> child_ends {};
    const std::string terminal_name = prepare(setup, child_ends);

    // Everything the child needs, made before fork.
    std::vector<std::string> arguments = setup.arguments;
    std::vector<char*> argv { const_cast<char*>(program) };
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = setup.environment;
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("cannot fork");
    }
    if (pid == 0) {
        set_up_child(setup, terminal_name.c_str(), child_ends);
        ::execve(program, argv.data(), envp.data());
        ::_exit(127);
    }
    started(pid, child_ends);
}

PtySession::PtySession(const SessionSetup& setup, const std::function<int()>& body)
{
    std::array<int, 3> child_ends {};
    const std::string terminal_name = prepare(setup, child_ends);
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("cannot fork");
    }
    if (pid == 0) {
        set_up_child(setup, terminal_name.c_str(), child_ends);
        // _exit: the test's own exit handlers and buffers stay the parent's.
        ::_exit(body());
    }
    started(pid, child_ends);
}

PtySession::~PtySession()
{
    if (pid_ > 0 && !status_) {
        // A destructor has no one to tell: a child that cannot be killed
        // has ended already, and waitpid then reaps it.
        static_cast<void>(::kill(pid_, SIGKILL));
        int status = 0;
        static_cast<void>(::waitpid(pid_, &status, 0));
    }
    for (int* descriptor : { &master_, &terminal_, &input_pipe_, &output_pipe_, &error_pipe_ }) {
        close_if_open(*descriptor);
    }
    close_if_open(process_descriptor_);
}

void PtySession::pump(int timeout_milliseconds, bool want_write)
{
    std::array<pollfd, 4> descriptors {};
    std::array<std::string*, 4> into {};
    std::array<int*, 4> owners {};
    nfds_t count = 0;
    const auto add = [&](int& descriptor, std::string& text, short events) {
        if (descriptor >= 0) {
            descriptors[count] = { descriptor, events, 0 };
            into[count] = &text;
            owners[count] = &descriptor;
            ++count;
        }
    };
    add(master_, screen_, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)));
    add(output_pipe_, output_, POLLIN);
    add(error_pipe_, error_output_, POLLIN);
    const nfds_t process_slot = count;
    if (process_descriptor_ >= 0 && !status_) {
        descriptors[count++] = { process_descriptor_, POLLIN, 0 };
    }
    const int ready = ::poll(descriptors.data(), count, timeout_milliseconds);
    if (ready < 0 && errno != EINTR) {
        fail("cannot poll the session");
    }
    for (nfds_t index = 0; index < count && ready > 0; ++index) {
        const short events = descriptors[index].revents;
        if (index == process_slot && events != 0) {
            // The program has ended: take its status, so that later waits
            // do not wake on the process descriptor again and again.
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            }
        } else if (into[index] != nullptr && (events & (POLLIN | POLLHUP | POLLERR)) != 0) {
            read_available(*owners[index], *into[index]);
        }
    }
}

std::optional<std::string> PtySession::read_through(
    std::string_view pattern, std::size_t from, std::chrono::milliseconds timeout)
{
    return lsq::testing::read_through(screen_, pattern, from, timeout, [this](int left) { pump(left); });
}

std::optional<std::string> PtySession::read_output_through(
    std::string_view pattern, std::size_t from, std::chrono::milliseconds timeout)
{
    return lsq::testing::read_through(output_, pattern, from, timeout, [this](int left) { pump(left); });
}

void PtySession::read_for(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    do {
        pump(milliseconds_left(deadline));
    } while (milliseconds_left(deadline) > 0);
}

void PtySession::resize(const winsize& size)
{
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) {
        fail("cannot resize the terminal");
    }
}

void PtySession::type(std::string_view keys)
{
    // The terminal's input is full: let the program read and echo.
    type_keys(
        master_, keys, [this] { pump(10, true); }, "the program");
}

void PtySession::write_input(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t result = ::write(input_pipe_, text.data(), text.size());
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            fail("cannot write the program's input");
        }
        text.remove_prefix(static_cast<std::size_t>(result));
    }
}

void PtySession::close_input()
{
    close_if_open(input_pipe_);
}

void PtySession::send_signal(int signal_number) const
{
    if (::kill(pid_, signal_number) != 0) {
        fail("cannot signal the program");
    }
}

void PtySession::wait_until_stopped() const
{
    int status = 0;
    while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) { }
    if (!WIFSTOPPED(status)) {
        throw std::runtime_error("the program ended instead of stopping");
    }
}

std::optional<int> PtySession::wait_for_exit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        const int left = milliseconds_left(deadline);
        if (left == 0) {
            return std::nullopt;
        }
        // Without a process descriptor, look again every few milliseconds.
        pump(process_descriptor_ >= 0 ? left : std::min(left, 10));
    }
    drain_pipes();
    return status_;
}

void PtySession::drain_pipes()
{
    // The master has no end while the test holds the terminal side, so
    // what the program wrote is simply what is there now.
    if (master_ >= 0) {
        read_available(master_, screen_);
    }
    // The pipes end once the program is gone (and nothing else holds them).
    for (;;) {
        if (output_pipe_ < 0 && error_pipe_ < 0) {
            return;
        }
        std::array<pollfd, 2> descriptors {};
        nfds_t count = 0;
        for (const int descriptor : { output_pipe_, error_pipe_ }) {
            if (descriptor >= 0) {
                descriptors[count++] = { descriptor, POLLIN, 0 };
            }
        }
        if (::poll(descriptors.data(), count, static_cast<int>(patience.count())) <= 0) {
            return;
        }
        if (output_pipe_ >= 0) {
            read_available(output_pipe_, output_);
        }
        if (error_pipe_ >= 0) {
            read_available(error_pipe_, error_output_);
        }
    }
}

termios PtySession::terminal_mode() const
{
    return terminal_mode_of(terminal_);
}

int PtySession::pending_input() const
{
    return pending_input_of(terminal_);
}

std::string PtySession::unread_input()
{
    constexpr std::string_view marker = "<end of input>";
    type(marker);
    // Read as a program would that takes every byte, whatever the line
    // discipline holds back for a line's end.
    const termios found = terminal_mode();
    termios raw = found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(terminal_, TCSANOW, &raw) != 0) {
        fail("cannot set the terminal's mode");
    }
    std::string unread;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!unread.ends_with(marker) && milliseconds_left(deadline) > 0) {
        pollfd ready { terminal_, POLLIN, 0 };
        if (::poll(&ready, 1, std::min(milliseconds_left(deadline), 10)) > 0) {
            std::array<char, 4096> bytes {};
            const ssize_t length = ::read(terminal_, bytes.data(), bytes.size());
            if (length > 0) {
                unread.append(bytes.data(), static_cast<std::size_t>(length));
            }
        }
        // The echo of the marker must not fill the master side.
        pump(0);
    }
    ::tcsetattr(terminal_, TCSANOW, &found);
    if (!unread.ends_with(marker)) {
        throw std::runtime_error("the marker typed behind the input never arrived");
    }
    unread.resize(unread.size() - marker.size());
    return unread;
}

termios fresh_terminal_mode()
{
    int master = -1;
    int terminal = -1;
    open_pty(master, terminal);
    termios mode {};
    const bool read = ::tcgetattr(terminal, &mode) == 0;
    close_if_open(terminal);
    close_if_open(master);
    if (!read) {
        fail("cannot read a new terminal's mode");
    }
    return mode;
}

std::string visible(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n\n";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (code < 0x20 || code >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", code);
            text += escape;
        } else {
            text.push_back(byte);
        }
    }
    return text;
}

std::string describe_mode_difference(const termios& expected, const termios& actual)
{
    std::string differences;
    const auto compare = [&](const char* field, unsigned long want, unsigned long have) {
        if (want != have) {
            char line[128];
            std::snprintf(line, sizeof line, "%s: expected 0x%lx, got 0x%lx\n", field, want, have);
            differences += line;
        }
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    compare("c_line", expected.c_line, actual.c_line);
    for (std::size_t index = 0; index < NCCS; ++index) {
        const std::string field = "c_cc[" + std::to_string(index) + "]";
        compare(field.c_str(), expected.c_cc[index], actual.c_cc[index]);
    }
    compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
    compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
    return differences;
}

} // namespace lsq::testing
