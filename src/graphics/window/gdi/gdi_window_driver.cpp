// The GDI window's life: its class and window made on the desktop's work
// area at the largest whole scale, the bitmap stretched onto it at each
// paint (or the screen reduced, in a window smaller than it), and its
// messages turned into what they mean to a wait.
#include "graphics/window/gdi/gdi_window_driver.hpp"

#include "graphics/window/window_image.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace lsq::platform {
namespace {

constexpr const wchar_t* class_name = L"lsqplot";
constexpr const wchar_t* window_title = L"lsqplot";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

// The margins around the image are colour 0, which the stock brush paints.
static_assert(default_palette[0] == Rgb { 0, 0, 0 });

// The framebuffer's own bytes are the bitmap: rows of 640 colour numbers,
// top row first (a negative height), each a palette index.
struct ScreenBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[Framebuffer::colours];
};

ScreenBitmapInfo make_screen_bitmap_info()
{
    ScreenBitmapInfo info {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = Framebuffer::width;
    info.header.biHeight = -Framebuffer::height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = Framebuffer::colours;
    for (int colour = 0; colour < Framebuffer::colours; ++colour) {
        const Rgb rgb = default_palette[static_cast<std::size_t>(colour)];
        info.colours[colour] = { rgb.blue, rgb.green, rgb.red, 0 };
    }
    return info;
}

const ScreenBitmapInfo screen_bitmap_info = make_screen_bitmap_info();

GdiWindowDriver* driver_of(HWND window)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps the pointer as an integer.
    return reinterpret_cast<GdiWindowDriver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM word, LPARAM value)
{
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries its data as an integer.
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(value);
        // What comes back is the value before, none here; on the window being
        // made the call cannot fail.
        static_cast<void>(
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams)));
    }
    GdiWindowDriver* driver = driver_of(window);
    if (driver != nullptr) {
        switch (message) {
        case WM_PAINT:
            driver->paint();
            return 0;
        case WM_ERASEBKGND:
            // Painting covers every pixel; erasing first would flicker.
            return 1;
        case WM_DPICHANGED: {
            // The window keeps its size in the new monitor's pixels as the
            // system suggests; the placement then finds the scale that fits.
            // NOLINTNEXTLINE(performance-no-int-to-ptr): as WM_NCCREATE's.
            const auto* suggested = reinterpret_cast<const RECT*>(value);
            // A window left at its old size still shows the whole image at
            // the scale that fits it.
            static_cast<void>(SetWindowPos(window, nullptr, suggested->left, suggested->top,
                suggested->right - suggested->left, suggested->bottom - suggested->top,
                SWP_NOZORDER | SWP_NOACTIVATE));
            return 0;
        }
        default:
            if (driver->handle(message, word)) {
                return 0;
            }
            break;
        }
    }
    return DefWindowProcW(window, message, word, value);
}

bool register_window_class(HINSTANCE instance)
{
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = class_name;
    // A second start of graphics finds the class there from the first.
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

int width_of(const RECT& rectangle)
{
    return rectangle.right - rectangle.left;
}

int height_of(const RECT& rectangle)
{
    return rectangle.bottom - rectangle.top;
}

} // namespace

std::unique_ptr<GraphicsDriver> make_window_driver(Terminal& console)
{
    return std::make_unique<GdiWindowDriver>(console);
}

GdiWindowDriver::GdiWindowDriver(Terminal& console)
    : console_(console)
{
}

GdiWindowDriver::~GdiWindowDriver()
{
    close();
}

bool GdiWindowDriver::open(const Framebuffer& screen)
{
    close();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_window_class(instance)) {
        return false;
    }

    // The largest whole scale at which the window, frame and all, fits the
    // desktop's work area (the screen less the taskbar), centred in it; on a
    // work area smaller than the screen, the window it holds, with the
    // screen reduced in it.
    RECT work { 0, 0, Framebuffer::width, Framebuffer::height };
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) == 0) {
        work = { 0, 0, Framebuffer::width, Framebuffer::height };
    }
    // Cannot fail on a standard style without a menu; were it to, the
    // rectangles stay as given, and the window is a frame smaller at worst.
    RECT frame { 0, 0, 0, 0 };
    static_cast<void>(AdjustWindowRectEx(&frame, window_style, FALSE, 0));
    const OpeningSize size = opening_size(width_of(work) - width_of(frame),
        height_of(work) - height_of(frame), std::numeric_limits<int>::max());
    RECT outer { 0, 0, size.width, size.height };
    static_cast<void>(AdjustWindowRectEx(&outer, window_style, FALSE, 0));
    const int left = work.left + std::max(0, (width_of(work) - width_of(outer)) / 2);
    const int top = work.top + std::max(0, (height_of(work) - height_of(outer)) / 2);

    // Painting may start inside the creation.
    screen_ = &screen;
    pending_ = Event::none;
    window_ = CreateWindowExW(0, class_name, window_title, window_style, left, top, width_of(outer),
        height_of(outer), nullptr, nullptr, instance, this);
    if (window_ == nullptr) {
        // No desktop to make a window on: a service, or wine without a display.
        screen_ = nullptr;
        return false;
    }
    // Returns whether the window was visible before, which it was not.
    static_cast<void>(ShowWindow(window_, SW_SHOWNORMAL));
    // A console program may not take the foreground by itself; where the
    // system lets it, the plot comes to the front as a window would that
    // the user opened, and where it refuses, the window shows behind.
    static_cast<void>(SetForegroundWindow(window_));
    // Cannot fail on the window just made; a paint not done now comes with
    // the messages of the first wait.
    static_cast<void>(UpdateWindow(window_));
    dirty_ = false;
    console_.set_companion(this);
    return true;
}

