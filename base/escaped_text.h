#pragma once
// A user's text (a name, a reason) as the program writes it: whole, with its control characters
// written as escapes, so that it stays on its line and cannot act on the terminal that shows it
// (an ESC from a model's name would start an escape sequence there). The text form and the script
// form write names the same way inside their quoted literals.
#include <iosfwd>
#include <string>
#include <string_view>

namespace morvane {

enum class EscapeQuotes : bool { No, Yes };

// Writes `text` with its control characters (C0, DEL, C1) and the line separators U+2028 and
// U+2029 written as escapes: \n, \r, \t, \b, \f and \v by name, a NUL as \u0000 as in every
// message, the other C0 controls and DEL as \xNN, the C1 controls and the separators as \uNNNN.
// With `EscapeQuotes::Yes` backslash and double quote are escaped too: the inside of a
// double-quoted literal. Any other text comes out unchanged.
void writeEscapedText(std::ostream& out, std::string_view text, EscapeQuotes quotes);

// The same as a string, the quotes left alone: a user's text as a message quotes it.
std::string escapedText(std::string_view text);

}  // namespace morvane
