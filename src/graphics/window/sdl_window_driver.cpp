#include "graphics/window/sdl_window_driver.hpp"

#include "graphics/window/sdl_library.hpp"
#include "graphics/window/window_image.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/wait_sources.hpp"

#include "runtime/fault.hpp"

#include <SDL_syswm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lsq::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait blocks between looks at the window when there is no
// descriptor to wait on, and, with one, how late a missed wake-up is caught.
constexpr int wayland_poll_milliseconds = 100;
constexpr int x11_poll_milliseconds = 1000;

constexpr std::string_view display_lost_message = "The plot window's display was lost.";

void discard_log(void* /*data*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/)
{
}

bool environment_names(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// SDL's stand-ins for a display: a window on them is seen by nobody.
bool is_stand_in(std::string_view driver)
{
    return driver.find("offscreen") != std::string_view::npos
        || driver.find("dummy") != std::string_view::npos;
}

bool is_window_system(std::string_view driver)
{
    return driver == "x11" || driver == "wayland";
}

std::string current_video_driver(const SdlFunctions& sdl)
{
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver != nullptr ? driver : "";
}

// --- Waiting for the start with the signals free ---

// A Ctrl-C that came while the window started is acted on by the terminal,
// which looks at its break flag in each wait of its own: a query that asks
// nothing is such a wait, of a moment.
void serve_break(Terminal& console)
{
    console.query(
        {}, [](std::string_view /*replies*/) { return false; }, std::chrono::milliseconds(1));
}

// True once the descriptor is readable or closed, false when the deadline
// passes first. The interrupting signals reach this thread inside the wait
// only, as they reach a wait of the terminal: Ctrl-C ends the run with "^C",
// the ending signals end it with the terminal put back.
bool wait_readable(Terminal& console, int descriptor, Clock::time_point deadline)
{
    const sigset_t interrupting = interrupting_signals();
    sigset_t outside {};
    ::pthread_sigmask(SIG_BLOCK, &interrupting, &outside);
    bool ready = false;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout { static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count()) };
        pollfd watched { descriptor, POLLIN, 0 };
        const int result = ::ppoll(&watched, 1, &timeout, &outside);
        if (result != 0 && !(result < 0 && errno == EINTR)) {
            ready = result > 0;
            break;
        }
        serve_break(console);
        if (result == 0) {
            break;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
    return ready;
}

// --- The X connection's losses ---

// Xlib ends the process from inside its I/O error handler once the handler
// returns, and that way out closes the window through the dead connection,
// where the X library reads for ever. The handlers installed here answer a
// lost connection themselves and ignore failed requests: a request about a
// window another client destroyed changes nothing the run needs.
struct XConnectionWatch {
    Terminal* console = nullptr;
    XIOErrorHandler previous_io_handler = nullptr;
    XErrorHandler previous_error_handler = nullptr;
};

XConnectionWatch x_watch;

// The run ends here, in a line of its own, with the status of a graphics
// screen that cannot go on; nothing of SDL's is closed, as the connection
// it would talk through is gone.
[[noreturn]] void end_with_display_lost(Terminal& console)
{
    console.end_line();
    console.write_text(display_lost_message);
    console.end_line();
    console.restore();
    run_exit_cleanup();
    std::_Exit(1);
}

int on_x_connection_lost(Display* display)
{
    if (x_watch.console == nullptr) {
        return x_watch.previous_io_handler != nullptr ? x_watch.previous_io_handler(display) : 0;
    }
    end_with_display_lost(*x_watch.console);
}

int on_x_error(Display* display, XErrorEvent* error)
{
    if (x_watch.console == nullptr && x_watch.previous_error_handler != nullptr) {
        return x_watch.previous_error_handler(display, error);
    }
    return 0;
}

// Runs where SDL has just opened its X connection, from the X library SDL
// has loaded.
void watch_x_connection(Terminal& console)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOLOAD | RTLD_LAZY);
    if (x11 == nullptr) {
        return;
    }
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    if (resolve_symbol(x11, "XSetIOErrorHandler", set_io_error_handler)
        && resolve_symbol(x11, "XSetErrorHandler", set_error_handler)) {
        x_watch.console = &console;
        // What is found is SDL's own handler or Xlib's, for other
        // connections to fall back on; after an earlier start it may be one
        // of ours, which must not become its own fallback.
        if (const XIOErrorHandler previous = set_io_error_handler(on_x_connection_lost);
            previous != on_x_connection_lost) {
            x_watch.previous_io_handler = previous;
        }
        if (const XErrorHandler previous = set_error_handler(on_x_error); previous != on_x_error) {
            x_watch.previous_error_handler = previous;
        }
    }
    dlclose(x11); // Drops only the reference taken here.
}

