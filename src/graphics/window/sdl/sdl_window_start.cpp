// The window's start: SDL's video and the window are made on a thread of
// their own, which the run waits for no longer than a bound, so that a
// window system that never answers (a dead X forward over SSH) can neither
// hold Ctrl-C back nor keep the run waiting.
#include "graphics/window/sdl/sdl_window_driver.hpp"

#include "graphics/window/posix/readable_wait.hpp"
#include "graphics/window/sdl/sdl_connection_watch.hpp"
#include "graphics/window/sdl/sdl_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/posix/signals.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace lsq::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool is_window_system(std::string_view driver)
{
    return driver == "x11" || driver == "wayland";
}

// What the start thread makes, and how it hands it over. The thread holds
// the job too: should the start never come back in time, the driver walks
// away from it, and a start that ends late takes down what it made.
struct StartJob {
    const SdlFunctions* sdl = nullptr;
    Terminal* console = nullptr;
    bool offscreen = false;
    std::string video_driver;
    int finished_read = -1;
    int finished_write = -1;

    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    bool opened = false;
    // The X server's connection broke amid the start, whose thread stays
    // inside SDL for good.
    bool display_lost = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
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

    bool fail(std::string reason)
    {
        failure = std::move(reason);
        return false;
    }

    // Leaves SDL's video as it was before the start.
    void take_down()
    {
        if (texture != nullptr) {
            sdl->DestroyTexture(std::exchange(texture, nullptr));
        }
        if (renderer != nullptr) {
            sdl->DestroyRenderer(std::exchange(renderer, nullptr));
        }
        if (window != nullptr) {
            sdl->DestroyWindow(std::exchange(window, nullptr));
        }
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// The start's part in a lost X connection: the run hears of it, and the
// thread stays where it is.
bool report_display_lost(void* data)
{
    StartJob& job = *static_cast<StartJob*>(data);
    const std::lock_guard lock(job.mutex);
    job.display_lost = true;
    job.finished = true;
    job.failure = "the X server's connection was lost while the window started";
    const char byte = 0;
    // Should the write fail, the wait ends at its deadline and then finds
    // the loss all the same.
    [[maybe_unused]] const ssize_t written = ::write(job.finished_write, &byte, 1);
    return true;
}

bool start_video(StartJob& job)
{
    const SdlFunctions& sdl = *job.sdl;
    // The X library's own handler of a lost connection would end the
    // process from this thread, its message on the silenced standard error.
    if (job.video_driver == "x11") {
        watch_x_connection(*job.console);
    }
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return job.fail(std::string("cannot start SDL video: ") + sdl.GetError());
    }
    const std::string driver = current_video_driver(sdl);
    if (job.offscreen ? driver == "offscreen" : is_window_system(driver)) {
        if (driver == "x11") {
            watch_x_connection(*job.console);
        }
        return true;
    }
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    return job.fail("SDL video runs on " + driver + ", which is no window system");
}

bool create_window(StartJob& job)
{
    const SdlFunctions& sdl = *job.sdl;
    // SDL's Wayland windows have no surface of their own to draw on: there
    // the frame goes through a renderer, OpenGL ES over EGL, which Mesa
    // provides in software where there is no graphics card. Elsewhere the
    // pixels go to the window as they are, without any OpenGL stack.
    const bool through_texture = current_video_driver(sdl) == "wayland";
    SDL_Rect usable { 0, 0, Framebuffer::width, Framebuffer::height };
    if (sdl.GetDisplayUsableBounds(0, &usable) != 0) {
        usable = { 0, 0, Framebuffer::width, Framebuffer::height };
    }
    // Sized in the desktop's points; on a high-density display the surface
    // has more pixels than that and present scales to them. A desktop
    // smaller than the screen gets a window it holds, with the whole screen
    // reduced in it; a window manager's frame is made room for once the
    // window is shown (fit_with_frame).
    const OpeningSize size = opening_size(usable.w, usable.h, largest_opening_scale);
    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (through_texture) {
        // Made for OpenGL at once: SDL would make the window again for the
        // renderer otherwise, which shows it twice.
        flags |= SDL_WINDOW_OPENGL;
    }
    job.window = sdl.CreateWindow("lsqplot", static_cast<int>(SDL_WINDOWPOS_CENTERED),
        static_cast<int>(SDL_WINDOWPOS_CENTERED), size.width, size.height, flags);
    if (job.window == nullptr) {
        job.fail(std::string("cannot create the window: ") + sdl.GetError());
        job.take_down();
        return false;
    }
    if (!through_texture) {
        if (sdl.GetWindowSurface(job.window) == nullptr) {
            job.fail(std::string("cannot get the window's surface: ") + sdl.GetError());
            job.take_down();
            return false;
        }
        return true;
    }
    // At the highest priority a hint is never refused.
    const auto set_hint = [&sdl](const char* hint, const char* value) {
        static_cast<void>(sdl.SetHintWithPriority(hint, value, SDL_HINT_OVERRIDE));
    };
    // Each screen pixel a sharp square, whatever the user's SDL settings say.
    set_hint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // OpenGL ES first, the API Mesa's EGL serves everywhere; desktop OpenGL
    // where that is missing. No vertical sync: a present must not wait for
    // a frame that a hidden window never gets.
    for (const char* renderer : { "opengles2", "opengl" }) {
        set_hint(SDL_HINT_RENDER_DRIVER, renderer);
        job.renderer = sdl.CreateRenderer(job.window, -1, SDL_RENDERER_ACCELERATED);
        if (job.renderer != nullptr) {
            break;
        }
    }
    if (job.renderer == nullptr) {
        job.fail(std::string("cannot create the window's renderer: ") + sdl.GetError());
        job.take_down();
        return false;
    }
    job.texture = sdl.CreateTexture(job.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
        Framebuffer::width, Framebuffer::height);
    if (job.texture == nullptr) {
        job.fail(std::string("cannot create the window's texture: ") + sdl.GetError());
        job.take_down();
        return false;
    }
    // The frames are drawn on the main thread, which takes the context over
    // at its first frame; a context still current here could not be taken.
    // Nothing here could answer a release that failed: the first frame
    // finds out for itself whether the context can be had.
    static_cast<void>(sdl.GL_MakeCurrent(job.window, nullptr));
    return true;
}

// A thread of SDL's own: SDL keeps data for each thread that calls it, and
// frees it at the end of the threads it made itself only.
int run_start(void* handed)
{
    const std::unique_ptr<std::shared_ptr<StartJob>> held(static_cast<std::shared_ptr<StartJob>*>(handed));
    StartJob& job = **held;
    on_x_loss_in_this_thread(report_display_lost, &job);
    const bool opened = start_video(job) && create_window(job);
    on_x_loss_in_this_thread(nullptr, nullptr);
    const std::lock_guard lock(job.mutex);
    if (job.abandoned && opened) {
        job.take_down();
    }
    job.opened = opened && !job.abandoned;
    job.finished = true;
    const char byte = 0;
    // Should the write fail, the wait ends at its deadline and then finds
    // the start finished all the same.
    [[maybe_unused]] const ssize_t written = ::write(job.finished_write, &byte, 1);
    return 0;
}

} // namespace