void GdiWindowDriver::close()
{
    if (window_ == nullptr) {
        return;
    }
    console_.set_companion(nullptr);
    HWND window = std::exchange(window_, nullptr);
    // Messages still on their way find no driver and go to the default.
    // Neither call fails on a window of this thread's; a window that stayed
    // would go with the process, soon after.
    static_cast<void>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
    static_cast<void>(DestroyWindow(window));
    screen_ = nullptr;
    pending_ = Event::none;
}

void GdiWindowDriver::before_wait()
{
    if (window_ != nullptr && dirty_) {
        // Neither fails on the window that is open; a paint missed now comes
        // with the next one the system asks for.
        static_cast<void>(InvalidateRect(window_, nullptr, FALSE));
        static_cast<void>(UpdateWindow(window_));
        dirty_ = false;
    }
}

WaitCompanion::Event GdiWindowDriver::pump()
{
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        // Whether a key made a character, and what the window procedure
        // answered, are nothing to the wait: the procedure keeps what it saw.
        static_cast<void>(TranslateMessage(&message));
        static_cast<void>(DispatchMessageW(&message));
    }
    return std::exchange(pending_, Event::none);
}

bool GdiWindowDriver::handle(unsigned message, std::uintptr_t parameter)
{
    Event seen = Event::none;
    switch (message) {
    case WM_CLOSE:
        // The window goes when graphics close, after the wait it ends.
        seen = Event::closed;
        break;
    case WM_KEYDOWN:
        // The key's code, not its character, so that Ctrl-C works under a
        // Cyrillic layout too; Ctrl-Break comes as VK_CANCEL.
        if (parameter == VK_RETURN) {
            seen = Event::enter;
        } else if (parameter == VK_CANCEL || (parameter == 'C' && GetKeyState(VK_CONTROL) < 0)) {
            seen = Event::interrupt;
        } else {
            return false;
        }
        break;
    default:
        return false;
    }
    if (pending_ == Event::none) {
        pending_ = seen;
    }
    return true;
}

void GdiWindowDriver::paint()
{
    PAINTSTRUCT painting {};
    HDC context = BeginPaint(window_, &painting);
    if (context == nullptr || screen_ == nullptr) {
        return;
    }
    // Cannot fail on the window being painted.
    RECT client {};
    static_cast<void>(GetClientRect(window_, &client));
    if (shows_reduced(width_of(client), height_of(client))) {
        paint_reduced(context, width_of(client), height_of(client));
        // Always succeeds.
        static_cast<void>(EndPaint(window_, &painting));
        return;
    }
    const ImagePlacement placement = place_image(width_of(client), height_of(client));
    const int width = Framebuffer::width * placement.scale;
    const int height = Framebuffer::height * placement.scale;

    // A paint that fails in part leaves the window to the next paint, which
    // draws it all again: within one there is nothing to do about it.
    const int saved = SaveDC(context);
    static_cast<void>(ExcludeClipRect(
        context, placement.left, placement.top, placement.left + width, placement.top + height));
    static_cast<void>(FillRect(context, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    static_cast<void>(RestoreDC(context, saved));

    // Nearest neighbour at a whole scale: each screen pixel becomes a
    // square of one colour, exactly.
    static_cast<void>(SetStretchBltMode(context, COLORONCOLOR));
    static_cast<void>(StretchDIBits(context, placement.left, placement.top, width, height, 0, 0,
        Framebuffer::width, Framebuffer::height, screen_->row_data(0),
        reinterpret_cast<const BITMAPINFO*>(&screen_bitmap_info), DIB_RGB_COLORS, SRCCOPY));
    // Always succeeds.
    static_cast<void>(EndPaint(window_, &painting));
}

// The whole window at once, margins and all: the reduced screen as 32-bit
// pixels (blue, green, red and a spare byte), copied one to one.
void GdiWindowDriver::paint_reduced(HDC__* context, int width, int height)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    const ReducedPlacement placement = place_reduced(width, height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    reduced_into(
        reduce_screen(*screen_, default_palette, placement.width, placement.height),
        [](const Rgb& rgb) {
            return std::uint32_t { rgb.red } << 16U | std::uint32_t { rgb.green } << 8U
                | std::uint32_t { rgb.blue };
        },
        reinterpret_cast<std::uint8_t*>(pixels.data()), { width, height, width * 4, 4 }, placement);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A paint that fails leaves the window to the next paint, which draws
    // it all again.
    static_cast<void>(SetDIBitsToDevice(context, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height),
        0, 0, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS));
}

} // namespace lsq::platform
