#pragma once
// The formatters shared by the messages of the text log: the time column that opens most lines,
// a duration with decimals, and a byte count in binary units.
//
// Each one composes its text apart and writes it unformatted, so the caller's stream keeps its
// notation, precision and fill; its width is 0 afterwards. Numbers are rounded as printf rounds
// them (an exact half to the even neighbour), except the memory size, whose halves go away
// from zero.
//
// The seconds of a duration are rounded, not carried: 59.6 s is written "00:60". The time is
// right to the second, only not normalised into the minutes.
#include <cstdint>
#include <iosfwd>

namespace morvane {

struct AnsiColor;

// The time column: "mm:ss " below one hour, led by three blanks so that it lines up with
// "hh:mm:ss "; "d:hh:mm:ss " from one day on. Negative or NaN seconds count as 0.
void writeDuration(std::ostream& out, double seconds);

// "mm:ss", "hh:mm:ss" or "d:hh:mm:ss", the seconds with `decimals` decimals and always two
// digits before the point; no padding, no trailing blank.
void writeDurationWithDecimals(std::ostream& out, double seconds, int decimals);

// "512B", "1.5kB", "9.5MB", "118MB": three significant digits (all integer digits from 100 on),
// the number in `color`, the unit plain. Sizes of 1024 TB and more stay in TB.
void writeMemorySize(std::ostream& out, uint64_t bytes, const AnsiColor& color);

}  // namespace morvane
