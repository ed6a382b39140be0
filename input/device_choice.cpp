/*
 * Picks a device index by highest key, first among the openable devices and then, if that finds
 * none, among all.
 */
#include "input/device_choice.h"

#include <climits>

int32_t chooseDefaultDevice(const std::vector<MouseDevice>& devices) {
    if (devices.empty()) return -1;
    int32_t best = -1;
    int32_t bestKey = INT32_MIN;
    // Strictly greater keys only: the first of equally good devices wins.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].openable) continue;
        // The penalty is added, so it lowers the key only when negative: -100 gives 900, which
        // loses to the 1000 of a device with 0.
        const int32_t key = 1000 + devices[i].penalty;
        if (key > bestKey) {
            bestKey = key;
            best = static_cast<int32_t>(i);
        }
    }
    if (best < 0) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const int32_t key = (devices[i].openable ? 1000 : 0) + devices[i].penalty;
            if (key > bestKey) {
                bestKey = key;
                best = static_cast<int32_t>(i);
            }
        }
    }
    return best;
}
