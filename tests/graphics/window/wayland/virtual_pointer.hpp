// A pointer for tests on sway, whose headless seat has none: a client of
// wlroots' virtual-pointer protocol that adds one to the seat, puts it on a
// point of the output and presses and releases its left button, as a mouse
// would. libwayland-client is loaded at run time, as the program loads it,
// and the protocol's two interfaces are written out here, since no package
// of the machine carries their XML.
#pragma once

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <linux/input-event-codes.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-core.h>

namespace lsq::test {

class VirtualPointer {
public:
    // Connects to the compositor's socket and adds the pointer; failure()
    // says why where it cannot.
    VirtualPointer(const std::string& runtime_directory, const std::string& display)
    {
        library_ = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr || !resolve()) {
            failure_ = "cannot load libwayland-client (install libwayland-client0)";
            return;
        }
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = runtime_directory + "/" + display;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (socket < 0
            || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (socket >= 0) {
                ::close(socket);
            }
            failure_ = "cannot connect to " + path;
            return;
        }
        display_ = connect_to_fd_(socket);
        if (display_ == nullptr) {
            failure_ = "the compositor refused the connection";
            return;
        }
        // wl_display.get_registry, then the globals told in a round trip.
        registry_ = marshal_(reinterpret_cast<wl_proxy*>(display_), 1, registry_interface_, 1, 0, nullptr);
        add_listener_(registry_, reinterpret_cast<void (**)()>(&registry_listener_), this);
        roundtrip_(display_);
        if (manager_name_ == 0) {
            failure_ = "the compositor offers no virtual pointers";
            return;
        }
        // wl_registry.bind, then the manager's create_virtual_pointer on the
        // default seat.
        wl_proxy* manager = marshal_(
            registry_, 0, &manager_interface, 1, 0, manager_name_, manager_interface.name, 1U, nullptr);
        pointer_ = marshal_(manager, 0, &pointer_interface, 1, 0, nullptr, nullptr);
        roundtrip_(display_);
        destroy_(manager);
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;
    ~VirtualPointer()
    {
        if (display_ != nullptr) {
            if (pointer_ != nullptr) {
                // zwlr_virtual_pointer_v1.destroy.
                marshal_(pointer_, 8, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
            }
            destroy_(registry_);
            roundtrip_(display_);
            disconnect_(display_);
        }
    }

    [[nodiscard]] const std::string& failure() const { return failure_; }

    // To the point (x, y) of an output layout width x height in size.
    void move_to(int x, int y, int width, int height)
    {
        marshal_(pointer_, 1, nullptr, 1, 0, next_time(), static_cast<std::uint32_t>(x),
            static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width),
            static_cast<std::uint32_t>(height));
        frame();
    }

    // The left button pressed or released.
    void button(bool pressed)
    {
        marshal_(pointer_, 2, nullptr, 1, 0, next_time(), std::uint32_t { BTN_LEFT }, pressed ? 1U : 0U);
        frame();
    }

private:
    using Marshal
        = wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t, std::uint32_t, ...);

    struct RegistryListener {
        void (*global)(void*, wl_proxy*, std::uint32_t, const char*, std::uint32_t);
        void (*global_remove)(void*, wl_proxy*, std::uint32_t);
    };
    static void global(void* data, wl_proxy* /*registry*/, std::uint32_t name, const char* interface,
        std::uint32_t /*version*/)
    {
        if (std::strcmp(interface, "zwlr_virtual_pointer_manager_v1") == 0) {
            static_cast<VirtualPointer*>(data)->manager_name_ = name;
        }
    }
    static void global_remove(void* /*data*/, wl_proxy* /*registry*/, std::uint32_t /*name*/) { }

    // zwlr_virtual_pointer_v1's requests, in the protocol's order; the
    // signatures are all the library reads of them.
    static constexpr wl_message pointer_requests[] = {
        { "motion", "uff", nullptr },
        { "motion_absolute", "uuuuu", nullptr },
        { "button", "uuu", nullptr },
        { "axis", "uuf", nullptr },
        { "frame", "", nullptr },
        { "axis_source", "u", nullptr },
        { "axis_stop", "uu", nullptr },
        { "axis_discrete", "2uufi", nullptr },
        { "destroy", "", nullptr },
    };
    static constexpr wl_interface pointer_interface { "zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0,
        nullptr };
    static inline const wl_interface* create_types[] = { nullptr, &pointer_interface };
    static inline const wl_message manager_requests[] = {
        { "create_virtual_pointer", "?on", create_types },
        { "destroy", "", nullptr },
    };
    static inline const wl_interface manager_interface { "zwlr_virtual_pointer_manager_v1", 1, 2,
        manager_requests, 0, nullptr };

    bool resolve()
    {
        connect_to_fd_ = reinterpret_cast<wl_display* (*)(int)>(dlsym(library_, "wl_display_connect_to_fd"));
        disconnect_ = reinterpret_cast<void (*)(wl_display*)>(dlsym(library_, "wl_display_disconnect"));
        roundtrip_ = reinterpret_cast<int (*)(wl_display*)>(dlsym(library_, "wl_display_roundtrip"));
        marshal_ = reinterpret_cast<Marshal>(dlsym(library_, "wl_proxy_marshal_flags"));
        add_listener_ = reinterpret_cast<int (*)(wl_proxy*, void (**)(), void*)>(
            dlsym(library_, "wl_proxy_add_listener"));
        destroy_ = reinterpret_cast<void (*)(wl_proxy*)>(dlsym(library_, "wl_proxy_destroy"));
        registry_interface_ = static_cast<const wl_interface*>(dlsym(library_, "wl_registry_interface"));
        return connect_to_fd_ != nullptr && disconnect_ != nullptr && roundtrip_ != nullptr
            && marshal_ != nullptr && add_listener_ != nullptr && destroy_ != nullptr
            && registry_interface_ != nullptr;
    }

    void frame()
    {
        marshal_(pointer_, 4, nullptr, 1, 0);
        roundtrip_(display_);
    }

    std::uint32_t next_time() { return time_ += 10; }

    void* library_ = nullptr;
    wl_display* (*connect_to_fd_)(int) = nullptr;
    void (*disconnect_)(wl_display*) = nullptr;
    int (*roundtrip_)(wl_display*) = nullptr;
    Marshal marshal_ = nullptr;
    int (*add_listener_)(wl_proxy*, void (**)(), void*) = nullptr;
    void (*destroy_)(wl_proxy*) = nullptr;
    const wl_interface* registry_interface_ = nullptr;
    wl_display* display_ = nullptr;
    wl_proxy* registry_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    RegistryListener registry_listener_ { &global, &global_remove };
    std::uint32_t manager_name_ = 0;
    std::uint32_t time_ = 0;
    std::string failure_;
};

} // namespace lsq::test
