// The window's making, in as few round trips as the server allows: the
// atoms, the keyboard mapping and the request limit asked for together, then
// the work area, which needs its atom; the window, its properties and its map
// go out in one flush.
#include "graphics/window/xcb/x11_window_creation.hpp"

#include "graphics/window/xcb/x11_frame.hpp"
#include "graphics/window/xcb/xcb_library.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <unistd.h>

namespace lsq::platform {
namespace {

// Plain ASCII, so the same bytes serve both as the Latin-1 name and as the UTF-8 one in
// set_properties.
constexpr std::string_view title = "lsqplot";
// The instance and the class, each ending in its zero byte.
constexpr std::string_view window_class { "lsqplot\0lsqplot\0", 16 };

// XCB hands out replies allocated with malloc, so they go back through free, not delete. A null
// reply never reaches the deleter, as unique_ptr skips it.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using Owned = std::unique_ptr<Reply, FreeReply>;

// Indexes into atom_names, the cookies and the atoms alike: a new entry goes before atom_count and
// at the same position in atom_names, or atoms get each other's names.
enum Atom : std::size_t {
    wm_protocols,
    wm_delete_window,
    net_wm_name,
    utf8_string,
    net_wm_pid,
    net_workarea,
    net_current_desktop,
    net_active_window,
    net_frame_extents,
    atom_count,
};
constexpr std::array<std::string_view, atom_count> atom_names { "WM_PROTOCOLS", "WM_DELETE_WINDOW",
    "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
    "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS" };

// One attempt at the window, used for a single run(). It fills the caller's X11Window step by step
// and, on failure, leaves the connection open in it: make_x11_window closes it and clears the
// struct. The references are borrowed, so the caller's objects must outlive it.
class Making {
public:
    Making(const XcbFunctions& xcb, X11Window& made, std::string& failure)
        : xcb_(xcb)
        , made_(made)
        , failure_(failure)
    {
    }

    WindowMade run();

private:
    WindowMade fail(std::string reason)
    {
        failure_ = std::move(reason);
        return WindowMade::failed;
    }
    // A reply that did not come: the connection broke, or the server
    // refused the request.
    WindowMade no_reply(std::string_view what)
    {
        // Asked first because a null reply looks the same in both cases; only the connection's own
        // flag tells a lost server from a refused request.
        if (xcb_.connection_has_error(made_.connection) != 0) {
            failure_ = "the X server's connection was lost while the window started";
            return WindowMade::lost;
        }
        return fail("the X server refused " + std::string(what));
    }
    bool find_visual(const xcb_screen_t& screen);
    ScreenArea work_area(const xcb_screen_t& screen, xcb_atom_t workarea, xcb_atom_t current_desktop);
    void set_property(
        xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data)
    {
        xcb_.change_property(
            made_.connection, XCB_PROP_MODE_REPLACE, made_.id, property, type, format, count, data);
    }
    void set_properties(const std::array<xcb_atom_t, atom_count>& atoms, int left, int top);

