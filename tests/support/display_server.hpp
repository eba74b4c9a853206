// What every display server a test starts has in common, Xvfb or a Wayland
// compositor: a child process of the test, ready or failed with the reason
// once its constructor is done, and ended when it goes, with SIGTERM as a
// desktop session's end sends it and SIGKILL for one that lets that pass.
#pragma once

#include "support/child.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace lsq::testing {

class DisplayServer {
public:
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;
    ~DisplayServer() { stop(); }

    // Why the server is not running; empty while it runs.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // The server's process, for a test that stops it as a frozen server;
    // -1 when it never started.
    [[nodiscard]] pid_t pid() const { return server_ ? server_->pid() : -1; }

    // Ends the server, as a desktop session's end does. One just started
    // may let the termination pass unanswered (sway does): it is killed
    // after a while.
    void stop()
    {
        if (server_) {
            server_->stop(std::chrono::seconds(3));
        }
    }

protected:
    DisplayServer() = default;

    // Starts the server: work is its child's, a set-up and then exec.
    void start(const std::function<int()>& work) { server_.emplace(work); }
    // Whether it still runs; one that never started does not.
    [[nodiscard]] bool running() { return server_ && !server_->look(); }
    void failed(std::string reason) { failure_ = std::move(reason); }

private:
    std::optional<Child> server_;
    std::string failure_;
};

} // namespace lsq::testing