// The start runs on a thread of its own, which holds the interrupting
// signals so that the threads the window libraries start take that mask
// with them and the signals always reach the main thread, whose console
// acts on them between whole writes. The main thread waits with the signals
// free: a window system that never answers (a dead X forward over SSH) can
// neither hold Ctrl-C back nor keep the run waiting longer than the bound.
SdlWindowDriver::Started SdlWindowDriver::start(const char* video_driver)
{
    // Over the user's list, which SDL would otherwise try as a whole; at the
    // highest priority a hint is never refused.
    static_cast<void>(sdl_->SetHintWithPriority(SDL_HINT_VIDEODRIVER, video_driver, SDL_HINT_OVERRIDE));
    if (std::string_view(video_driver) == "wayland" && !survives_wayland_start()) {
        return Started::failed;
    }

    const auto job = std::make_shared<StartJob>();
    job->sdl = sdl_;
    job->console = &console_;
    job->offscreen = options_.offscreen;
    job->video_driver = video_driver;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(std::string("cannot start the window: ") + std::strerror(errno));
        return Started::failed;
    }
    job->finished_read = ends[0];
    job->finished_write = ends[1];
    {
        const SignalsHeld held;
        auto handed = std::make_unique<std::shared_ptr<StartJob>>(job);
        SDL_Thread* thread = sdl_->CreateThread(run_start, "lsqplot start", handed.get());
        if (thread == nullptr) {
            fail(std::string("cannot start the window: ") + sdl_->GetError());
            return Started::failed;
        }
        static_cast<void>(handed.release()); // The thread has it now.
        sdl_->DetachThread(thread);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(start_bound_milliseconds);
    // Whether the wait saw the byte or the deadline, the job's own flag,
    // read under its lock, says whether the start finished.
    static_cast<void>(wait_readable(console_, job->finished_read, deadline));

    const std::lock_guard lock(job->mutex);
    if (job->display_lost) {
        sdl_abandoned_ = true;
        display_lost_at_start_ = true;
        fail(job->failure);
        return Started::lost;
    }
    if (!job->finished) {
        job->abandoned = true;
        sdl_abandoned_ = true;
        fail("the window system gave no answer within " + std::to_string(start_bound_milliseconds / 1000)
            + " s");
        return Started::no_answer;
    }
    if (!job->opened) {
        fail(job->failure);
        return Started::failed;
    }
    window_ = job->window;
    renderer_ = job->renderer;
    texture_ = job->texture;
    return Started::window;
}

} // namespace lsq::platform
