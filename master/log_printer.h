#pragma once
// The writer of the text log, one per solve, owned by the master. Every message is built in full
// and handed to `Reporter::log` in one call, so a section never interleaves with other output.
//
// The log level and the colours are fixed when the printer is made: colours are on when Color is
// Always, or Auto with a colour-capable standard output (`terminalSupportsColor`). A coloured
// piece is its escape sequence, the text and a reset; a colour that is off writes the text plain.
//
// The parameter listing shows, under "Parameters:", every listed parameter whose value differs
// from its catalogue default (one global line when all workers agree) and, for each per-worker
// parameter whose workers disagree, one line per worker of the solve. Trace levels are never
// listed. Nothing is written at log levels 0 and 1, nor when there is nothing to list.
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "master/ansi_color.h"

namespace morvane {

struct Parameters;
class Reporter;

class LogPrinter {
public:
  LogPrinter(const Parameters& parameters, Reporter& reporter);

  // The "Parameters:" section for a solve with `nbWorkers` workers. Throws only the getters'
  // error of a gap tolerance that differs between workers (a NaN with overrides present).
  void printParameters(const Parameters& parameters, unsigned nbWorkers);

  // The line printers: name, " = ", the value text and a line break, name and value coloured.
  // The caller writes the indentation first, or the worker prefix.
  void printUInt64Parameter(std::ostream& out, std::string_view name, uint64_t value);
  void printUInt32Parameter(std::ostream& out, std::string_view name, uint32_t value);
  void printInt32Parameter(std::ostream& out, std::string_view name, int32_t value);
  void printUInt8Parameter(std::ostream& out, std::string_view name, uint8_t value);
  void printBoolParameter(std::ostream& out, std::string_view name, bool value);
  // Six significant digits, general notation; nan, inf and -inf.
  void printDoubleParameter(std::ostream& out, std::string_view name, double value);
  // The value, a blank and the unit, plural unless the value is 1.
  void printDoubleParameterWithUnit(std::ostream& out, std::string_view name, double value,
                                    std::string_view unit);
  // The value name, then its number in parentheses.
  void printEnumParameter(std::ostream& out, std::string_view name, uint32_t value,
                          std::string_view valueName);
  // The indentation and the coloured label "Worker <n>", then a blank.
  void printWorkerPrefix(std::ostream& out, uint32_t worker);

private:
  template <class Piece>
  void colored(std::ostream& out, const AnsiColor& color, Piece&& piece);
  void printName(std::ostream& out, std::string_view name);
  template <class Type>
  void printValue(std::ostream& out, std::string_view name, Type value);

  Reporter& reporter_;
  uint32_t logLevel_;
  AnsiColor nameColor_{{34, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor valueColor_{{96, AnsiColor::NoCode, AnsiColor::NoCode}};
  AnsiColor workerColor_{{95, AnsiColor::NoCode, AnsiColor::NoCode}};
};

}  // namespace morvane
