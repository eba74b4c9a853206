// Sends standard error to the null device for the guard's lifetime and puts
// back what was there: the window libraries talk on it while they start and
// run, and none of that is for the user of a console program.
#pragma once

namespace lsq::platform {

class StandardErrorSilenced {
public:
    StandardErrorSilenced();
    StandardErrorSilenced(const StandardErrorSilenced&) = delete;
    StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;
    ~StandardErrorSilenced();

private:
    // A copy of what standard error was, or -1.
    int saved_ = -1;
    // Standard error was closed: it is closed again at the end.
    bool was_closed_ = false;
};

} // namespace lsq::platform
