// The recording driver: every graphics call written down as one line in the
// graphics library's own names, texts quoted so that their spaces show.
#include "support/recording_driver.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace lsq::testing {

using platform::Framebuffer;
using platform::observe_graphics_calls;

namespace {

std::string numbers(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values) {
        // Since std::to_string never gives empty text, empty text here means the first value: { 3,
        // 7 } becomes "3, 7", with no comma at either end.
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(value);
    }
    return text;
}

// Texts are quoted so that leading and trailing spaces show.
std::string quoted(std::string_view text)
{
    // Quotes inside the text are not escaped, so a line is for reading and comparing, not for
    // parsing back.
    std::string result(1, '"');
    result += text;
    result += '"';
    return result;
}

// Built by appending: g++ 12 warns falsely about chains of string +.
std::string call(std::string_view operation, std::string_view arguments, std::string_view more = {})
{
    std::string line(operation);
    line += '(';
    line += arguments;
    // An empty text passed through quoted() arrives here as two quote marks, so it still shows as
    // an argument; only an omitted one is dropped.
    if (!more.empty()) {
        line += ", ";
        line += more;
    }
    line += ')';
    return line;
}

} // namespace

RecordingDriver::RecordingDriver(std::shared_ptr<CallList> calls, bool opens)
    : calls_(std::move(calls))
    , opens_(opens)
{
}

bool RecordingDriver::open(const Framebuffer& screen)
{
    // Counted before the refusal, so that failed attempts show too.
    ++open_attempts_;
    if (!opens_) {
        return false;
    }
    // Only the address is kept, and a non-null value also marks this driver as the registered
    // observer.
    screen_ = &screen;
    observe_graphics_calls(this);
    return true;
}

RecordingDriver::~RecordingDriver()
{
    // A driver that refused to open, or is already closed, must not unhook an observer that
    // another driver has registered.
    if (screen_ != nullptr) {
        observe_graphics_calls(nullptr);
    }
}

void RecordingDriver::changed()
{
    ++changes_;
}

void RecordingDriver::close()
{
    calls_->push_back("CloseGraph()");
    observe_graphics_calls(nullptr);
    // Keeps the destructor from unregistering a second time.
    screen_ = nullptr;
}

void RecordingDriver::on_init_graph(int driver, int mode, std::string_view driver_directory)
{
    calls_->push_back(call("InitGraph", numbers({ driver, mode }), quoted(driver_directory)));
}

void RecordingDriver::on_set_colour(int colour)
{
    calls_->push_back(call("SetColor", numbers({ colour })));
}

void RecordingDriver::on_set_line_style(int style, int pattern, int thickness)
{
    calls_->push_back(call("SetLineStyle", numbers({ style, pattern, thickness })));
}

void RecordingDriver::on_line(int x1, int y1, int x2, int y2)
{
    calls_->push_back(call("Line", numbers({ x1, y1, x2, y2 })));
}

void RecordingDriver::on_put_pixel(int x, int y, int colour)
{
    calls_->push_back(call("PutPixel", numbers({ x, y, colour })));
}

void RecordingDriver::on_out_text(int x, int y, std::string_view text)
{
    calls_->push_back(call("OutTextXY", numbers({ x, y }), quoted(text)));
}

} // namespace lsq::testing
