// The sets of signals the terminal handles, and holding them back.
#include "terminal/posix/signals.hpp"

#include <initializer_list>
#include <pthread.h>

namespace lsq::platform {

std::vector<int> ending_signals()
{
    std::vector<int> signals { SIGHUP, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
        SIGXCPU, SIGXFSZ, SIGIO };
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) {
        signals.push_back(real_time);
    }
    return signals;
}

std::vector<int> crash_signals()
{
    // Trap and bad system call come from an instruction too, or from kill;
    // either way they cannot wait for the console.
    std::vector<int> signals { SIGABRT, SIGTRAP, SIGSYS };
#if !defined(LSQ_SANITIZE)
    // (The sanitizers report these themselves.)
    signals.insert(signals.end(), { SIGSEGV, SIGBUS, SIGFPE, SIGILL });
#endif
    return signals;
}

sigset_t interrupting_signals()
{
    sigset_t set;
    static_cast<void>(sigemptyset(&set));
    static_cast<void>(sigaddset(&set, SIGINT));
    for (const int signal_number : ending_signals()) {
        static_cast<void>(sigaddset(&set, signal_number));
    }
    // Held, a background job's change of the settings goes through instead
    // of stopping it, so that it can give the terminal back on its way out.
    static_cast<void>(sigaddset(&set, SIGTTOU));
    // A stop and its continue wait too, so that taking the terminal back
    // always follows giving it back.
    static_cast<void>(sigaddset(&set, SIGTSTP));
    static_cast<void>(sigaddset(&set, SIGTTIN));
    static_cast<void>(sigaddset(&set, SIGCONT));
    return set;
}

SignalsHeld::SignalsHeld()
{
    const sigset_t set = interrupting_signals();
    // Neither change of the mask can fail: the way and the sets are valid.
    static_cast<void>(::pthread_sigmask(SIG_BLOCK, &set, &previous_));
}

SignalsHeld::~SignalsHeld()
{
    static_cast<void>(::pthread_sigmask(SIG_SETMASK, &previous_, nullptr));
}

} // namespace lsq::platform
