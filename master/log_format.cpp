#include "master/log_format.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "base/saturating.h"
#include "master/ansi_color.h"

namespace morvane {

namespace {

// The printf text of one number, e.g. printfText("%.*f", 2, 1.005).
template <class... Args>
std::string printfText(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

void writeText(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.width(0);
}

// Whole minutes of a duration; a negative, NaN or endless duration would make the conversion
// undefined, so it is kept in range.
uint64_t totalMinutes(double seconds) {
  return saturateU64(seconds / 60);
}

// Days, hours and minutes of a duration with their separators ("1:01:01:", "01:02:", "00:05:"),
// and the seconds left over, m minutes taken away in one rounding.
std::string minutesPart(double seconds, double& remainder) {
  const uint64_t m = totalMinutes(seconds);
  remainder = std::fma(-60.0, static_cast<double>(m), seconds);
  std::string text;
  if (m >= 1440) text = std::to_string(m / 1440) + ':';
  const uint64_t hours = (m / 60) % 24;
  if (m >= 1440 || hours != 0) text += printfText("%02u:", static_cast<unsigned>(hours));
  text += printfText("%02u:", static_cast<unsigned>(m % 60));
  return text;
}

}  // namespace

void writeDuration(std::ostream& out, double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  std::string text = seconds < 3600 ? "   " : "";
  double r;
  text += minutesPart(seconds, r);
  if (r < 9.5) text += '0';
  text += printfText("%.0f", r);
  text += ' ';
  writeText(out, text);
}

void writeDurationWithDecimals(std::ostream& out, double seconds, int decimals) {
  if (!(seconds >= 0)) seconds = 0;
  double r;
  std::string text = minutesPart(seconds, r);
  const std::string secondsText = printfText("%.*f", decimals, r);
  // One digit before the point (or no point at all) once rounded: pad to two.
  const size_t point = secondsText.find('.');
  if ((point == std::string::npos ? secondsText.size() : point) < 2) text += '0';
  text += secondsText;
  writeText(out, text);
}

void writeMemorySize(std::ostream& out, uint64_t bytes, const AnsiColor& color) {
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v = v * (1.0 / 1024);
    ++u;
  }
  const double n = std::round(v);
  double value;
  int precision;
  if (n < 10) {
    value = std::round(v * 100) / 100;
    precision = 3;
  } else if (n < 100) {
    value = std::round(v * 10) / 10;
    precision = 3;
  } else {
    value = n;
    precision = 0;
    for (double rest = n; rest >= 1; rest = std::floor(rest / 10)) ++precision;
  }
  const std::string number = printfText("%.*g", precision, value);
  writeColored(out, color, [&](std::ostream& o) { writeText(o, number); });
  writeText(out, units[u]);
}

}  // namespace morvane
