/*
 * Parses build number text and tests a build against the coalescing threshold.
 */
#include "input/windows_build.h"

bool coalescesBackgroundInput(uint32_t build) {
    return build >= kFirstCoalescingBuild;
}

uint32_t parseWindowsBuild(const std::string& text) {
    // Nine digits reach 999999999 at most, which fits uint32_t.
    if (text.empty() || text.size() > 9) return 0;
    uint32_t build = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        build = build * 10 + static_cast<uint32_t>(c - '0');
    }
    return build;
}
