// The JSON line the tools print for a snapshot.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "session/snapshot_json.h"

namespace {

// Pairs an input with the exact text expected for it. The infinities and NaN expect null, as JSON
// has no number for them.
struct FloatCase {
    float value;
    const char* text;
};

// "%.9g": nine significant digits, enough to read every float back exactly.
const FloatCase kFloatCases[] = {
    {0.0f, "0"},
    {1000.0f, "1000"},
    {100.0f / 3.0f, "33.3333321"},
    {15.0f / 0.45f, "33.3333359"},
    {0.001f, "0.00100000005"},
    {0.125f, "0.125"},
    {1e-5f, "9.99999975e-06"},
    {std::numeric_limits<float>::max(), "3.40282347e+38"},
    {123456789.0f, "123456792"},
    {1234567936.0f, "1.23456794e+09"},
    {-2.5f, "-2.5"},
    {std::numeric_limits<float>::infinity(), "null"},
    {-std::numeric_limits<float>::infinity(), "null"},
    {std::nanf(""), "null"},
};

TEST(SnapshotJson, FloatsUseNineSignificantDigits) {
    for (const FloatCase& c : kFloatCases) {
        // A fresh string for each case, so the comparison sees the text of one value alone.
        std::string out;
        snapshot_json::appendFloat(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

// Compares the whole line, so a renamed, moved or missing key fails as surely as a wrong number.
// Most values differ from their defaults, which shows up a field that was never copied.
TEST(SnapshotJson, WritesEveryFieldInRecordOrder) {
    RateSnapshot s;
    s.currentHz = 1000.0f;
    s.maxHz = 1000.5f;
    s.minHz = 999.25f;
    // The float nearest to 0.1 reads 0.100000001 at nine digits, so this value tells a float's own
    // digits from a shortened form.
    s.averageHz = 0.1f;
    s.statsValid = true;
    s.history = {0.0f, 1000.0f};
    // The largest 32-bit count must come out digit by digit. Sent through the float format it
    // would read 2.14748365e+09.
    s.histogram = {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 2147483647, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    s.binWidthUs = 100.0f;
    s.medianIntervalUs = 1000.0f;
    s.baseRateHz = 1000.0f;
    s.jitterUs = 31.6069622f;
    s.quality = 0.968393028f;
    s.abnormalCount = 1;
    s.abnormalRatio = 0.001f;
    EXPECT_EQ(snapshotJson(s),
              "{\"currentHz\":1000,\"maxHz\":1000.5,\"minHz\":999.25,\"averageHz\":0.100000001,"
              "\"statsValid\":true,\"history\":[0,1000],"
              "\"histogram\":[0,3,0,0,0,0,0,0,0,0,2147483647,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"
              "\"binWidthUs\":100,\"medianIntervalUs\":1000,\"baseRateHz\":1000,"
              "\"jitterUs\":31.6069622,\"quality\":0.968393028,\"abnormalCount\":1,"
              "\"abnormalRatio\":0.00100000005}");
}

// A default record still writes all its keys: the empty lists become [] and the numbers 0, not
// null.
TEST(SnapshotJson, EmptyRecord) {
    EXPECT_EQ(snapshotJson(RateSnapshot{}),
              "{\"currentHz\":0,\"maxHz\":0,\"minHz\":0,\"averageHz\":0,\"statsValid\":false,"
              "\"history\":[],\"histogram\":[],\"binWidthUs\":0,\"medianIntervalUs\":0,"
              "\"baseRateHz\":0,\"jitterUs\":0,\"quality\":0,\"abnormalCount\":0,\"abnormalRatio\":0}");
}

}  // namespace
