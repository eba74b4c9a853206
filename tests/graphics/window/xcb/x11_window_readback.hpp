// What an X window holds, read back through a connection of the test's own:
// the pixel values the server keeps for it, which on a 16-bit screen are
// what the window driver sent, not colours rounded again by a capture.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

namespace lsq::test {

struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> values; // row by row
    [[nodiscard]] std::uint32_t at(int x, int y) const
    {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
            + static_cast<std::size_t>(x)];
    }
};

// The test's connection to the server DISPLAY names, through libxcb loaded
// at run time as the program loads it.
class XView {
public:
    XView()
    {
        library_ = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
        complete_ = library_ != nullptr && find(connect_, "xcb_connect")
            && find(disconnect_, "xcb_disconnect") && find(has_error_, "xcb_connection_has_error")
            && find(flush_, "xcb_flush") && find(get_image_, "xcb_get_image")
            && find(get_image_reply_, "xcb_get_image_reply") && find(get_image_data_, "xcb_get_image_data")
            && find(get_image_data_length_, "xcb_get_image_data_length")
            && find(get_geometry_, "xcb_get_geometry") && find(get_geometry_reply_, "xcb_get_geometry_reply")
            && find(configure_window_, "xcb_configure_window") && find(generate_id_, "xcb_generate_id")
            && find(create_window_, "xcb_create_window") && find(map_window_, "xcb_map_window")
            && find(destroy_window_, "xcb_destroy_window") && find(get_setup_, "xcb_get_setup")
            && find(setup_roots_iterator_, "xcb_setup_roots_iterator");
        if (complete_) {
            connection_ = connect_(nullptr, nullptr);
            complete_ = has_error_(connection_) == 0;
        }
    }
    XView(const XView&) = delete;
    XView& operator=(const XView&) = delete;
    ~XView()
    {
        if (connection_ != nullptr) {
            disconnect_(connection_);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    [[nodiscard]] bool usable() const { return complete_; }

    // The window's pixel values, their bits as the server's visual lays them
    // out; empty when it cannot be read.
    [[nodiscard]] WindowPixels pixels(xcb_window_t window) const
    {
        WindowPixels image;
        const Geometry size = geometry(window);
        if (size.depth == 0) {
            return image;
        }
        const std::unique_ptr<xcb_get_image_reply_t, Free> reply(get_image_reply_(connection_,
            get_image_(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                static_cast<std::uint16_t>(size.width), static_cast<std::uint16_t>(size.height), ~0U),
            nullptr));
        if (reply == nullptr) {
            return image;
        }
        const auto length = static_cast<std::size_t>(get_image_data_length_(reply.get()));
        const std::uint8_t* data = get_image_data_(reply.get());
        // Whole rows of 32-bit units, the padding every X server here uses.
        const std::size_t pitch = length / static_cast<std::size_t>(size.height);
        const std::size_t bytes = size.depth > 16 ? 4 : 2;
        image.width = size.width;
        image.height = size.height;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                std::uint32_t value = 0;
                std::memcpy(&value,
                    data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes, bytes);
                image.values.push_back(size.depth > 16 ? value & 0xFFFFFFU : value);
            }
        }
        return image;
    }

    struct Geometry {
        int width = 0;
        int height = 0;
        int depth = 0; // 0 when the window is not there
    };
    [[nodiscard]] Geometry geometry(xcb_window_t window) const
    {
        const std::unique_ptr<xcb_get_geometry_reply_t, Free> reply(
            get_geometry_reply_(connection_, get_geometry_(connection_, window), nullptr));
        if (reply == nullptr) {
            return {};
        }
        return { reply->width, reply->height, reply->depth };
    }

    // Resizes the window as a user or a window manager may.
    void resize(xcb_window_t window, int width, int height) const
    {
        const std::uint32_t size[]
            = { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
        configure_window_(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        flush_(connection_);
    }

    // Lays a window of another client over the window's top-left corner and
    // takes it away again, which leaves that part of the window to be drawn
    // anew: the server clears it to the window's background and says so.
    void cover_and_uncover(int width, int height) const
    {
        const xcb_screen_t* screen = setup_roots_iterator_(get_setup_(connection_)).data;
        const xcb_window_t cover = generate_id_(connection_);
        const std::uint32_t white = screen->white_pixel;
        create_window_(connection_, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0,
            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &white);
        map_window_(connection_, cover);
        // Mapped and drawn by the time the geometry comes back.
        static_cast<void>(geometry(cover));
        destroy_window_(connection_, cover);
        flush_(connection_);
    }

private:
    struct Free {
        void operator()(void* reply) const { std::free(reply); }
    };
    template <typename Function> bool find(Function& slot, const char* name)
    {
        slot = reinterpret_cast<Function>(dlsym(library_, name));
        return slot != nullptr;
    }

    void* library_ = nullptr;
    bool complete_ = false;
    xcb_connection_t* connection_ = nullptr;
    decltype(&xcb_connect) connect_ = nullptr;
    decltype(&xcb_disconnect) disconnect_ = nullptr;
    decltype(&xcb_connection_has_error) has_error_ = nullptr;
    decltype(&xcb_flush) flush_ = nullptr;
    decltype(&xcb_get_image) get_image_ = nullptr;
    decltype(&xcb_get_image_reply) get_image_reply_ = nullptr;
    decltype(&xcb_get_image_data) get_image_data_ = nullptr;
    decltype(&xcb_get_image_data_length) get_image_data_length_ = nullptr;
    decltype(&xcb_get_geometry) get_geometry_ = nullptr;
    decltype(&xcb_get_geometry_reply) get_geometry_reply_ = nullptr;
    decltype(&xcb_configure_window) configure_window_ = nullptr;
    decltype(&xcb_generate_id) generate_id_ = nullptr;
    decltype(&xcb_create_window) create_window_ = nullptr;
    decltype(&xcb_map_window) map_window_ = nullptr;
    decltype(&xcb_destroy_window) destroy_window_ = nullptr;
    decltype(&xcb_get_setup) get_setup_ = nullptr;
    decltype(&xcb_setup_roots_iterator) setup_roots_iterator_ = nullptr;
};

} // namespace lsq::test