    const XcbFunctions& xcb_;
    X11Window& made_;
    std::string& failure_;
    // Set by find_visual, which must have succeeded before create_window uses it.
    xcb_visualid_t visual_ = 0;
};

// Looks through each depth's visuals for the root window's own, and takes the colour masks and the
// palette from it. Using the root's visual lets the window copy the root's depth and colormap,
// with none of its own to create. False when that visual is of another class or is not listed.
bool Making::find_visual(const xcb_screen_t& screen)
{
    for (xcb_depth_iterator_t depth = xcb_.screen_allowed_depths_iterator(&screen); depth.rem != 0;
         xcb_.depth_next(&depth)) {
        for (xcb_visualtype_iterator_t visual = xcb_.depth_visuals_iterator(depth.data); visual.rem != 0;
             xcb_.visualtype_next(&visual)) {
            const xcb_visualtype_t& type = *visual.data;
            if (type.visual_id != screen.root_visual) {
                continue;
            }
            // Only these classes build a pixel from separate red, green and blue bits, which the
            // masks describe; in the others a pixel is an index into a colormap.
            if (type._class != XCB_VISUAL_CLASS_TRUE_COLOR && type._class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
                return false;
            }
            visual_ = type.visual_id;
            made_.masks = { type.red_mask, type.green_mask, type.blue_mask };
            made_.palette = pixel_palette(made_.masks);
            return true;
        }
    }
    return false;
}

// Falls back to the whole screen wherever the properties are absent, malformed or empty. A lost
// connection gives the same fallback, so the caller must check the connection afterwards.
ScreenArea Making::work_area(const xcb_screen_t& screen, xcb_atom_t workarea, xcb_atom_t current_desktop)
{
    const ScreenArea whole { 0, 0, screen.width_in_pixels, screen.height_in_pixels };
    // The atom was asked for only if it exists, so none means that no client has ever named such a
    // property on this server.
    if (workarea == XCB_ATOM_NONE) {
        return whole;
    }
    // Four numbers a desktop: the current desktop's, else the first's.
    const xcb_get_property_cookie_t areas
        = xcb_.get_property(made_.connection, 0, screen.root, workarea, XCB_ATOM_CARDINAL, 0, 4 * 64);
    const bool desktops_counted = current_desktop != XCB_ATOM_NONE;
    const xcb_get_property_cookie_t desktop = desktops_counted
        ? xcb_.get_property(made_.connection, 0, screen.root, current_desktop, XCB_ATOM_CARDINAL, 0, 1)
        : xcb_get_property_cookie_t {};
    const Owned<xcb_get_property_reply_t> areas_reply(
        xcb_.get_property_reply(made_.connection, areas, nullptr));
    // Taken before any early return, so that no reply is left unclaimed in XCB's queue.
    const Owned<xcb_get_property_reply_t> desktop_reply(
        desktops_counted ? xcb_.get_property_reply(made_.connection, desktop, nullptr) : nullptr);
    if (areas_reply == nullptr || areas_reply->format != 32) {
        return whole;
    }
    // The length comes in bytes: two desktops give 32 bytes, so 8 values.
    const auto count = static_cast<std::size_t>(xcb_.get_property_value_length(areas_reply.get())) / 4;
    const std::span<const std::uint32_t> values(
        static_cast<const std::uint32_t*>(xcb_.get_property_value(areas_reply.get())), count);
    std::size_t desktop_number = 0;
    if (desktop_reply != nullptr && desktop_reply->format == 32
        && xcb_.get_property_value_length(desktop_reply.get()) >= 4) {
        desktop_number = *static_cast<const std::uint32_t*>(xcb_.get_property_value(desktop_reply.get()));
    }
    // With 8 values, desktop 1 needs 4 * 1 + 4 = 8 and fits; desktop 2 would need 12, so the first
    // desktop's area is taken instead.
    if (4 * desktop_number + 4 > values.size()) {
        desktop_number = 0;
    }
    // Even the first desktop needs four values; without this the subspan below would run past the
    // end.
    if (values.size() < 4) {
        return whole;
    }
    const std::span<const std::uint32_t> area = values.subspan(4 * desktop_number, 4);
    // The cap is the largest 16-bit signed coordinate of the X protocol, and keeps the conversion
    // to int in range.
    const auto limit
        = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, 32767)); };
    const ScreenArea found { limit(area[0]), limit(area[1]), limit(area[2]), limit(area[3]) };
    return found.width > 0 && found.height > 0 ? found : whole;
}

// Needs made_.id, width and height already set. The count passed on is in items of the given
// format, bytes for 8 and 32-bit values for 32, not always in bytes.
void Making::set_properties(const std::array<xcb_atom_t, atom_count>& atoms, int left, int top)
{
    set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
    set_property(atoms[net_wm_name], atoms[utf8_string], 8, title.size(), title.data());
    set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, window_class.size(), window_class.data());
    const auto pid = static_cast<std::uint32_t>(::getpid());
    set_property(atoms[net_wm_pid], XCB_ATOM_CARDINAL, 32, 1, &pid);
    // The process number means something only with the machine it runs on.
    std::array<char, HOST_NAME_MAX + 1> host {};
    // The array starts zeroed and its last byte is withheld from the call, so strlen finds an end
    // even if the name was cut short. Without a name the property is left out.
    if (::gethostname(host.data(), host.size() - 1) == 0) {
        set_property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(std::strlen(host.data())), host.data());
    }
    // Announces that the window takes the close as a message; otherwise a window manager would
    // typically close it by cutting the client's connection.
    set_property(atoms[wm_protocols], XCB_ATOM_ATOM, 32, 1, &atoms[wm_delete_window]);
    set_size_hints(xcb_, made_, { left, top, made_.width, made_.height });
    // Keys come to the window by focus, which it takes; it opens shown.
    constexpr std::uint32_t input_hint = 1U << 0U;
    constexpr std::uint32_t state_hint = 1U << 1U;
    constexpr std::uint32_t normal_state = 1;
    // Flags, input, initial state; the other six fields stay zero and their flags unset, so they
    // are not read.
    const std::array<std::uint32_t, 9> hints { input_hint | state_hint, 1, normal_state };
    set_property(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints.size(), hints.data());
}

