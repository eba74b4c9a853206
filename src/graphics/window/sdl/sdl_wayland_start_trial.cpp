// The Wayland start tried in a child process before the run makes it
// itself: SDL 2.26's start crashes under some compositors, and a crash there
// must end the child, not the run.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/posix/readable_wait.hpp"
#include "graphics/window/sdl/sdl_library.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lsq::platform {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// SDL 2.26's Wayland start crashes under some compositors (Weston 10's
// headless one, for one). A child process makes that start first, so that
// such a crash ends the child, and the Wayland display counts as none.
bool SdlWindowDriver::survives_wayland_start()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(std::string("cannot try the Wayland start: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the run itself acts on Ctrl-C and gives the terminal back:
        // here a crash or an ending signal ends this process and no more.
        // These cannot fail for these signals.
        for (const int signal_number :
            { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP, SIGQUIT }) {
            static_cast<void>(::signal(signal_number, SIG_DFL));
        }
        static_cast<void>(::signal(SIGINT, SIG_IGN));
        // Nor can this; it keeps a start that hangs from outliving the run.
        static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL));
        if (::getppid() != parent) {
            ::_exit(1);
        }
        // The pipe carries no bytes, only its end: no close of it loses any.
        static_cast<void>(::close(ends[0]));
        const bool started
            = sdl_->InitSubSystem(SDL_INIT_VIDEO) == 0 && current_video_driver(*sdl_) == "wayland";
        ::_exit(started ? 0 : 1);
    }
    static_cast<void>(::close(ends[1]));
    if (child < 0) {
        static_cast<void>(::close(ends[0]));
        return fail(std::string("cannot try the Wayland start: ") + std::strerror(errno));
    }
    // The pipe's end closes when the child ends, however it ends.
    const bool ended = wait_readable(
        console_, ends[0], Clock::now() + std::chrono::milliseconds(start_bound_milliseconds));
    static_cast<void>(::close(ends[0]));
    if (!ended) {
        // The child is ours and not yet waited for: the kill cannot miss.
        static_cast<void>(::kill(child, SIGKILL));
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) { }
    if (!ended) {
        return fail("the Wayland compositor gave no answer within "
            + std::to_string(start_bound_milliseconds / 1000) + " s");
    }
    // A wait that fails (the child reaped unseen, where SIGCHLD is ignored)
    // tells nothing of how the start went: no sign that it survived.
    if (waited != child) {
        return fail(std::string("cannot learn how the Wayland start ended: ") + std::strerror(errno));
    }
    if (WIFSIGNALED(status)) {
        return fail("SDL's Wayland start crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("SDL's Wayland start failed");
    }
    return true;
}

} // namespace lsq::platform
