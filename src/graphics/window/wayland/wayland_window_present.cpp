// The Wayland window's size and frame: the size chosen in buffer pixels at
// the output's whole scale, within the bounds the compositor gives, and the
// frame drawn into a shared-memory buffer the compositor is not reading,
// the screen expanded through the palette, sharp at any scale.
#include "graphics/window/wayland/wayland_window_driver.hpp"

#include "graphics/window/wayland/wayland_library.hpp"
#include "graphics/window/wayland/wayland_window_frame.hpp"
#include "graphics/window/window_image.hpp"

#include <algorithm>
#include <climits>
#include <sys/mman.h>
#include <unistd.h>

namespace lsq::platform {

const wl_buffer_listener& window_buffer_listener();

namespace {

constexpr int bytes_per_pixel = 4;

std::uint32_t xrgb(const Rgb& rgb)
{
    return 0xFF000000U | std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U
        | std::uint32_t { rgb.blue };
}

} // namespace

// The largest scale of the outputs the window shows on; before it shows on
// any, the largest of all, which it is most likely to show on.
int WaylandWindowDriver::buffer_scale() const
{
    int scale = 0;
    for (const auto& output : outputs_) {
        if (entered_.empty()
            || std::find(entered_.begin(), entered_.end(), output->output) != entered_.end()) {
            scale = std::max(scale, output->scale);
        }
    }
    return std::max(1, scale);
}

// A size the compositor asks for is taken as it is (a tiling compositor
// gives the window its tile). Otherwise the window opens, once, at the
// largest whole scale of the screen that the bounds hold in buffer pixels,
// or where the compositor gives none, the output's size.
void WaylandWindowDriver::choose_size()
{
    scale_ = buffer_scale();
    const int bar = own_frame_ ? title_bar_height : 0;
    // A compositor that turns to client-side decorations may ask for the
    // size the window had without the bar: the window keeps its plot and
    // grows by the bar instead.
    const bool size_repeated = asked_width_ == unframed_width_ && asked_height_ == unframed_height_;
    unframed_width_ = unframed_height_ = 0;
    if (asked_width_ > 0 && asked_height_ > 0 && !size_repeated) {
        width_ = asked_width_;
        height_ = std::max(asked_height_, bar + 1);
        return;
    }
    if (width_ > 0 && height_ > 0) {
        return;
    }
    int area_width = bounds_width_;
    int area_height = bounds_height_;
    if (area_width <= 0 || area_height <= 0) {
        area_width = Framebuffer::width;
        area_height = Framebuffer::height + bar;
        for (const auto& output : outputs_) {
            if (output->width > 0 && output->height > 0) {
                area_width = output->width / output->scale;
                area_height = output->height / output->scale;
                break;
            }
        }
    }
    const OpeningSize size = framed_opening_size(area_width, area_height, scale_, own_frame_);
    width_ = size.width;
    height_ = size.height;
}

// A frame the compositor starts or stops drawing: the window the bar's
// height taller or shorter, its plot as it was.
void WaylandWindowDriver::decoration_configured(bool client_side)
{
    if (client_side == own_frame_) {
        return;
    }
    own_frame_ = client_side;
    if (width_ > 0 && height_ > 0) {
        unframed_width_ = width_;
        unframed_height_ = height_;
        height_ = std::max(1, height_ + (client_side ? title_bar_height : -title_bar_height));
    }
    dirty_ = true;
    frame_owed_ = configured_;
}

void WaylandWindowDriver::destroy_buffer(Buffer& buffer)
{
    if (buffer.buffer != nullptr) {
        wl_buffer_destroy(buffer.buffer);
        buffer.buffer = nullptr;
    }
    if (buffer.memory >= 0) {
        // Shared memory only read since: nothing to lose in its close.
        static_cast<void>(::close(buffer.memory));
        buffer.memory = -1;
    }
}

void WaylandWindowDriver::buffer_released(wl_buffer* released)
{
    for (auto& buffer : buffers_) {
        if (buffer->buffer == released) {
            buffer->busy = false;
        }
    }
    // A buffer of an earlier size is of no more use once the compositor is
    // done with it.
    std::erase_if(buffers_, [this](const std::unique_ptr<Buffer>& buffer) {
        if (buffer->busy || !buffer->unwanted) {
            return false;
        }
        destroy_buffer(*buffer);
        return true;
    });
}

// A buffer of the size the compositor is not reading, made where there is
// none; nullptr where the memory cannot be had.
WaylandWindowDriver::Buffer* WaylandWindowDriver::free_buffer(int width, int height)
{
    for (auto& buffer : buffers_) {
        if (buffer->width != width || buffer->height != height) {
            buffer->unwanted = true;
        }
    }
    std::erase_if(buffers_, [this](const std::unique_ptr<Buffer>& buffer) {
        if (buffer->busy || !buffer->unwanted) {
            return false;
        }
        destroy_buffer(*buffer);
        return true;
    });
    for (auto& buffer : buffers_) {
        if (!buffer->busy && !buffer->unwanted) {
            return buffer.get();
        }
    }
    // Two are enough: one the compositor shows, one drawn meanwhile.
    if (buffers_.size() >= 2
            + static_cast<std::size_t>(std::count_if(
                buffers_.begin(), buffers_.end(), [](const auto& buffer) { return buffer->unwanted; }))) {
        return nullptr;
    }
    const int stride = width * bytes_per_pixel;
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    auto buffer = std::make_unique<Buffer>();
    buffer->memory = ::memfd_create("lsqplot-frame", MFD_CLOEXEC);
    if (buffer->memory < 0 || ::ftruncate(buffer->memory, static_cast<off_t>(bytes)) != 0) {
        destroy_buffer(*buffer);
        return nullptr;
    }
    buffer->bytes = bytes;
    buffer->width = width;
    buffer->height = height;
    wl_shm_pool* pool = wl_shm_create_pool(shm_, buffer->memory, static_cast<std::int32_t>(bytes));
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer->buffer, &window_buffer_listener(), this);
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

// The screen is blank when graphics start, and the plot is drawn right
// after: the window's first frame is then one pixel of colour 0 that the
// compositor enlarges to the window, so that only the plot's frame takes a
// buffer of the window's size, and not two at once.
bool WaylandWindowDriver::present_blank()
{
    const std::uint8_t* pixels = screen_->row_data(0);
    const std::size_t count = static_cast<std::size_t>(Framebuffer::width) * Framebuffer::height;
    // The enlarged pixel would cover the window's own title bar.
    if (viewport_ == nullptr || own_frame_
        || std::any_of(pixels, pixels + count, [](std::uint8_t pixel) { return pixel != 0; })) {
        return false;
    }
    if (blank_.buffer == nullptr) {
        const int memory = ::memfd_create("lsqplot-blank", MFD_CLOEXEC);
        if (memory < 0) {
            return false;
        }
        const std::uint32_t value = xrgb(default_palette[0]);
        if (::ftruncate(memory, bytes_per_pixel) == 0
            && ::pwrite(memory, &value, sizeof value, 0) == sizeof value) {
            wl_shm_pool* pool = wl_shm_create_pool(shm_, memory, bytes_per_pixel);
            blank_.buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, bytes_per_pixel, WL_SHM_FORMAT_XRGB8888);
            wl_shm_pool_destroy(pool);
        }
        // The compositor has the pixel through the pool.
        static_cast<void>(::close(memory));
        if (blank_.buffer == nullptr) {
            return false;
        }
    }
    // The pixel never changes: the compositor may read it again whenever.
    if (compositor_version_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(surface_, 1);
    }
    wp_viewport_set_destination(viewport_, width_, height_);
    viewport_enlarges_ = true;
    wl_surface_attach(surface_, blank_.buffer, 0, 0);
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
    sent_width_ = width_;
    sent_height_ = height_;
    sent_scale_ = scale_;
    *shown_ = *screen_;
    dirty_ = false;
    frame_owed_ = false;
    return true;
}