// The X connection's descriptor, from the X library SDL has already loaded.
int x11_connection_descriptor(void* display)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOLOAD | RTLD_LAZY);
    if (x11 == nullptr) {
        return -1;
    }
    int (*connection_number)(void*) = nullptr;
    const int descriptor
        = resolve_symbol(x11, "XConnectionNumber", connection_number) ? connection_number(display) : -1;
    dlclose(x11); // Drops only the reference taken here.
    return descriptor;
}

// SDL reports a Wayland connection that failed (the compositor gone) as a
// request to quit; the connection itself tells the two apart.
bool wayland_connection_failed(wl_display* display)
{
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOLOAD | RTLD_LAZY);
    if (wayland == nullptr) {
        return false;
    }
    int (*get_error)(wl_display*) = nullptr;
    const bool failed = resolve_symbol(wayland, "wl_display_get_error", get_error) && get_error(display) != 0;
    dlclose(wayland); // Drops only the reference taken here.
    return failed;
}

// --- The start, on a thread of its own ---

// What the start thread makes, and how it hands it over. The thread holds
// the job too: should the start never come back in time, the driver walks
// away from it, and a start that ends late takes down what it made.
struct StartJob {
    const SdlFunctions* sdl = nullptr;
    Terminal* console = nullptr;
    bool offscreen = false;
    int finished_read = -1;
    int finished_write = -1;

    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    bool opened = false;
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
                ::close(descriptor);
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

bool start_video(StartJob& job)
{
    const SdlFunctions& sdl = *job.sdl;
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
    // has more pixels than that and present scales to them.
    const int scale = whole_scale_fitting(usable.w, usable.h);
    Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (through_texture) {
        // Made for OpenGL at once: SDL would make the window again for the
        // renderer otherwise, which shows it twice.
        flags |= SDL_WINDOW_OPENGL;
    }
    job.window = sdl.CreateWindow("lsqplot", static_cast<int>(SDL_WINDOWPOS_CENTERED),
        static_cast<int>(SDL_WINDOWPOS_CENTERED), Framebuffer::width * scale, Framebuffer::height * scale,
        flags);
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
    const auto set_hint = [&sdl](const char* hint, const char* value) {
        sdl.SetHintWithPriority(hint, value, SDL_HINT_OVERRIDE);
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
    sdl.GL_MakeCurrent(job.window, nullptr);
    return true;
}

// A thread of SDL's own: SDL keeps data for each thread that calls it, and
// frees it at the end of the threads it made itself only.
int run_start(void* handed)
{
    const std::unique_ptr<std::shared_ptr<StartJob>> held(static_cast<std::shared_ptr<StartJob>*>(handed));
    StartJob& job = **held;
    const bool opened = start_video(job) && create_window(job);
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

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console, WindowDriverOptions options)
{
    return std::make_unique<WindowDriver>(console, options);
}

WindowDriver::WindowDriver(Terminal& console, WindowDriverOptions options)
    : console_(console)
    , options_(options)
{
}

WindowDriver::~WindowDriver()
{
    close();
}

bool WindowDriver::fail(std::string reason)
{
    failure_ = std::move(reason);
    return false;
}

bool WindowDriver::open(const Framebuffer& screen)
{
    close();
    failure_.clear();
    if (start_abandoned_) {
        return fail("an earlier start of the window system never came back");
    }
    if (!options_.offscreen) {
        if (!environment_names("DISPLAY") && !environment_names("WAYLAND_DISPLAY")) {
            return fail("no window system: neither DISPLAY nor WAYLAND_DISPLAY is set");
        }
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        if (forced != nullptr && is_stand_in(forced)) {
            return fail(std::string("SDL_VIDEODRIVER asks for ") + forced + ", which is no window system");
        }
    }
    sdl_ = load_sdl(failure_);
    if (sdl_ == nullptr) {
        return false;
    }

    // From here until close the window libraries may talk on standard error.
    error_output_silenced_.emplace();
    sdl_->LogSetOutputFunction(discard_log, nullptr);

    const auto set_hint = [this](const char* hint, const char* value) {
        sdl_->SetHintWithPriority(hint, value, SDL_HINT_OVERRIDE);
    };
    // Pixels go straight to an X window: no renderer, so no OpenGL stack.
    set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ctrl-C belongs to the terminal, which turns it into Ctrl-Break.
    set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Showing a plot is no reason to keep the screen saver away.
    set_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    // Try only the window systems the environment names (a user's own
    // SDL_VIDEODRIVER wins), so that SDL never takes the console's screen
    // through KMS/DRM or settles on a stand-in by itself. Where both are
    // named, as in a GNOME or KDE session with XWayland, X comes first: its
    // window takes the pixels without OpenGL, and SDL's Wayland start is the
    // one known to crash under some compositors.
    std::vector<const char*> candidates;
    if (options_.offscreen) {
        candidates.push_back("offscreen");
    } else if (environment_names("SDL_VIDEODRIVER")) {
        candidates.push_back(nullptr);
    } else {
        if (environment_names("DISPLAY")) {
            candidates.push_back("x11");
        }
        if (environment_names("WAYLAND_DISPLAY")) {
            candidates.push_back("wayland");
        }
    }
    bool opened = false;
    for (const char* candidate : candidates) {
        const Started started = start(candidate);
        opened = started == Started::window;
        if (opened || started == Started::no_answer) {
            break;
        }
    }
    if (!opened) {
        close();
        return false;
    }

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_->GetWindowWMInfo(window_, &info) == SDL_TRUE) {
        if (info.subsystem == SDL_SYSWM_X11) {
            x11_descriptor_ = x11_connection_descriptor(info.info.x11.display);
        } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
            wayland_display_ = info.info.wl.display;
        }
    }

