// corvelle-pointer-mover: drives the X pointer through XTest at an exact rate, for the
// end-to-end tests and the self-demo under Wine.
//
//   corvelle-pointer-mover move --rate HZ --seconds S [--x X --y Y]
//
// Moves alternate between (X, Y) and (X + 1, Y): every step is a real motion. Each step has an
// absolute deadline (start + n / rate), so a late step does not shift the ones after it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kUsage = "usage: corvelle-pointer-mover move --rate HZ --seconds S [--x X --y Y]\n";

// Returns 2 so that main can tell bad arguments from X display failures, which give 1.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A null text stands for an option without its value. The whole string must be consumed, both
// limits are accepted, and value stays untouched on failure.
bool parseNumber(const char* text, double low, double high, double& value) {
    if (text == nullptr) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

int64_t toNs(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Expects ns of zero or more: the remainder of a negative number would be a negative tv_nsec.
timespec fromNs(int64_t ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

int move(Display* display, double rate, double seconds, int x, int y) {
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    if (x < 0) x = width / 2;
    if (y < 0) y = height / 2;
    // Leaves room for x + 1: on a 1920-wide screen x is at most 1918, so the odd steps reach 1919
    // and still move.
    if (x > width - 2) x = width - 2;
    if (y > height - 1) y = height - 1;

    // Rounded to the nearest step: 125 Hz for 0.1 s is 12.5, which gives 13.
    const int64_t steps = static_cast<int64_t>(rate * seconds + 0.5);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t start = toNs(now) + 1000000;  // first step 1 ms from now
    int64_t late = 0;
    for (int64_t n = 0; n < steps; ++n) {
        // Computed from n instead of adding up a rounded period, so a rate like 3000 Hz (333333.3
        // ns) does not drift.
        const int64_t deadline = start + static_cast<int64_t>(static_cast<double>(n) * 1e9 / rate);
        const timespec at = fromNs(deadline);
        // A signal only repeats the wait for the same absolute time; a deadline already past
        // returns at once, so late steps catch up.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
        XTestFakeMotionEvent(display, screen, x + static_cast<int>(n & 1), y, CurrentTime);
        // Xlib buffers requests; without the flush, steps would reach the server in bunches.
        XFlush(display);
        clock_gettime(CLOCK_MONOTONIC, &now);
        // At 8000 Hz a step counts as late beyond 125000 ns. The accepted minimum rate of 1 keeps
        // the divisor above zero.
        if (toNs(now) - deadline > 1000000000LL / static_cast<int64_t>(rate)) ++late;
    }
    // Waits until the server has handled every step, so the elapsed time covers them all.
    XSync(display, False);
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double elapsed = static_cast<double>(toNs(now) - start) / 1e9;
    std::fprintf(stderr, "moved %lld times in %.3f s (%.1f Hz asked, %lld steps later than one period)\n",
                 static_cast<long long>(steps), elapsed, rate, static_cast<long long>(late));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "move") != 0) return usage();

    // Zero marks a missing rate or duration, and -1, outside the accepted range, makes move use
    // the screen's centre.
    double rate = 0, seconds = 0, x = -1, y = -1;
    for (int i = 2; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Stays false for an unknown option, which therefore ends in the usage message too.
        bool ok = false;
        if (std::strcmp(argv[i], "--rate") == 0)
            ok = parseNumber(value, 1, 100000, rate);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            ok = parseNumber(value, 0.001, 86400, seconds);
        else if (std::strcmp(argv[i], "--x") == 0)
            ok = parseNumber(value, 0, 100000, x);
        else if (std::strcmp(argv[i], "--y") == 0)
            ok = parseNumber(value, 0, 100000, y);
        if (!ok) return usage();
    }
    if (rate <= 0 || seconds <= 0) return usage();

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the X display (DISPLAY)\n", stderr);
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fputs("the X server has no XTEST extension\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    const int result = move(display, rate, seconds, static_cast<int>(x), static_cast<int>(y));
    XCloseDisplay(display);
    return result;
}