// The arrow's pixels never change once drawn: the compositor may read them
// whenever it shows the pointer.
void WaylandWindowDriver::set_pointer_arrow(std::uint32_t serial)
{
    if (arrow_scale_ != scale_) {
        destroy_buffer(arrow_);
        arrow_ = {};
        arrow_scale_ = 0;
        const int width = arrow_width * scale_;
        const int height = arrow_height * scale_;
        const auto bytes
            = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_pixel;
        const int memory = ::memfd_create("lsqplot-arrow", MFD_CLOEXEC);
        if (memory < 0) {
            return;
        }
        void* mapped = ::ftruncate(memory, static_cast<off_t>(bytes)) == 0
            ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0)
            : MAP_FAILED;
        if (mapped != MAP_FAILED) {
            draw_pointer_arrow(static_cast<std::uint32_t*>(mapped), scale_);
            // A mapping of this driver's own, whose pages stay in the memory.
            static_cast<void>(::munmap(mapped, bytes));
            wl_shm_pool* pool = wl_shm_create_pool(shm_, memory, static_cast<std::int32_t>(bytes));
            arrow_.buffer = wl_shm_pool_create_buffer(
                pool, 0, width, height, width * bytes_per_pixel, WL_SHM_FORMAT_ARGB8888);
            wl_shm_pool_destroy(pool);
        }
        // The compositor has the pixels through the pool.
        static_cast<void>(::close(memory));
        if (arrow_.buffer == nullptr) {
            return;
        }
        if (arrow_surface_ == nullptr) {
            arrow_surface_ = wl_compositor_create_surface(compositor_);
        }
        if (compositor_version_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
            wl_surface_set_buffer_scale(arrow_surface_, scale_);
        }
        wl_surface_attach(arrow_surface_, arrow_.buffer, 0, 0);
        wl_surface_damage(arrow_surface_, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(arrow_surface_);
        arrow_scale_ = scale_;
    }
    wl_pointer_set_cursor(pointer_, serial, arrow_surface_, 0, 0);
}

