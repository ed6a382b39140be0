#pragma once

#include <cstddef>
#include <cstdint>

// Entry functions of the fuzzing harnesses: each takes arbitrary bytes, drives one reader of
// outside text and aborts when a property of its result does not hold. The libFuzzer programs
// (clang, CORVELLE_FUZZ) call them with generated inputs; fuzz_corpus_test replays the
// committed corpus through the same functions in every host build.

// A replay trace: every line through readTrace (the one reader), the valid ones into a real engine.
void fuzzTraceLines(const uint8_t* data, std::size_t size);

// Four lines: interface name, HID product string, HID manufacturer string, device-tree name,
// each turned into the UTF-16 units a system call gives ("\uXXXX" stands for any unit); through
// the naming rules, toUtf8 and the label.
void fuzzDeviceNaming(const uint8_t* data, std::size_t size);

// corvelle-probe's arguments, one per line.
void fuzzProbeCommandLine(const uint8_t* data, std::size_t size);

// corvelle-inject's arguments, one per line; an accepted line-up also through its schedule.
void fuzzInjectCommandLine(const uint8_t* data, std::size_t size);
