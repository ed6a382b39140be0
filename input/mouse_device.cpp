/*
 * Builds a device's display text from whichever of its names, ids and transport are known.
 */
#include "input/mouse_device.h"

#include <cstdio>

std::string displayLabel(const MouseDevice& device) {
    std::string label;
    if (!device.manufacturer.empty() && !device.product.empty()) {
        label = device.manufacturer + " " + device.product;
    } else if (!device.product.empty()) {
        label = device.product;
    } else {
        // A manufacturer without a product is left out; the ids stand in.
        char ids[64];
        std::snprintf(ids, sizeof ids, "VID:%04x PID:%04x", static_cast<unsigned>(device.vendorId),
                      static_cast<unsigned>(device.productId));
        label = ids;
    }
    if (!device.transport.empty()) label += " [" + device.transport + "]";
    return label;
}