bool WaylandWindowDriver::frame_current() const
{
    return sent_width_ == width_ && sent_height_ == height_ && sent_scale_ == scale_ && !dirty_
        && !frame_owed_ && *shown_ == *screen_;
}

void WaylandWindowDriver::present()
{
    if (!configured_ || surface_ == nullptr || present_blank()) {
        return;
    }
    const int width = width_ * scale_;
    const int height = height_ * scale_;
    Buffer* buffer = free_buffer(width, height);
    if (buffer == nullptr) {
        // Drawn once the compositor gives a buffer back.
        frame_owed_ = true;
        return;
    }
    void* mapped = ::mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, buffer->memory, 0);
    if (mapped == MAP_FAILED) {
        frame_owed_ = true;
        return;
    }
    frame_owed_ = false;
    draw_window_frame(*screen_, static_cast<std::uint32_t*>(mapped), width, height, scale_, own_frame_);
    // A mapping of this driver's own, whose pages stay in the shared memory.
    static_cast<void>(::munmap(mapped, buffer->bytes));
    if (compositor_version_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_surface_set_buffer_scale(surface_, scale_);
    }
    if (viewport_enlarges_) {
        // The buffer's own size, at its scale, is the window's again.
        wp_viewport_set_destination(viewport_, -1, -1);
        viewport_enlarges_ = false;
    }
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    if (compositor_version_ >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    } else {
        wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(surface_);
    buffer->busy = true;
    sent_width_ = width_;
    sent_height_ = height_;
    sent_scale_ = scale_;
    *shown_ = *screen_;
    dirty_ = false;
}

} // namespace lsq::platform
