#pragma once
// A user's text (a name, a reason, a client's string) as the program's messages quote it: whole,
// and in the form its reader needs.
//
// - `QuotedTextForm::Escaped`, for a terminal or a text file (the command line's log and errors):
//   control characters written as escapes, so that the text stays on its line and cannot act on
//   the terminal that shows it (an ESC from a model's name would start an escape sequence there).
//   A backslash stays as it is, as the log has always written it and scripts that read the log
//   expect: an ESC and the four characters \x1b typed by the user then read alike, which the
//   server's lines tell apart. The text form and the script form write names the same way inside
//   their quoted literals, which a reader parses back: there a backslash and a double quote are
//   escaped too.
// - `QuotedTextForm::AsWritten`, for a JSON line (the server's): the text as the user wrote it,
//   since the line's JSON encoding escapes what it must and a client decodes it back; only a NUL
//   is written as the six characters \u0000, since some readers of a message take its text as a C
//   string and would end it there.
//
// The form in force is the process's: the command line's until a server run sets its own for as
// long as it lasts (`ScopedQuotedTextForm`). Messages built below the master (the document
// reader's, the parameters') follow it without knowing which mode runs them.
#include <iosfwd>
#include <string>
#include <string_view>

namespace morvane {

enum class EscapeQuotes : bool { No, Yes };

enum class QuotedTextForm : bool { Escaped, AsWritten };

// Writes `text` with its control characters (C0, DEL, C1) and the line separators U+2028 and
// U+2029 written as escapes: \n, \r, \t, \b, \f and \v by name, a NUL as \u0000 as in every
// message, the other C0 controls and DEL as \xNN, the C1 controls and the separators as \uNNNN.
// With `EscapeQuotes::Yes` a backslash and a double quote are escaped too: the inside of a
// double-quoted literal. Any other text comes out unchanged.
void writeEscapedText(std::ostream& out, std::string_view text, EscapeQuotes quotes);

// The form in force for the whole process.
QuotedTextForm quotedTextForm();

// A user's text as a message quotes it, in `form` (quotes left alone).
std::string quotedText(std::string_view text, QuotedTextForm form = quotedTextForm());

// Sets the process's form for the object's lifetime, and restores the one before it after.
class ScopedQuotedTextForm {
public:
  explicit ScopedQuotedTextForm(QuotedTextForm form);
  ~ScopedQuotedTextForm();
  ScopedQuotedTextForm(const ScopedQuotedTextForm&) = delete;
  ScopedQuotedTextForm& operator=(const ScopedQuotedTextForm&) = delete;

private:
  QuotedTextForm previous_;
};

}  // namespace morvane
