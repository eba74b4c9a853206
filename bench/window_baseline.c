/* The yardstick for the window's start: the least an Xlib program does to
 * show the same framebuffer. It opens the display, makes a window of the
 * size the plot window takes (the screen enlarged the largest whole number of
 * times that fits the display), waits until it is mapped, puts the enlarged
 * pixels on it and waits until the server has them. Prints, as window_start
 * does, "first_frame_ms <t>" and "peak_rss_kib <k>". */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

enum { screen_width = 640, screen_height = 480 };

static double milliseconds_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

int main(void)
{
    const double start = milliseconds_now();
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        printf("no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    int scale = 1;
    while (screen_width * (scale + 1) <= DisplayWidth(display, screen)
        && screen_height * (scale + 1) <= DisplayHeight(display, screen)) {
        ++scale;
    }
    const unsigned width = (unsigned)(screen_width * scale);
    const unsigned height = (unsigned)(screen_height * scale);
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), 0, 0, width, height, 0, 0, BlackPixel(display, screen));
    XSelectInput(display, window, StructureNotifyMask | ExposureMask | KeyPressMask);
    XStoreName(display, window, "lsqplot");
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);

    /* The plot's axes in white on black, enlarged as the window shows them. */
    char* pixels = calloc((size_t)width * height, 4);
    if (pixels == NULL) {
        return 1;
    }
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
        (unsigned)DefaultDepth(display, screen), ZPixmap, 0, pixels, width, height, 32, 0);
    for (unsigned column = 100 * (unsigned)scale; column < 600 * (unsigned)scale; ++column) {
        XPutPixel(image, (int)column, 400 * scale, 0xFFFFFF);
    }
    XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, width, height);
    XSync(display, False);
    const double shown = milliseconds_now();

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("first_frame_ms %.2f\n", shown - start);
    printf("peak_rss_kib %ld\n", usage.ru_maxrss);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
