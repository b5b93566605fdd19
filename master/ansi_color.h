#pragma once
// A colour of the text log: up to three SGR codes written as one escape sequence ("\033[34m",
// "\033[1;31m") before a piece of text, and "\033[0m" after it. 255 in a slot means no code;
// a first code of 255 means the colour is off, and the piece is then written plain, without
// sequence and without reset.
#include <cstdint>
#include <iosfwd>

namespace morvane {

struct AnsiColor {
  static constexpr uint8_t NoCode = 255;
  static constexpr const char* Reset = "\033[0m";

  uint8_t codes[3] = {NoCode, NoCode, NoCode};

  bool isOn() const { return codes[0] != NoCode; }
  void turnOff() { codes[0] = NoCode; }

  // Writes the escape sequence; only for a colour that is on. Returns true.
  bool write(std::ostream& out) const;
};

}  // namespace morvane
