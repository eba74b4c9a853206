// A private Wayland desktop for tests: a compositor (sway, on wlroots'
// headless backend drawing in software, or Weston's headless backend) in a
// runtime directory of its own, stopped when the object goes. Compositors
// refuse to run as root, so a test that runs as root starts it as nobody,
// in a directory that nobody owns; root still reaches its sockets. Started
// and stopped as every display server of the tests is.
#pragma once

#include "graphics/rgb_image.hpp"
#include "support/captured_image.hpp"
#include "support/display_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lsq::test {

// The compositor's output: its size and its scale, a whole number, as on a
// high-density screen; for sway, more lines of its configuration.
struct HeadlessOutput {
    int width = 1280;
    int height = 1024;
    int scale = 1;
    std::string sway_config;
};

class HeadlessCompositor : public testing::DisplayServer {
public:
    enum class Kind { sway, weston };

    explicit HeadlessCompositor(Kind kind, const HeadlessOutput& output = HeadlessOutput())
    {
        char directory[] = "/tmp/lsq-wayland-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            failed("cannot make a runtime directory");
            return;
        }
        directory_ = directory;
        uid_t user = getuid();
        gid_t group = getgid();
        if (user == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) {
                failed("the compositor refuses root, and there is no user nobody to run it as");
                return;
            }
            user = nobody->pw_uid;
            group = nobody->pw_gid;
            if (chown(directory, user, group) != 0) {
                failed("cannot give the runtime directory to nobody");
                return;
            }
        }
        // Read by the compositor as its user: the directory lets it in.
        const std::string config = directory_ + "/config";
        const std::string size = std::to_string(output.width) + "x" + std::to_string(output.height);
        std::ofstream(config) << "output HEADLESS-1 mode " << size << "\noutput * scale " << output.scale
                              << "\ndefault_border none\n"
                              << output.sway_config;
        const std::string log = directory_ + "/compositor.log";
        std::vector<std::string> command;
        if (kind == Kind::sway) {
            command = { "sway", "-c", config };
        } else {
            command = { "weston", "--backend=headless-backend.so", "--width=" + std::to_string(output.width),
                "--height=" + std::to_string(output.height), "--socket=wayland-1", "--idle-time=0",
                "--scale=" + std::to_string(output.scale) };
        }
        // The compositor's whole environment: nothing of the test's desktop.
        const testing::Command program(command,
            std::vector<std::string> { "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + directory_,
                "XDG_RUNTIME_DIR=" + directory_, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                "WLR_LIBINPUT_NO_DEVICES=1" });
        start([&]() -> int {
            if (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) {
                return 126;
            }
            // Made by its user, in its directory.
            const int log_file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (log_file < 0 || input < 0 || dup2(log_file, 1) < 0 || dup2(log_file, 2) < 0
                || dup2(input, 0) < 0) {
                return 126;
            }
            program.exec();
        });
        wait_for_sockets(kind);
    }

    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    ~HeadlessCompositor()
    {
        stop();
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

    // Its failure() ends with the end of its log.

    // Stops the compositor where it is, as a debugger does, or lets it go
    // on; true on success.
    [[nodiscard]] bool freeze(bool frozen) const
    {
        return pid() > 0 && kill(pid(), frozen ? SIGSTOP : SIGCONT) == 0;
    }

    [[nodiscard]] const std::string& runtime_directory() const { return directory_; }
    [[nodiscard]] const std::string& wayland_display() const { return wayland_display_; }

    // sway's answer to a swaymsg command line ("-t get_tree", "'[pid=1] kill'"),
    // passed through the rest of a shell pipeline when one is given.
    [[nodiscard]] std::string swaymsg(const std::string& arguments, const std::string& pipeline = "") const
    {
        std::string command = "SWAYSOCK=" + ipc_socket_ + " swaymsg " + arguments + " 2>/dev/null";
        if (!pipeline.empty()) {
            command += " | " + pipeline;
        }
        std::string answer;
        if (FILE* reply = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof buffer, reply)) > 0) {
                answer.append(buffer, count);
            }
            // A failed command has said nothing, which is its answer here.
            static_cast<void>(pclose(reply));
        }
        return answer;
    }

    // Types into the focused window through sway's virtual keyboard, as
    // wtype's arguments say ("-k Return"); true on success. The keyboard is
    // new to the seat, which a client learns of only then: wtype waits a
    // moment before it presses anything, so that the window has the
    // keyboard by then.
    [[nodiscard]] bool type(const std::string& arguments) const
    {
        return std::system(("XDG_RUNTIME_DIR=" + directory_ + " WAYLAND_DISPLAY=" + wayland_display_
                   + " wtype -s 300 " + arguments + " >/dev/null 2>&1")
                               .c_str())
            == 0;
    }

    // What the output shows in the rectangle, through grim; empty when the
    // capture fails.
    [[nodiscard]] RgbImage screenshot(int left, int top, int width, int height) const
    {
        return testing::captured_image("XDG_RUNTIME_DIR=" + directory_ + " WAYLAND_DISPLAY="
            + wayland_display_ + " grim -t ppm -g '" + std::to_string(left) + "," + std::to_string(top) + " "
            + std::to_string(width) + "x" + std::to_string(height) + "' - 2>/dev/null");
    }

private:
    // The compositor is ready once its Wayland socket (and sway's command
    // socket) are there.
    void wait_for_sockets(Kind kind)
    {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!running()) {
                failed("the compositor ended at its start: " + log_tail());
                return;
            }
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_socket(error) && name.starts_with("wayland-")) {
                    wayland_display_ = name;
                } else if (entry.is_socket(error) && name.starts_with("sway-ipc.")) {
                    ipc_socket_ = entry.path().string();
                }
            }
            if (!wayland_display_.empty() && (kind != Kind::sway || !ipc_socket_.empty())) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        failed("the compositor did not open its sockets: " + log_tail());
    }

    [[nodiscard]] std::string log_tail() const
    {
        std::string text;
        if (FILE* log = std::fopen((directory_ + "/compositor.log").c_str(), "r")) {
            char buffer[4096];
            std::size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof buffer, log)) > 0) {
                text.append(buffer, count);
            }
            // Only read: nothing is lost whatever it says.
            static_cast<void>(std::fclose(log));
        }
        return text.size() > 600 ? text.substr(text.size() - 600) : text;
    }

    std::string directory_;
    std::string wayland_display_;
    std::string ipc_socket_;
    std::string failure_;
};

} // namespace lsq::test
