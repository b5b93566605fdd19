#pragma once
// A colour of the text log: up to three SGR codes written as one escape sequence ("\033[34m",
// "\033[1;31m") before a piece of text, and "\033[0m" after it. 255 in a slot means no code;
// a first code of 255 means the colour is off, and the piece is then written plain, without
// sequence and without reset. A second or third code of 255 ends the sequence early.
//
// The colouring rule: a reset is written exactly when an escape sequence was, right after the
// piece, so a log with colours off contains no byte 27 at all.
#include <cstdint>
#include <ostream>

namespace morvane {

struct Parameters;

struct AnsiColor {
  static constexpr uint8_t NoCode = 255;
  static constexpr const char* Reset = "\033[0m";

  uint8_t codes[3] = {NoCode, NoCode, NoCode};

  bool isOn() const { return codes[0] != NoCode; }
  void turnOff() { codes[0] = NoCode; }

  // Writes the escape sequence; only for a colour that is on. Returns true.
  bool write(std::ostream& out) const;
};

// The escape sequence of three codes, the first one not 255. Returns true.
bool writeAnsiColor(const uint8_t* codes, std::ostream& out);

// Whether the log and the reporter prefixes are coloured: Color Always, or Auto while standard
// output accepts colours. Decided once, when a printer or a reporter is built.
bool colorsEnabled(const Parameters& parameters);

// Whatever `piece` writes on `out`, by the colouring rule.
template <class Piece>
void writeColored(std::ostream& out, const AnsiColor& color, Piece&& piece) {
  if (!color.isOn()) {
    piece(out);
    return;
  }
  color.write(out);
  piece(out);
  out << AnsiColor::Reset;
}

// A C string by the colouring rule.
void writeColoredText(std::ostream& out, const char* text, const AnsiColor& color);

}  // namespace morvane