    screen_ = &screen;
    shown_ = std::make_unique<Framebuffer>();
    present();
    console_.set_companion(this);
    return true;
}

// The start runs on a thread of its own, which holds the interrupting
// signals so that the threads the window libraries start take that mask
// with them and the signals always reach the main thread, whose console
// acts on them between whole writes. The main thread waits with the signals
// free: a window system that never answers (a dead X forward over SSH) can
// neither hold Ctrl-C back nor keep the run waiting longer than the bound.
WindowDriver::Started WindowDriver::start(const char* video_driver)
{
    if (video_driver != nullptr) {
        sdl_->SetHintWithPriority(SDL_HINT_VIDEODRIVER, video_driver, SDL_HINT_OVERRIDE);
    }
    const char* named = video_driver != nullptr ? video_driver : std::getenv("SDL_VIDEODRIVER");
    if (!options_.offscreen && named != nullptr
        && std::string_view(named).find("wayland") != std::string_view::npos && !survives_wayland_start()) {
        return Started::failed;
    }

    const auto job = std::make_shared<StartJob>();
    job->sdl = sdl_;
    job->console = &console_;
    job->offscreen = options_.offscreen;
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
    wait_readable(console_, job->finished_read, deadline);

    const std::lock_guard lock(job->mutex);
    if (!job->finished) {
        job->abandoned = true;
        start_abandoned_ = true;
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

// SDL 2.26's Wayland start crashes under some compositors (Weston 10's
// headless one, for one). A child process makes that start first, so that
// such a crash ends the child, and the Wayland display counts as none.
bool WindowDriver::survives_wayland_start()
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
        ::close(ends[0]);
        const bool started
            = sdl_->InitSubSystem(SDL_INIT_VIDEO) == 0 && current_video_driver(*sdl_) == "wayland";
        ::_exit(started ? 0 : 1);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return fail(std::string("cannot try the Wayland start: ") + std::strerror(errno));
    }
    // The pipe's end closes when the child ends, however it ends.
    const bool ended = wait_readable(
        console_, ends[0], Clock::now() + std::chrono::milliseconds(start_bound_milliseconds));
    ::close(ends[0]);
    if (!ended) {
        // The child is ours and not yet waited for: the kill cannot miss.
        static_cast<void>(::kill(child, SIGKILL));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!ended) {
        return fail("the Wayland compositor gave no answer within "
            + std::to_string(start_bound_milliseconds / 1000) + " s");
    }
    if (WIFSIGNALED(status)) {
        return fail("SDL's Wayland start crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("SDL's Wayland start failed");
    }
    return true;
}

void WindowDriver::present()
{
    if (texture_ != nullptr) {
        present_texture();
    } else {
        present_surface();
    }
    *shown_ = *screen_;
    dirty_ = false;
}

void WindowDriver::present_surface()
{
    SDL_Surface* surface = sdl_->GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    const bool must_lock = SDL_MUSTLOCK(surface);
    if (must_lock && sdl_->LockSurface(surface) != 0) {
        return;
    }
    PixelPalette palette {};
    for (std::size_t colour = 0; colour < palette.size(); ++colour) {
        const Rgb rgb = default_palette[colour];
        palette[colour] = sdl_->MapRGB(surface->format, rgb.red, rgb.green, rgb.blue);
    }
    scale_into(*screen_, palette, static_cast<std::uint8_t*>(surface->pixels),
        { surface->w, surface->h, surface->pitch, surface->format->BytesPerPixel },
        place_image(surface->w, surface->h));
    if (must_lock) {
        sdl_->UnlockSurface(surface);
    }
    // An update fails when a resize has taken the surface away; the resize
    // comes as a window event, which draws the frame again.
    sdl_->UpdateWindowSurface(window_);
}

// The texture holds the screen one to one; the renderer enlarges it to the
// placement, nearest neighbour, and fills the margins with colour 0.
void WindowDriver::present_texture()
{
    // The OpenGL library may start threads of its own at a frame; like
    // those of the start, they must take the mask that keeps the signals
    // for this thread.
    const SignalsHeld held;
    void* pixels = nullptr;
    int pitch = 0;
    if (sdl_->LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        PixelPalette palette {};
        for (std::size_t colour = 0; colour < palette.size(); ++colour) {
            const Rgb rgb = default_palette[colour];
            palette[colour] = 0xFF000000U | std::uint32_t { rgb.red } << 16U
                | std::uint32_t { rgb.green } << 8U | std::uint32_t { rgb.blue };
        }
        scale_into(*screen_, palette, static_cast<std::uint8_t*>(pixels),
            { Framebuffer::width, Framebuffer::height, pitch, 4 }, { 1, 0, 0 });
        sdl_->UnlockTexture(texture_);
    }
    int width = 0;
    int height = 0;
    if (sdl_->GetRendererOutputSize(renderer_, &width, &height) != 0) {
        return;
    }
    const ImagePlacement placement = place_image(width, height);
    const Rgb margin = default_palette[0];
    sdl_->SetRenderDrawColor(renderer_, margin.red, margin.green, margin.blue, SDL_ALPHA_OPAQUE);
    sdl_->RenderClear(renderer_);
    const SDL_Rect target { placement.left, placement.top, Framebuffer::width * placement.scale,
        Framebuffer::height * placement.scale };
    sdl_->RenderCopy(renderer_, texture_, nullptr, &target);
    sdl_->RenderPresent(renderer_);
}

void WindowDriver::before_wait()
{
    if (window_ == nullptr) {
        return;
    }
    if (dirty_
        || std::memcmp(shown_->row_data(0), screen_->row_data(0),
               static_cast<std::size_t>(Framebuffer::width) * Framebuffer::height)
            != 0) {
        present();
    }
    // Events the X library read while the frame went out would not wake
    // the wait on its descriptor.
    sdl_->PumpEvents();
}

void WindowDriver::watch(WaitSources& sources) const
{
    sources.add_readable(x11_descriptor_);
}

int WindowDriver::poll_timeout_milliseconds() const
{
    if (window_ == nullptr) {
        return -1;
    }
    if (sdl_->HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
        return 0;
    }
    return x11_descriptor_ >= 0 ? x11_poll_milliseconds : wayland_poll_milliseconds;
}

WaitCompanion::Event WindowDriver::pump()
{
    if (window_ == nullptr) {
        return Event::none;
    }
    Event result = Event::none;
    bool redraw = false;
    SDL_Event event;
    while (sdl_->PollEvent(&event) == 1) {
        Event seen = Event::none;
        switch (event.type) {
        case SDL_QUIT:
            seen = Event::closed;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                seen = Event::closed;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                redraw = true;
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keysym& key = event.key.keysym;
            const bool control = (key.mod & KMOD_CTRL) != 0;
            // The scancode keeps Ctrl-C working under a Cyrillic layout.
            if (control && (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_C)) {
                seen = Event::interrupt;
            } else if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) {
                seen = Event::enter;
            }
            break;
        }
        default:
            break;
        }
        if (result == Event::none) {
            result = seen;
        }
    }
    if (result == Event::closed && wayland_display_ != nullptr
        && wayland_connection_failed(wayland_display_)) {
        end_with_display_lost(console_);
    }
    if (redraw) {
        present();
        // The update waits for the server and may read events meanwhile;
        // queued where poll_timeout_milliseconds sees them, they are not lost.
        sdl_->PumpEvents();
    }
    return result;
}

void WindowDriver::close()
{
    if (sdl_ == nullptr) {
        return;
    }
    // Taken first: a way out of the process from inside SDL comes back here
    // and must find nothing left to close.
    const SdlFunctions* sdl = std::exchange(sdl_, nullptr);
    if (window_ != nullptr) {
        console_.set_companion(nullptr);
    }
    // After a start that never came back, SDL is still inside that start.
    if (!start_abandoned_) {
        if (texture_ != nullptr) {
            sdl->DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            sdl->DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            sdl->DestroyWindow(window_);
        }
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        sdl->Quit();
        // SDL has closed its X connection: what Xlib reports from here on
        // is nothing of this window's.
        x_watch.console = nullptr;
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    screen_ = nullptr;
    shown_.reset();
    x11_descriptor_ = -1;
    wayland_display_ = nullptr;
    error_output_silenced_.reset();
}

std::string WindowDriver::video_driver() const
{
    return sdl_ != nullptr && window_ != nullptr ? current_video_driver(*sdl_) : "";
}

} // namespace lsq::platform
