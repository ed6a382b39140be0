#pragma once

#include <cstdint>
#include <vector>

#include "input/mouse_device.h"

// The automatic choice: the first openable device that does not look like a touchpad; failing
// that the best of all devices; -1 for an empty list.
int32_t chooseDefaultDevice(const std::vector<MouseDevice>& devices);
