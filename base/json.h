#pragma once
// The one way into RapidJSON for this program: every file that reads or writes JSON includes this
// header instead of RapidJSON's own. A document comes from a client or a file and a wrong-typed
// value that slips past our checks must not turn into a read of the wrong union member. RapidJSON
// guards its accessors with RAPIDJSON_ASSERT, which is a plain assert (compiled out in Release);
// here it throws an MrvException instead, in every build. This is a last guard: the readers test
// types themselves and give precise messages.
//
// The macro has to be the same in every translation unit (RapidJSON's inline functions would
// otherwise differ between them), hence the check that RapidJSON was not included before.
#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(MORVANE_JSON_ASSERT_DEFINED)
#error "Include base/json.h instead of RapidJSON headers, and before any of them."
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/mrv_exception.h"

namespace morvane::json_detail {
// The MrvException of a failed RapidJSON precondition. Its own type lets a test tell the last
// guard from a reader's own message, whatever text the document put into that message.
class JsonCheckFailure : public MrvException {
public:
  using MrvException::MrvException;
};

// Throws the JsonCheckFailure of a failed RapidJSON precondition.
[[noreturn]] void throwJsonAssertion(const char* condition);
}  // namespace morvane::json_detail

#define MORVANE_JSON_ASSERT_DEFINED 1
#define RAPIDJSON_ASSERT(x) \
  ((x) ? static_cast<void>(0) : ::morvane::json_detail::throwJsonAssertion(#x))

#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace morvane {

// The numbers a document writes as integers (no fraction, no exponent) beyond 64 bits. RapidJSON
// holds such a number as a double, as it holds one written with a fraction or an exponent; a
// reader that takes integers must still tell the two apart, and quote the integer as written. A
// parse given this record keeps the text of each such number by the value that holds it, which
// stays valid as long as the document is not changed. Nearly every document has none. An integer
// that a double holds is the nearest double, as every number is. One beyond a double's range
// (from about 1.8e308 on, where the nearest double is infinite) is no number: RapidJSON alone
// refuses it as a parse error, or reads a few as the largest doubles. Here it is held as the
// double 1797e305 of its sign only to keep its place, and a reader that takes a number there
// refuses it with its text (`findBeyondDouble`).
//
// The record also keeps, at the one place a caller names (`QuotedNumbers`: the objective levels
// of a solution object, which messages quote as written), the text of each number that its value
// would show otherwise: a fraction or an exponent not in the shortest form of its double (1.50,
// 2e0, 1e21 and 0.10000000000000001 are kept; 2.5, 1e+21 and 0.1 are not), and -0, the one
// integer whose text is not its value's. A number anywhere else keeps no text: no message quotes
// it as written, and a text kept for each decimal of a large document cost several times the
// parse's time and memory.
struct QuotedNumbers {
  // The member names from the top-level value to the place (none: the top-level value itself);
  // a number there, or each number of an array there, is quoted. The names are the caller's
  // constants, which outlive every record: no copy is kept.
  std::span<const std::string_view> path;
};

class BigIntegers {
public:
  // A record that keeps no number's text but for integers beyond 64 bits.
  BigIntegers() = default;
  // One that also keeps the texts of the numbers at `quoted`.
  explicit BigIntegers(QuotedNumbers quoted) : quoted_(quoted), quoting_(true) {}

  // The text of `value` as written when it is an integer beyond 64 bits, else null.
  const std::string* find(const rapidjson::Value& value) const {
    const Written* written = lookUp(value);
    return written != nullptr && written->kind != Kind::Quoted ? &written->text : nullptr;
  }
  // The text of `value` as written when it is an integer beyond a double's range, else null.
  const std::string* findBeyondDouble(const rapidjson::Value& value) const {
    const Written* written = lookUp(value);
    return written != nullptr && written->kind == Kind::BeyondDouble ? &written->text : nullptr;
  }
  // The text of `value` as written when the record kept one, of either kind, else null.
  const std::string* findWritten(const rapidjson::Value& value) const {
    const Written* written = lookUp(value);
    return written != nullptr ? &written->text : nullptr;
  }
  // How many numbers keep their text.
  size_t size() const { return texts_.size(); }

private:
  friend class BigIntegerParse;
  enum class Kind : uint8_t { Integer, BeyondDouble, Quoted };
  struct Written {
    std::string text;
    Kind kind = Kind::Integer;
  };
  const Written* lookUp(const rapidjson::Value& value) const {
    if (texts_.empty() || !value.IsNumber()) return nullptr;
    const auto it = texts_.find(&value);
    return it == texts_.end() ? nullptr : &it->second;
  }
  std::unordered_map<const rapidjson::Value*, Written> texts_;
  QuotedNumbers quoted_;
  bool quoting_ = false;
};

// The number `value` as the document wrote it: as `bigIntegers` kept it, else an integer that 64
// bits hold in decimal, else the shortest form of its double (std::to_chars: 2.5, 1e+21). That is
// how the document wrote an integer beyond 64 bits, and any number at the record's quoted place;
// without the record (null), or elsewhere, a number is written in those forms.
std::string writtenNumber(const rapidjson::Value& value, const BigIntegers* bigIntegers);

// Parses a whole JSON text into `document` with the iterative parser, which accepts exactly what
// the recursive one does but cannot exhaust the thread's stack on a deeply nested document. Every
// number is read as the double nearest to it (RapidJSON's own reading of a long mantissa is a
// unit or more off), an integer that 64 bits hold as that integer. A number written with a
// fraction or an exponent whose nearest double is infinite is a parse error wherever it stands:
// 1.7976931348623159e308 as 1e309, which RapidJSON alone refuses while it reads the first as
// infinity (an integer that far is kept, as BigIntegers says). A JSON text holds no NUL byte: one
// anywhere, after the value too, is a parse error. A leading byte order mark is not skipped.
// False on a parse error; only running out of memory throws. Given `bigIntegers`, it fills that
// record anew; the DOM is the same either way, integers too long for a double included.
[[nodiscard]] bool parseJson(rapidjson::Document& document, const std::string& text,
                             BigIntegers* bigIntegers = nullptr);

// Parses the `length` bytes at `bytes` as RapidJSON's own Document::Parse of them does (a byte
// order mark is skipped, a NUL byte is read as a character), with the iterative parser, its
// numbers read and `bigIntegers` filled as parseJson does. False on a parse error.
[[nodiscard]] bool parseJsonBytes(rapidjson::Document& document, const char* bytes, size_t length,
                                  BigIntegers* bigIntegers);

// RapidJSON's output stream into a std::string that it hands over whole (`take`): the text is
// written once, where a StringBuffer's text is copied again into the string a caller keeps. Room
// grows by doubling from the capacity given.
class JsonStringOutput {
public:
  using Ch = char;
  explicit JsonStringOutput(size_t capacity = 0) { text_.resize(capacity); }

  void Put(char c) {
    reserve(1);
    text_[used_++] = c;
  }
  void Flush() {}
  // Room for `count` more characters, which `putUnsafe` then writes.
  void reserve(size_t count) {
    if (text_.size() - used_ < count) grow(count);
  }
  void putUnsafe(char c) { text_[used_++] = c; }
  // The text written so far; the stream is then empty.
  std::string take();

private:
  void grow(size_t count);
  std::string text_;
  size_t used_ = 0;
};

// Found by the writer's calls (argument-dependent lookup): numbers and strings reserve their
// room once, then write without a check per character, as into a StringBuffer.
inline void PutReserve(JsonStringOutput& output, size_t count) { output.reserve(count); }
inline void PutUnsafe(JsonStringOutput& output, char c) { output.putUnsafe(c); }

// RapidJSON's writer into a string, with every string and member name made valid UTF-8 on its
// way out: each maximal piece of a byte sequence that is not well-formed UTF-8 (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a code point above U+10FFFF)
// is written as U+FFFD. Texts from a client or a document are not validated on reading, and
// RapidJSON's writer passes bytes through, so without this a name or message echoed back would
// make a line that no strict JSON reader accepts. A message written through it call by call is
// the text a document of the same values serialises to (writeJson), without the document: its
// cost is that of the text alone.
class JsonLineWriter : public rapidjson::Writer<JsonStringOutput> {
public:
  // `capacity`: the bytes the text is expected to take; more are found as it grows.
  explicit JsonLineWriter(size_t capacity = 0) : Writer(output_), output_(capacity) {}

  bool String(const Ch* text, rapidjson::SizeType length, bool copy = false);
  bool String(std::string_view text) {
    return String(text.data(), rapidjson::SizeType(text.size()));
  }
  bool Key(const Ch* text, rapidjson::SizeType length, bool copy = false) {
    return String(text, length, copy);
  }
  // A member name the program itself writes ("id", "value"), valid UTF-8 as written: not
  // checked again for each of a million values.
  bool Key(std::string_view name) {
    return Writer::Key(name.data(), rapidjson::SizeType(name.size()));
  }
  // A number, or null when it is not finite (NaN marks an absent level): the writer refuses such
  // a double, and no JSON number writes it.
  bool DoubleOrNull(double value);
  // The finished text; the writer is then empty.
  std::string take() { return output_.take(); }

private:
  JsonStringOutput output_;
};

// Writes `value` as one compact JSON text: no whitespace, members in their order, the standard
// escapes, doubles in their shortest exact form (3 as 3.0), every string and member name valid
// UTF-8 as JsonLineWriter writes it.
std::string writeJson(const rapidjson::Value& value);

// `text` with every ill-formed piece replaced as writeJson replaces it; `text` itself when it is
// valid UTF-8.
std::string validUtf8(std::string_view text);

enum class JsonFileStatus { Ok, CannotOpen, InvalidJson };

// A JSON document read from a file, with the memory its values live in and the texts of its
// integers beyond 64 bits. The parser reads the file through one small buffer (no copy of the
// whole text is held beside the DOM), and the values of a large document come from one reserved
// region that the system may back with huge pages: otherwise building the DOM of a large model
// (about three times the size of its text) costs more in first touches of fresh pages than in
// parsing. Without a size (a pipe) or without the region, the values come from the document's own
// allocator; the document is the same either way. A file holding a number of magnitude 2^63 or
// more, or one too large for a double, is parsed again for the texts of its integers beyond 64
// bits; a pipe, which cannot be read again, is parsed once with the text of every number.
// The record keeps the texts of the numbers at `quoted` as BigIntegers says.
class JsonFile {
public:
  JsonFile() = default;
  explicit JsonFile(QuotedNumbers quoted) : bigIntegers_(quoted) {}
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;
  ~JsonFile();

  // Reads and parses the file at `path` as parseJson parses a text (a NUL byte is invalid
  // anywhere). A file that opens but cannot be read to its end (a folder, an input error) is
  // InvalidJson. Called once.
  [[nodiscard]] JsonFileStatus read(const std::string& path);
  // Valid after a read that returned Ok.
  const rapidjson::Document& document() const { return *document_; }
  const BigIntegers& bigIntegers() const { return bigIntegers_; }

private:
  void* region_ = nullptr;
  size_t regionBytes_ = 0;
  std::unique_ptr<rapidjson::MemoryPoolAllocator<>> allocator_;
  std::unique_ptr<rapidjson::Document> document_;
  BigIntegers bigIntegers_;
};

}  // namespace morvane
