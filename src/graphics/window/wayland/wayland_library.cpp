// libwayland-client and libxkbcommon loaded at run time, once for the
// process, and the forwarders that the generated protocol code calls in place
// of the library's own functions. The library marshals a request from a
// variable argument list only in its own variadic function, which cannot be
// called with a list taken over; the forwarder reads the arguments by the
// request's signature instead and hands the library an array.
#include "graphics/window/wayland/wayland_library.hpp"

#include <algorithm>
#include <cstdarg>
#include <dlfcn.h>
#include <utility>
#include <vector>

namespace lsq::platform {
namespace {

constexpr const char* wayland_library_name = "libwayland-client.so.0";
constexpr const char* xkb_library_name = "libxkbcommon.so.0";

const WaylandFunctions* loaded_wayland = nullptr;

template <typename Function> bool resolve(void* library, const char* symbol, Function& slot)
{
    void* address = dlsym(library, symbol);
    slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

// Which interface each of the window's objects has, to find a request's
// signature: the library keeps that inside its proxies, which it does not
// show. The window holds a dozen objects at most, all on the main thread.
std::vector<std::pair<const wl_proxy*, const wl_interface*>>& proxy_interfaces()
{
    static std::vector<std::pair<const wl_proxy*, const wl_interface*>> known;
    return known;
}

void remember(const wl_proxy* proxy, const wl_interface* interface)
{
    auto& known = proxy_interfaces();
    std::erase_if(known, [proxy](const auto& entry) { return entry.first == proxy; });
    known.emplace_back(proxy, interface);
}

const wl_interface* interface_of(const wl_proxy* proxy)
{
    const auto& known = proxy_interfaces();
    const auto found = std::find_if(
        known.begin(), known.end(), [proxy](const auto& entry) { return entry.first == proxy; });
    return found != known.end() ? found->second : nullptr;
}

// The longest request of the window's protocols has 8 arguments.
constexpr std::size_t most_arguments = 20;

} // namespace

const WaylandFunctions* load_wayland(std::string& failure)
{
    static WaylandFunctions functions {};
    if (loaded_wayland != nullptr) {
        return loaded_wayland;
    }
    void* library = dlopen(wayland_library_name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        failure = std::string("cannot load ") + wayland_library_name + ": "
            + (reason != nullptr ? reason : "unknown");
        return nullptr;
    }
    WaylandFunctions candidate {};
    bool complete = true;
#define LSQ_WAYLAND_RESOLVE(name) complete = complete && resolve(library, "wl_" #name, candidate.name);
    LSQ_WAYLAND_FUNCTIONS(LSQ_WAYLAND_RESOLVE)
#undef LSQ_WAYLAND_RESOLVE
    complete = complete && resolve(library, "wl_proxy_add_listener", candidate.proxy_add_listener)
        && resolve(library, "wl_proxy_destroy", candidate.proxy_destroy)
        && resolve(library, "wl_proxy_get_version", candidate.proxy_get_version)
        && resolve(library, "wl_proxy_set_user_data", candidate.proxy_set_user_data)
        && resolve(library, "wl_proxy_get_user_data", candidate.proxy_get_user_data);
    if (!complete) {
        failure = std::string(wayland_library_name) + " lacks a function the window needs";
        // Nothing of it is in use yet; should the unloading fail, it merely
        // stays loaded.
        static_cast<void>(dlclose(library));
        return nullptr;
    }
    // Kept loaded: a library that other loaded code may have taken too is
    // not worth the risks of unloading.
    functions = candidate;
    loaded_wayland = &functions;
    return loaded_wayland;
}

wl_display* connect_wayland_display(const WaylandFunctions& wayland)
{
    wl_display* display = wayland.display_connect(nullptr);
    if (display != nullptr) {
        remember(reinterpret_cast<wl_proxy*>(display), &wl_display_interface);
    }
    return display;
}

const XkbFunctions* load_xkbcommon()
{
    static XkbFunctions functions {};
    static bool tried = false;
    static bool complete = false;
    if (tried) {
        return complete ? &functions : nullptr;
    }
    tried = true;
    void* library = dlopen(xkb_library_name, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    complete = true;
#define LSQ_XKB_RESOLVE(name) complete = complete && resolve(library, "xkb_" #name, functions.name);
    LSQ_XKB_FUNCTIONS(LSQ_XKB_RESOLVE)
#undef LSQ_XKB_RESOLVE
    return complete ? &functions : nullptr;
}

} // namespace lsq::platform

using lsq::platform::interface_of;
using lsq::platform::loaded_wayland;
using lsq::platform::most_arguments;
using lsq::platform::remember;

// The forwarders, under the names wayland_protocol.hpp gives the library's
// functions. They are called only through proxies made after the library was
// loaded. The variadic one is what the generated requests call.
extern "C" {

// NOLINTNEXTLINE(cert-dcl50-cpp): the generated code's calling convention.
wl_proxy* lsq_wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
    std::uint32_t version, std::uint32_t flags, ...)
{
    const wl_interface* own = interface_of(proxy);
    if (own == nullptr || opcode >= static_cast<std::uint32_t>(own->method_count)) {
        return nullptr;
    }
    wl_argument arguments[most_arguments] {};
    std::size_t count = 0;
    std::va_list list;
    va_start(list, flags);
    for (const char* type = own->methods[opcode].signature; *type != '\0' && count < most_arguments; ++type) {
        switch (*type) {
        case 'i':
        case 'h':
            arguments[count++].i = va_arg(list, std::int32_t);
            break;
        case 'u':
            arguments[count++].u = va_arg(list, std::uint32_t);
            break;
        case 'f':
            arguments[count++].f = va_arg(list, wl_fixed_t);
            break;
        case 's':
            arguments[count++].s = va_arg(list, const char*);
            break;
        case 'o':
        case 'n':
            arguments[count++].o = va_arg(list, wl_object*);
            break;
        case 'a':
            arguments[count++].a = va_arg(list, wl_array*);
            break;
        default: // '?' (may be null) and the version digits
            break;
        }
    }
    va_end(list);
    wl_proxy* made
        = loaded_wayland->proxy_marshal_array_flags(proxy, opcode, interface, version, flags, arguments);
    if (made != nullptr && interface != nullptr) {
        remember(made, interface);
    }
    if ((flags & WL_MARSHAL_FLAG_DESTROY) != 0) {
        std::erase_if(
            lsq::platform::proxy_interfaces(), [proxy](const auto& entry) { return entry.first == proxy; });
    }
    return made;
}

int lsq_wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(), void* data)
{
    return loaded_wayland->proxy_add_listener(proxy, implementation, data);
}

void lsq_wl_proxy_destroy(wl_proxy* proxy)
{
    std::erase_if(
        lsq::platform::proxy_interfaces(), [proxy](const auto& entry) { return entry.first == proxy; });
    loaded_wayland->proxy_destroy(proxy);
}

std::uint32_t lsq_wl_proxy_get_version(wl_proxy* proxy)
{
    return loaded_wayland->proxy_get_version(proxy);
}

void lsq_wl_proxy_set_user_data(wl_proxy* proxy, void* data)
{
    loaded_wayland->proxy_set_user_data(proxy, data);
}

void* lsq_wl_proxy_get_user_data(wl_proxy* proxy)
{
    return loaded_wayland->proxy_get_user_data(proxy);
}

} // extern "C"
