#include "master/ansi_color.h"

#include <ostream>

namespace morvane {

bool AnsiColor::write(std::ostream& out) const {
  out << "\033[" << static_cast<unsigned>(codes[0]);
  if (codes[1] != NoCode) {
    out << ';' << static_cast<unsigned>(codes[1]);
    if (codes[2] != NoCode) out << ';' << static_cast<unsigned>(codes[2]);
  }
  out << 'm';
  return true;
}

}  // namespace morvane