WindowMade Making::run()
{
    int screen_number = 0;
    // A null name makes XCB read DISPLAY, which may also name the screen. XCB returns a connection
    // object even on failure, so the error is asked of it rather than tested as null.
    made_.connection = xcb_.connect(nullptr, &screen_number);
    if (xcb_.connection_has_error(made_.connection) != 0) {
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot connect to the X server ") + (display != nullptr ? display : ""));
    }
    xcb_connection_t* connection = made_.connection;
    const xcb_setup_t* setup = xcb_.get_setup(connection);
    xcb_screen_iterator_t screens = xcb_.setup_roots_iterator(setup);
    // The iterator can only step forward; rem reaches zero if the server has fewer screens than
    // the number asked for.
    for (int skipped = 0; skipped < screen_number && screens.rem != 0; ++skipped) {
        xcb_.screen_next(&screens);
    }
    if (screens.rem == 0) {
        return fail("the X server has no screen " + std::to_string(screen_number));
    }
    // Points into the setup data that the connection owns, so it is valid only until the
    // disconnect.
    const xcb_screen_t& screen = *screens.data;
    if (!find_visual(screen)) {
        return fail("the X screen's visual is not a true-colour one");
    }
    made_.root = screen.root;

    // The first round trip: everything that needs no answer before it.
    std::array<xcb_intern_atom_cookie_t, atom_count> atom_cookies {};
    // All names are sent before any reply is read: waiting inside this loop would cost a round
    // trip for each atom.
    for (std::size_t atom = 0; atom < atom_count; ++atom) {
        // The work area's atom only where a window manager has made it.
        const std::uint8_t only_if_exists = atom == net_workarea || atom == net_current_desktop ? 1 : 0;
        atom_cookies[atom] = xcb_.intern_atom(connection, only_if_exists,
            static_cast<std::uint16_t>(atom_names[atom].size()), atom_names[atom].data());
    }
    made_.first_key_code = setup->min_keycode;
    // Both ends count: codes 8 to 255 make 255 - 8 + 1 = 248.
    made_.key_code_count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const xcb_get_keyboard_mapping_cookie_t mapping
        = xcb_.get_keyboard_mapping(connection, made_.first_key_code, made_.key_code_count);
    // Sends the query now, so that get_maximum_request_length below finds its answer on the way
    // instead of starting a round trip of its own.
    xcb_.prefetch_maximum_request_length(connection);
    std::array<xcb_atom_t, atom_count> atoms {};
    for (std::size_t atom = 0; atom < atom_count; ++atom) {
        const Owned<xcb_intern_atom_reply_t> reply(
            xcb_.intern_atom_reply(connection, atom_cookies[atom], nullptr));
        // An atom that does not exist still brings a reply, holding XCB_ATOM_NONE; a null one is a
        // real failure. Replies not yet read are dropped with the connection.
        if (reply == nullptr) {
            return no_reply("the window's names");
        }
        atoms[atom] = reply->atom;
    }
    made_.protocols = atoms[wm_protocols];
    made_.delete_window = atoms[wm_delete_window];
    made_.active_window = atoms[net_active_window];
    made_.frame_extents = atoms[net_frame_extents];
    const Owned<xcb_get_keyboard_mapping_reply_t> keys(
        xcb_.get_keyboard_mapping_reply(connection, mapping, nullptr));
    if (keys == nullptr) {
        return no_reply("the keyboard mapping");
    }
    take_key_mapping(xcb_, *keys, made_);
    // XCB gives the limit in 4-byte units: 65535 of them are 262140 bytes.
    made_.most_request_bytes = 4 * xcb_.get_maximum_request_length(connection);

    // The second: the work area, whose atom the first gave.
    const ScreenArea area = work_area(screen, atoms[net_workarea], atoms[net_current_desktop]);
    // work_area hides a missing reply behind the whole screen, so a broken connection shows only
    // here.
    if (xcb_.connection_has_error(connection) != 0) {
        return no_reply("the work area");
    }
    made_.area = area;
    // A work area smaller than the screen gets a window it holds, with the
    // whole screen reduced in it; a window manager's frame is made room for
    // once the window is framed.
    const OpeningSize size = opening_size(area.width, area.height, largest_opening_scale);
    made_.width = size.width;
    made_.height = size.height;
    // Centred in the area: 1000 wide from 50 with a window of 640 gives 50 + 180 = 230. The max
    // keeps a window larger than the area at its left and top edges.
    const int left = area.left + std::max(0, (area.width - made_.width) / 2);
    const int top = area.top + std::max(0, (area.height - made_.height) / 2);

    // The window cleared to colour 0 by the server itself, before any frame.
    made_.id = xcb_.generate_id(connection);
    // The values must stand in the order of their mask bits, lowest first: the background pixel,
    // then the events.
    const std::array<std::uint32_t, 2> values { made_.palette[0],
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY
            | XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_.create_window(connection, XCB_COPY_FROM_PARENT, made_.id, screen.root,
        static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
        static_cast<std::uint16_t>(made_.width), static_cast<std::uint16_t>(made_.height), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values.data());
    // Before the map, as a window manager reads the properties when the window asks to be shown.
    set_properties(atoms, left, top);
    xcb_.map_window(connection, made_.id);
    // Until here the window's requests may sit in XCB's buffer. Success means they were written,
    // not that the server carried them out: an error about one arrives later among the events.
    if (xcb_.flush(connection) <= 0) {
        return no_reply("the window");
    }
    return WindowMade::window;
}

} // namespace

