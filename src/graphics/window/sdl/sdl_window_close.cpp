// The window's close: the window and SDL's video go down on a thread of
// their own, which the run waits for a moment at most. A window system that
// has stopped answering (an X server stopped, say) would otherwise keep the
// close waiting for its reply for as long as it stays so.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/posix/readable_wait.hpp"
#include "graphics/window/sdl/sdl_connection_watch.hpp"
#include "graphics/window/sdl/sdl_library.hpp"
#include "terminal/posix/signals.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace lsq::platform {
namespace {

// What the closing thread takes down. Like the start, the thread holds the
// job, so that a close the driver has walked away from still finds it.
struct CloseJob {
    const SdlFunctions* sdl = nullptr;
    SDL_Window* window = nullptr;
    int finished_read = -1;
    int finished_write = -1;
    // The run has gone on without the close: its end is nobody's concern.
    std::atomic<bool> given_up = false;

    CloseJob() = default;
    CloseJob(const CloseJob&) = delete;
    CloseJob& operator=(const CloseJob&) = delete;
    ~CloseJob()
    {
        for (const int descriptor : { finished_read, finished_write }) {
            if (descriptor >= 0) {
                // A pipe of this job's own: nothing was written to it that a
                // failed close could lose.
                static_cast<void>(::close(descriptor));
            }
        }
    }

    void take_down() const
    {
        if (window != nullptr) {
            sdl->DestroyWindow(window);
        }
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        sdl->Quit();
    }
};

// The close's part in a lost X connection: while the run waits for the
// close, the run ends as anywhere else; once it has gone on, the thread
// stays where it is, and a complete run is not told its display was lost.
bool close_given_up(void* data)
{
    return static_cast<const CloseJob*>(data)->given_up;
}

// A thread of SDL's own, as the start's is.
int run_close(void* handed)
{
    const std::unique_ptr<std::shared_ptr<CloseJob>> held(static_cast<std::shared_ptr<CloseJob>*>(handed));
    CloseJob& job = **held;
    on_x_loss_in_this_thread(close_given_up, &job);
    job.take_down();
    on_x_loss_in_this_thread(nullptr, nullptr);
    const char byte = 0;
    // Should the write fail, the wait ends at its deadline, and the close
    // counts as given up though it is done: nothing calls SDL again either way.
    [[maybe_unused]] const ssize_t written = ::write(job.finished_write, &byte, 1);
    return 0;
}

} // namespace

// Past the bound the connection is given up and the run ends as it would
// have; the system takes the window away with the process. The thread
// holds the interrupting signals, as the start's does, and the run waits
// with them free.
bool SdlWindowDriver::take_down(const SdlFunctions& sdl)
{
    const auto job = std::make_shared<CloseJob>();
    job->sdl = &sdl;
    job->window = window_;
    int ends[2];
    SDL_Thread* thread = nullptr;
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        job->finished_read = ends[0];
        job->finished_write = ends[1];
        const SignalsHeld held;
        auto handed = std::make_unique<std::shared_ptr<CloseJob>>(job);
        thread = sdl.CreateThread(run_close, "lsqplot close", handed.get());
        if (thread != nullptr) {
            static_cast<void>(handed.release()); // The thread has it now.
            sdl.DetachThread(thread);
        }
    }
    if (thread == nullptr) {
        // Without a thread of its own, the close is made here, unbounded.
        job->take_down();
        return true;
    }
    if (!wait_readable(console_, job->finished_read,
            std::chrono::steady_clock::now() + std::chrono::milliseconds(close_bound_milliseconds))) {
        job->given_up = true;
        return false;
    }
    return true;
}

} // namespace lsq::platform
