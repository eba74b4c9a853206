/* The yardstick for the program's start-up: the least a C program can do
 * to show the same report and wait for Enter twice. It opens the controlling
 * terminal, writes the report's bytes (as the program writes them: UTF-8,
 * CR LF line ends) in one write, and reads a line twice in the terminal's
 * own line mode.
 *
 *   baseline [writes]
 *
 * With a count, the report goes out in that many writes of about equal
 * length instead: what the same bytes cost when they are written piece by
 * piece, as the program's console operations write them. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static const char report[]
    = "\320\221\320\260\320\267\320\270\321\201\320\275\321\213\320\265 "
      "\321\204\321\203\320\275\320\272\321\206\320\270\320\270\r\n"
      "  phi1(x) = 1\r\n"
      "  phi2(x) = x\r\n"
      "  phi3(x) = exp(-x)\r\n"
      "\320\220\320\277\320\277\321\200\320\276\320\272\321\201\320\270\320\274\320\270\321\200\321\203\321"
      "\216\321\211\320\260\321\217 \321\204-\321\217\r\n"
      "  phi(x) = 1*\321\2011 + x*c2 + exp(-x)*c3\r\n"
      "\320\242\320\260\320\261\320\273\320\270\321\206\320\260 "
      "\320\267\320\275\320\260\321\207\320\265\320\275\320\270\320\271\r\n"
      "  xi = 1.10  2.10  3.10  4.10  5.10  \r\n"
      "  yi = 0.10  0.40  0.90  1.60  2.50  \r\n"
      "\320\234\320\260\321\202\321\200\320\270\321\206\320\260  A\r\n"
      "   5.00   15.50    0.52   \r\n"
      "  15.50   58.05    0.86   \r\n"
      "   0.52    0.86    0.13   \r\n"
      "\320\222\320\265\320\272\321\202\320\276\321\200 - "
      "\321\201\321\202\320\276\320\273\320\261\320\265\321\206 "
      "\321\201\320\262\320\276\320\261\320\276\320\264\320\275\321\213\321\205 "
      "\321\207\320\273\320\265\320\275\320\276\320\262  B\r\n"
      "   5.50\r\n"
      "  23.05\r\n"
      "   0.16\r\n"
      "\320\234\320\260\321\202\321\200\320\270\321\206\320\260  A\r\n"
      "   5.00   15.50    0.52   \r\n"
      "   0.00   10.00   -0.76   \r\n"
      "   0.00    0.00    0.02   \r\n"
      "\320\222\320\265\320\272\321\202\320\276\321\200 - "
      "\321\201\321\202\320\276\320\273\320\261\320\265\321\206 "
      "\321\201\320\262\320\276\320\261\320\276\320\264\320\275\321\213\321\205 "
      "\321\207\320\273\320\265\320\275\320\276\320\262  B\r\n"
      "   5.50\r\n"
      "   6.00\r\n"
      "   0.04\r\n"
      "\320\232\320\276\321\215\321\204\321\204\320\270\321\206\320\270\320\265\320\275\321\202\321\213\r\n"
      "  c[1] = -1.729   \r\n"
      "  c[2] = 0.816   \r\n"
      "  c[3] = 2.849   \r\n"
      "\320\237\320\276\320\263\321\200\320\265\321\210\320\275\320\276\321\201\321\202\321\214 dgi = 0.012";

/* Kept out of line so that an instruction count can stop at its entry. */
__attribute__((noinline)) static void wait_for_enter(int terminal)
{
    char line[256];
    if (read(terminal, line, sizeof line) < 0) {
        _exit(1);
    }
}

int main(int argc, char** argv)
{
    const long writes = argc > 1 ? strtol(argv[1], NULL, 10) : 1;
    if (writes < 1) {
        return 2;
    }
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return 1;
    }
    const size_t total = sizeof report - 1;
    for (size_t piece = 0; piece < (size_t)writes; ++piece) {
        const size_t from = total * piece / (size_t)writes;
        const size_t to = total * (piece + 1) / (size_t)writes;
        if (write(terminal, report + from, to - from) != (ssize_t)(to - from)) {
            return 1;
        }
    }
    wait_for_enter(terminal);
    wait_for_enter(terminal);
    return 0;
}
