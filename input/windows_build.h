#pragma once

#include <cstdint>
#include <string>

// Windows 11 22H2, the first build that coalesces the raw mouse input of background programs.
constexpr uint32_t kFirstCoalescingBuild = 22621;

bool coalescesBackgroundInput(uint32_t build);

// The CurrentBuildNumber text ("22631") as a number; 0 for anything but plain digits.
uint32_t parseWindowsBuild(const std::string& text);

// CurrentBuildNumber under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion; 0 when it cannot
// be read. Read from the registry rather than asked of the system so that a test can set it
// under Wine, which reports Windows 10. Windows only.
uint32_t readWindowsBuild();