// On success the caller owns the connection in made and failure is left as it was. Otherwise made
// is back to its defaults, so a null connection marks that nothing is open.
WindowMade make_x11_window(const XcbFunctions& xcb, X11Window& made, std::string& failure)
{
    made = X11Window {};
    const WindowMade result = Making(xcb, made, failure).run();
    // A connection that failed to open must be released too, so only a null pointer is passed
    // over.
    if (result != WindowMade::window && made.connection != nullptr) {
        // Takes the window with it; the server is not waited for.
        xcb.disconnect(made.connection);
        made = X11Window {};
    }
    return result;
}

// Reads only the connection and the id from window; the size comes from place, so a caller can
// announce a size before window holds it.
void set_size_hints(const XcbFunctions& xcb, const X11Window& window, const ScreenArea& place)
{
    // The size the plot needs and no other: minimum and maximum alike.
    constexpr std::uint32_t program_position = 1U << 2U;
    constexpr std::uint32_t minimum_size = 1U << 4U;
    constexpr std::uint32_t maximum_size = 1U << 5U;
    const auto width = static_cast<std::uint32_t>(place.width);
    const auto height = static_cast<std::uint32_t>(place.height);
    // The place and size beside the flags are the old way to say them, for
    // the window managers that still read them there.
    const std::array<std::uint32_t, 18> size_hints { program_position | minimum_size | maximum_size,
        static_cast<std::uint32_t>(place.left), static_cast<std::uint32_t>(place.top), width, height, width,
        height, width, height };
    xcb.change_property(window.connection, XCB_PROP_MODE_REPLACE, window.id, XCB_ATOM_WM_NORMAL_HINTS,
        XCB_ATOM_WM_SIZE_HINTS, 32, size_hints.size(), size_hints.data());
}

// Returns the sequence number by which poll_for_reply finds the reply. Nothing is flushed here;
// the caller does that, or the request may stay in the buffer.
unsigned int request_key_mapping(const XcbFunctions& xcb, const X11Window& window)
{
    return xcb.get_keyboard_mapping(window.connection, window.first_key_code, window.key_code_count).sequence;
}

// The reply must answer a request that began at window.first_key_code, as the codes are counted
// from there. It stays the caller's to free: the keys become bit sets, and nothing points into it
// afterwards.
void take_key_mapping(const XcbFunctions& xcb, xcb_get_keyboard_mapping_reply_t& reply, X11Window& window)
{
    const auto count = static_cast<std::size_t>(xcb.get_keyboard_mapping_keysyms_length(&reply));
    window.keys = keys_from_mapping(window.first_key_code, reply.keysyms_per_keycode,
        std::span<const std::uint32_t>(xcb.get_keyboard_mapping_keysyms(&reply), count));
}

} // namespace lsq::platform
