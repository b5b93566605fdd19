#include "base/escaped_text.h"

#include <atomic>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace morvane {

namespace {

// Set by a server run for its lifetime; read by whichever thread builds a message.
std::atomic<QuotedTextForm> processForm{QuotedTextForm::Escaped};

// The escapes both a script string literal and a reader of the text form understand. Outside a
// literal a backslash is only a character: the log writes it as it is.
const char* namedEscape(unsigned char c, EscapeQuotes quotes) {
  switch (c) {
    case '\\': return quotes == EscapeQuotes::Yes ? "\\\\" : nullptr;
    case '"': return quotes == EscapeQuotes::Yes ? "\\\"" : nullptr;
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

}  // namespace

void writeEscapedText(std::ostream& out, std::string_view text, EscapeQuotes quotes) {
  char buffer[8];
  size_t plainStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const unsigned char last = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    const char* escape = nullptr;
    size_t length = 1;
    if (const char* named = namedEscape(c, quotes); named != nullptr) {
      escape = named;
    } else if (c == 0) {
      // The escape every message writes for a NUL; a script literal reads it too.
      escape = "\\u0000";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      escape = buffer;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (NEL among them), are two bytes C2 80..9F.
      std::snprintf(buffer, sizeof buffer, "\\u00%02x", next);
      escape = buffer;
      length = 2;
    } else if (c == 0xE2 && next == 0x80 && (last == 0xA8 || last == 0xA9)) {
      // U+2028 and U+2029 end a line in a script string literal and in many viewers.
      escape = last == 0xA8 ? "\\u2028" : "\\u2029";
      length = 3;
    }
    if (escape == nullptr) continue;
    out.write(text.data() + plainStart, static_cast<std::streamsize>(i - plainStart));
    out << escape;
    i += length - 1;
    plainStart = i + 1;
  }
  out.write(text.data() + plainStart, static_cast<std::streamsize>(text.size() - plainStart));
}

QuotedTextForm quotedTextForm() { return processForm.load(std::memory_order_relaxed); }

std::string quotedText(std::string_view text, QuotedTextForm form) {
  if (form == QuotedTextForm::Escaped) {
    std::ostringstream out;
    writeEscapedText(out, text, EscapeQuotes::No);
    return std::move(out).str();
  }
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out;
}

ScopedQuotedTextForm::ScopedQuotedTextForm(QuotedTextForm form)
    : previous_(processForm.exchange(form, std::memory_order_relaxed)) {}

ScopedQuotedTextForm::~ScopedQuotedTextForm() {
  processForm.store(previous_, std::memory_order_relaxed);
}

}  // namespace morvane
