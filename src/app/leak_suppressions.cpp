// The leak checker's suppressions, for every program of the project built
// with the sanitizers, the program and its test programs alike: what D-Bus
// keeps for the life of the process once the window library has loaded it
// (through SDL's input-method support on X11) is no leak of theirs. The
// checker finds them by a symbol nobody calls.
#if defined(LSQ_SANITIZE)
// The name is the checker's, reserved as the implementation's names are.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions();

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif
