#pragma once

// One RateSnapshot as one line of JSON, shared by the tools that print engine results
// (corvelle-replay, the probe): the same keys in the record's order, the same number format.
//
// Floats are written like printf's "%.9g" (nine significant digits read back to the same
// float), through std::to_chars so that neither the locale's decimal separator nor the C
// runtime's exponent style can change a byte. A non-finite float, which the engine does not
// produce, is written as null so the line stays valid JSON.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rate_snapshot.h"

namespace snapshot_json {

inline void appendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[48];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 9);
    out.append(buf, res.ptr);
}

inline void appendInt(std::string& out, int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

inline void appendKey(std::string& out, const char* key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace snapshot_json

// Appends the snapshot as one JSON object (no newline) to out.
inline void appendSnapshotJson(std::string& out, const RateSnapshot& s) {
    using namespace snapshot_json;
    out += '{';
    appendKey(out, "currentHz", true);
    appendFloat(out, s.currentHz);
    appendKey(out, "maxHz");
    appendFloat(out, s.maxHz);
    appendKey(out, "minHz");
    appendFloat(out, s.minHz);
    appendKey(out, "averageHz");
    appendFloat(out, s.averageHz);
    appendKey(out, "statsValid");
    out += s.statsValid ? "true" : "false";
    appendKey(out, "history");
    out += '[';
    for (std::size_t i = 0; i < s.history.size(); ++i) {
        if (i > 0) out += ',';
        appendFloat(out, s.history[i]);
    }
    out += ']';
    appendKey(out, "histogram");
    out += '[';
    for (std::size_t i = 0; i < s.histogram.size(); ++i) {
        if (i > 0) out += ',';
        appendInt(out, s.histogram[i]);
    }
    out += ']';
    appendKey(out, "binWidthUs");
    appendFloat(out, s.binWidthUs);
    appendKey(out, "medianIntervalUs");
    appendFloat(out, s.medianIntervalUs);
    appendKey(out, "baseRateHz");
    appendFloat(out, s.baseRateHz);
    appendKey(out, "jitterUs");
    appendFloat(out, s.jitterUs);
    appendKey(out, "quality");
    appendFloat(out, s.quality);
    appendKey(out, "abnormalCount");
    appendInt(out, s.abnormalCount);
    appendKey(out, "abnormalRatio");
    appendFloat(out, s.abnormalRatio);
    out += '}';
}

// The snapshot as one JSON object, without a newline.
inline std::string snapshotJson(const RateSnapshot& s) {
    std::string out;
    appendSnapshotJson(out, s);
    return out;
}
