/*
 * Builds one set of four signals and blocks it for a scope through the thread's signal mask.
 */
#include "terminal/signals.hpp"

#include <initializer_list>
#include <pthread.h>

namespace lsq::platform {

sigset_t interrupting_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&set, signal_number);
    }
    return set;
}

SignalsHeld::SignalsHeld()
{
    const sigset_t set = interrupting_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// Puts the saved mask back instead of unblocking the set, so a nested holder leaves the outer
// one's signals held.
SignalsHeld::~SignalsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace lsq::platform
