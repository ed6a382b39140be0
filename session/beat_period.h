#pragma once

// The verdict's period P: which beat a warm-up's reports were sent on. The count of reports over the
// moving time, snapped to a standard rate; when it does not snap (a PC that held reports back), the
// standard beat most of the warm-up's blocks are on; else a rate of the mouse's own. A hand too slow
// for every beat (its moving reports mostly carry one count on each axis) sends on fewer beats than
// there are, so its count is no rate: its beat is the finest standard one its reports' lower
// envelope holds. Pure functions of the warm-up; the verdict keeps the warm-up and asks.

#include <cstddef>
#include <cstdint>
#include <vector>

// The count-based period snaps to a standard rate this close (a few missed reports lengthen it).
inline constexpr double kSnapTolerance = 0.06;
// The period follows the drift at most this far from the standard rate's, or from the first
// estimate of a rate of its own.
inline constexpr double kMaxDrift = 0.02;
inline constexpr double kMaxOwnRateDrift = 0.08;

// The standard period within kSnapTolerance of `periodNs`, else 0.
double snapPeriod(double periodNs);

// Whether most of a warm-up's moving reports carry one count on their busier axis (of `moving`,
// `oneCount`), over at least a block's worth: a hand that may be too slow for every beat.
bool mostlyOneCount(int64_t moving, int64_t oneCount);

struct PeriodChoice {
    double periodNs = 0;  // 0: not yet (a longer warm-up first), or nothing to measure
    double maxDrift = 0;  // how far the tracked period may move from it
};

// P from a warm-up: its reports' time points and whether each is the first after a break, and the
// count's period (moving time over moving intervals). `slowHand`: look for a slow hand's beat (it
// reads the whole warm-up). Unless `last`, only when the count's period snaps to a standard rate or
// a slow hand's beat is found.
PeriodChoice choosePeriod(const std::vector<int64_t>& times, const std::vector<uint8_t>& afterBreak, double countPeriod,
                          bool slowHand, bool last);
