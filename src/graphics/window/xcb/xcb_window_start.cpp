// The window's start: the connection and the window are made on a thread of
// their own, which the run waits for no longer than a bound, so that an X
// server that takes the connection and never answers (a dead X forward over
// SSH) can neither hold Ctrl-C back nor keep the run waiting.
#include "graphics/window/xcb/xcb_window_driver.hpp"

#include "graphics/window/posix/readable_wait.hpp"
#include "graphics/window/xcb/xcb_library.hpp"
#include "terminal/posix/signals.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lsq::platform {
namespace {

// What the start thread makes, and how it hands it over. The thread holds
// the job too: should the start never come back in time, the driver walks
// away from it, and a start that ends late takes down what it made.
struct StartJob {
    const XcbFunctions* xcb = nullptr;
    int finished_read = -1;
    int finished_write = -1;

    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    WindowMade made = WindowMade::failed;
    X11Window window;
    std::string failure;

    StartJob() = default;
    StartJob(const StartJob&) = delete;
    StartJob& operator=(const StartJob&) = delete;
    ~StartJob()
    {
        for (const int descriptor : { finished_read, finished_write }) {
            if (descriptor >= 0) {
                // The pipe's one byte only woke the wait: a failing close
                // loses nothing.
                static_cast<void>(::close(descriptor));
            }
        }
    }
};

void run_start(const std::shared_ptr<StartJob>& held)
{
    StartJob& job = *held;
    X11Window window;
    std::string failure;
    const WindowMade made = make_x11_window(*job.xcb, window, failure);
    const std::lock_guard lock(job.mutex);
    if (job.abandoned) {
        if (made == WindowMade::window) {
            job.xcb->disconnect(window.connection);
        }
    } else {
        job.made = made;
        job.window = window;
        job.failure = std::move(failure);
    }
    job.finished = true;
    const char byte = 0;
    // Should the write fail, the wait ends at its deadline and then finds
    // the start finished all the same.
    [[maybe_unused]] const ssize_t written = ::write(job.finished_write, &byte, 1);
}

} // namespace

// The start's thread holds the interrupting signals, so that they always
// reach the main thread, whose console acts on them between whole writes.
// The main thread waits with the signals free.
XcbWindowDriver::Started XcbWindowDriver::start()
{
    const auto job = std::make_shared<StartJob>();
    job->xcb = xcb_;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(std::string("cannot start the window: ") + std::strerror(errno));
        return Started::failed;
    }
    job->finished_read = ends[0];
    job->finished_write = ends[1];
    try {
        const SignalsHeld held;
        std::thread(run_start, job).detach();
    } catch (const std::system_error& error) {
        fail(std::string("cannot start the window: ") + error.what());
        return Started::failed;
    }
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(start_bound_milliseconds);
    // Whether the wait saw the byte or the deadline, the job's own flag,
    // read under its lock, says whether the start finished.
    static_cast<void>(wait_readable(console_, job->finished_read, deadline));

    const std::lock_guard lock(job->mutex);
    if (!job->finished) {
        job->abandoned = true;
        fail("the X server gave no answer within " + std::to_string(start_bound_milliseconds / 1000) + " s");
        return Started::no_answer;
    }
    switch (job->made) {
    case WindowMade::window:
        made_ = job->window;
        return Started::window;
    case WindowMade::lost:
        fail(job->failure);
        return Started::lost;
    case WindowMade::failed:
        break;
    }
    fail(job->failure);
    return Started::failed;
}

} // namespace lsq::platform
