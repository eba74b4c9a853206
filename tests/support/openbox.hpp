// A window manager on a test's X server: openbox, which frames and focuses
// the windows and closes one by its own key, as a user's desktop does.
#pragma once

#include "support/child.hpp"
#include "support/pty_session.hpp"
#include "support/wait_until.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace lsq::testing {

// What a command prints, or nothing when it cannot be run.
inline std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

// openbox on the display, with a home of its own so that it reads and
// writes nothing of the user's and keeps its default keys (Alt+F4 closes
// the focused window); stopped when the object goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display)
    {
        char directory[] = "/tmp/lsqplot-openbox-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            return;
        }
        home_ = directory;
        // Told once it runs, frames and focuses new windows and has its keys:
        // naming itself on the root window, as a manager that follows the
        // desktop conventions does, comes earlier, and a window mapped
        // between the two is taken in without the focus.
        const std::string started = home_ + "/started";
        const Command command({ "openbox", "--sm-disable", "--startup", "touch " + started },
            own_environment_with({ { "DISPLAY", display }, { "HOME", home_ },
                { "XDG_CONFIG_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt } }));
        manager_.emplace([&command]() -> int { command.exec(Command::Silence::all_output); });
        ready_ = wait_until(
            [&started] {
                std::error_code unknown;
                return std::filesystem::exists(started, unknown);
            },
            window_patience);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager()
    {
        if (manager_) {
            manager_->stop();
        }
        if (!home_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home_, ignored);
        }
    }

    [[nodiscard]] bool ready() const { return ready_; }

private:
    std::string home_;
    std::optional<Child> manager_;
    bool ready_ = false;
};

} // namespace lsq::testing
