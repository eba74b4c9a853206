// Leaks the leak checker should not blame on this program: allocations that
// system libraries keep for the life of the process once SDL has loaded them
// (D-Bus, reached through SDL's input-method support on X11).
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
