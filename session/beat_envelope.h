#pragma once

// The lower envelope of arrival against beat: the numerics the verdict's period and its phase and
// drift share. A report reaches the program at or after the beat it was sent on, never before it
// (a one-way delay is never negative), so of a block of reports the beat's phase is where the
// earliest of them lie, not their mean: the phase that leaves the reports' total lateness smallest.
// Pure functions of the numbers given; the state that follows the beat over time is the verdict's.

#include <cstddef>
#include <cstdint>
#include <vector>

// The phase tracker's blocks: at least 20 ms and 32 reports, at most 512 reports.
inline constexpr int64_t kBlockNs = 20'000'000;
inline constexpr std::size_t kBlockMinReports = 32;
inline constexpr std::size_t kBlockMaxReports = 512;
// A report this soon after the one before is part of a burst: it says nothing about the beat.
inline constexpr double kBurstShare = 0.25;
// A block is on the beat when its reports, placed at the phase of least total lateness, are late by
// at most this share of P on average (a stream that is behind spreads evenly: about half of P) and
// it holds at least this share of its beats' reports (a PC behind hands over fewer).
inline constexpr double kSharpShare = 0.4;
// A block holding more reports a beat than this is on a beat too long for it.
inline constexpr double kDenseLimit = 1.25;

// The phase of least total lateness for phases in [0, P): placing every report on the latest beat
// at or before it, the beat's phase that makes their lateness smallest is one of the phases. Sorts
// or bins `phases`. Writes the reports' mean lateness behind that phase.
double envelopePhase(std::vector<double>& phases, double period, double& meanLateness);

// value modulo period, in [0, period).
double wrapPhase(double value, double period);

// static_cast<int64_t>(std::floor(x)) for x within int64_t's range, without the library call the
// per-report path would otherwise make (the conversion truncates towards zero).
inline int64_t floorToInt(double x) {
    const int64_t truncated = static_cast<int64_t>(x);
    return static_cast<double>(truncated) > x ? truncated - 1 : truncated;
}

// Whether a block of reports (their phases against period P, and how many reports over how many
// beats) is on a beat of that period: its reports, at the phase of least total lateness, are late
// by little on average (a stream behind, or a wrong P, spreads them evenly), and it holds about one
// report a beat (a PC behind hands over fewer; half the true period holds half as many).
bool blockOnBeat(double meanLateness, double period, double density, double denseShare);
