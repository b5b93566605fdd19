/*
 * Writes a colour's escape sequence code by code and decides whether colours apply;
 * writeColoredText passes a C string to the header's writeColored.
 */
#include "master/ansi_color.h"

#include <ostream>

#include "params/parameters.h"

namespace morvane {

bool writeAnsiColor(const uint8_t* codes, std::ostream& out) {
  out << "\033[" << static_cast<unsigned>(codes[0]);
  // A 255 in the second slot ends the sequence, so a third code after it is never written: {1,
  // 255, 31} gives "\033[1m".
  if (codes[1] != AnsiColor::NoCode) {
    out << ';' << static_cast<unsigned>(codes[1]);
    if (codes[2] != AnsiColor::NoCode) out << ';' << static_cast<unsigned>(codes[2]);
  }
  out << 'm';
  return true;
}

bool AnsiColor::write(std::ostream& out) const { return writeAnsiColor(codes, out); }

bool colorsEnabled(const Parameters& parameters) {
  return parameters.color == ColorMode::Always ||
         (parameters.color == ColorMode::Auto && parameters.terminalSupportsColor);
}

void writeColoredText(std::ostream& out, const char* text, const AnsiColor& color) {
  writeColored(out, color, [&](std::ostream& o) { o << text; });
}

}  // namespace morvane
