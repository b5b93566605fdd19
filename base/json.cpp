#include "base/json.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::json_detail {

void throwJsonAssertion(const char* condition) {
  throw JsonCheckFailure(std::string("JSON format error: unexpected JSON value (failed check: ") +
                     condition + ").");
}

}  // namespace morvane::json_detail

namespace morvane {

namespace {
constexpr size_t kReadBufferBytes = size_t(1) << 16;
// The DOM of a model document takes about three times the bytes of its text; a region of four
// times leaves room. Small files gain nothing from a region of their own.
constexpr size_t kRegionBytesPerTextByte = 4;
constexpr uint64_t kRegionMinTextBytes = uint64_t(1) << 20;
}  // namespace

namespace {

bool inNumber(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The double nearest to the JSON number `text`, which RapidJSON read as `approx`. RapidJSON's own
// conversion reads many numbers of more than 15 significant digits a unit or more off, and its
// full-precision mode misreads some of the smallest and the largest: the text is read again.
// Beyond a double's range the number is infinite or zero with its sign, as `approx` tells which.
double nearestDouble(std::string_view text, double approx) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size()) return value;
  const double magnitude = std::fabs(approx) >= 1 ? HUGE_VAL : 0.0;
  return text[0] == '-' ? -magnitude : magnitude;
}

// The shortest form of `value` that reads back as it, written into `buffer`: how a number is
// written when its text was not kept.
std::string_view shortestForm(double value, char (&buffer)[32]) {
  return {buffer, size_t(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer)};
}

// Whether the number `text` is written as an integer: no fraction, no exponent.
bool isInteger(std::string_view text) {
  return text.find_first_of(".eE") == std::string_view::npos;
}

// Whether the JSON number `text` is written otherwise than writtenNumber writes its value: with
// a fraction or an exponent, otherwise than the shortest form of its nearest double; as an
// integer, only -0 (JSON writes no other integer with a sign or a leading zero that its value
// does not show). Its text must then be kept to be quoted.
bool writtenOtherwise(std::string_view text) {
  if (isInteger(text)) return text == "-0";
  char buffer[32];
  return text != shortestForm(nearestDouble(text, 0.0), buffer);
}

}  // namespace

// The parser's input, which keeps in view the text of the number the parser reads: when
// RapidJSON hands a double over, `numberText` gives the text it read it from. The parser stands
// at the number's end, or at its start where it reads from a copy of a text stream and updates
// this input only once the number is read. No character before a number is a character of
// numbers and a number ends in a digit, so the two are told apart by the character before.
class NumberTextInput {
public:
  using Ch = char;
  std::string_view numberText() const {
    const char* start = current_;
    const char* end = current_;
    if (start != begin_ && inNumber(start[-1])) {
      while (start != begin_ && inNumber(start[-1])) --start;
    } else {
      while (inNumber(*end)) ++end;
    }
    return {start, size_t(end - start)};
  }
  // The writing half of RapidJSON's stream concept, for in-place parses only: never called.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

protected:
  const char* begin_ = nullptr;
  const char* current_ = nullptr;
};

namespace {

// A text that ends with a NUL, read as RapidJSON's StringStream reads it, and as fast: the parser
// reads through a copy of it held in registers (the stream traits below).
class StringInput : public NumberTextInput {
public:
  explicit StringInput(const char* text) {
    begin_ = text;
    current_ = text;
  }
  Ch Peek() const { return *current_; }
  Ch Take() { return *current_++; }
  size_t Tell() const { return size_t(current_ - begin_); }
};

// Bytes in memory, read as NUL past their end.
class MemoryInput : public NumberTextInput {
public:
  MemoryInput(const char* bytes, size_t length) : end_(bytes + length) {
    begin_ = bytes;
    current_ = bytes;
  }
  Ch Peek() const { return RAPIDJSON_UNLIKELY(current_ == end_) ? '\0' : *current_; }
  Ch Take() { return RAPIDJSON_UNLIKELY(current_ == end_) ? '\0' : *current_++; }
  size_t Tell() const { return size_t(current_ - begin_); }
  // Skips a UTF-8 byte order mark at the start.
  void skipByteOrderMark() {
    if (end_ - current_ >= 3 && std::string_view(current_, 3) == "\xEF\xBB\xBF") current_ += 3;
  }

private:
  const char* end_;
};

}  // namespace
}  // namespace morvane

template <>
struct rapidjson::StreamTraits<morvane::StringInput> {
  enum { copyOptimization = 1 };
};

namespace morvane {
namespace {

// A file read through one buffer, as RapidJSON's FileReadStream reads it: the stream ends at the
// end of the file, where it stands on a NUL mark that taking does not pass, or at a NUL byte. A
// refill keeps the run of characters of numbers that ends the buffer, so that a number read
// across the refill is whole in view; the buffer grows for a number longer than half of it.
class FileInput : public NumberTextInput {
public:
  FileInput(std::FILE* file, std::vector<char>& buffer) : file_(file), buffer_(buffer) {
    refill();
  }
  Ch Peek() const { return *current_; }
  Ch Take() {
    const Ch c = *current_;
    if (RAPIDJSON_LIKELY(current_ < last_)) {
      ++current_;
    } else if (!eof_) {
      refill();
    }
    return c;
  }
  size_t Tell() const { return offset_ + size_t(current_ - begin_); }

private:
  void refill() {
    const char* keep = current_ == nullptr ? begin_ : last_ + 1;
    while (keep != begin_ && inNumber(keep[-1])) --keep;
    const size_t kept = current_ == nullptr ? 0 : size_t(last_ + 1 - keep);
    offset_ += size_t(keep - begin_);
    const size_t keptAt = size_t(keep - begin_);
    if (2 * kept > buffer_.size()) buffer_.resize(2 * buffer_.size());
    char* data = buffer_.data();
    if (kept != 0) std::memmove(data, data + keptAt, kept);
    const size_t room = buffer_.size() - kept;
    const size_t read = std::fread(data + kept, 1, room, file_);
    begin_ = data;
    current_ = data + kept;
    if (read < room) {
      data[kept + read] = '\0';
      last_ = data + kept + read;
      eof_ = true;
    } else {
      last_ = data + kept + read - 1;
    }
  }

  std::FILE* file_;
  std::vector<char>& buffer_;
  const char* last_ = nullptr;  // the last byte read, or the end mark
  size_t offset_ = 0;           // of begin_ in the file
  bool eof_ = false;
};

// Integers too long for RapidJSON. It refuses an integer as a parse error before any handler sees
// it once its digits, summed as a double, reach a tenth of the largest double before the last
// digit: a test of about 1.8e308 that rounding moves, so that it reads a few integers beyond a
// double's range as the largest doubles and refuses the others. This stream, put between the
// input and the parser, hands every integer of 309 digits or more (no shorter one reaches that
// range) over as the integer 0 with its sign, and keeps its text as written by its place among
// the numbers (each number of the document is one run of the characters of numbers); the parse
// reads each of them from that text (`BigIntegerParse::readLongInteger`). It follows strings,
// whose digits pass unchanged. The placeholder only replaces a valid JSON integer by another, so
// the parser accepts what it accepted but for these numbers.
constexpr size_t kLongIntegerDigits = 309;
// What the document holds for an integer beyond a double's range, with its sign.
constexpr double kBeyondDoubleHeld = 1797e305;

template <class Inner>
class LongIntegerStream {
public:
  using Ch = typename Inner::Ch;

  explicit LongIntegerStream(Inner& inner) : inner_(inner) {}

  RAPIDJSON_FORCEINLINE Ch Peek() {
    if (RAPIDJSON_UNLIKELY(at_ != pending_.size())) return pending_[at_];
    const Ch c = inner_.Peek();
    if (inString_ || RAPIDJSON_LIKELY(!startsNumber(c))) return c;
    readNumber();
    return pending_[at_];
  }
  RAPIDJSON_FORCEINLINE Ch Take() {
    if (RAPIDJSON_UNLIKELY(at_ != pending_.size())) return pending_[at_++];
    if (!inString_ && RAPIDJSON_UNLIKELY(startsNumber(inner_.Peek()))) {
      readNumber();
      return pending_[at_++];
    }
    const Ch c = inner_.Take();
    if (RAPIDJSON_UNLIKELY(escaped_)) {
      escaped_ = false;
    } else if (RAPIDJSON_UNLIKELY(c == '"' || c == '\\')) {
      if (c == '"') {
        inString_ = !inString_;
      } else {
        escaped_ = inString_;
      }
    }
    return c;
  }
  // Where the parser stands in the input, as near as error offsets need.
  size_t Tell() const { return inner_.Tell(); }
  // The writing half of RapidJSON's stream concept, for in-place parses only: never called.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  // (place among the numbers, text) of each integer handed over as the placeholder, in order.
  const std::vector<std::pair<uint64_t, std::string>>& replaced() const { return replaced_; }

private:
  static bool startsNumber(Ch c) { return c == '-' || (c >= '0' && c <= '9'); }

  // Takes the whole run of the number that starts here into `pending_`, or the placeholder.
  void readNumber() {
    pending_.clear();
    at_ = 0;
    while (inNumber(inner_.Peek())) pending_ += inner_.Take();
    const bool minus = pending_[0] == '-';
    const std::string_view digits = std::string_view(pending_).substr(minus ? 1 : 0);
    const bool integer = !digits.empty() && digits[0] != '0' &&
                         digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (integer && digits.size() >= kLongIntegerDigits) {
      replaced_.emplace_back(numbers_, pending_);
      pending_ = minus ? "-0" : "0";
    }
    ++numbers_;
  }

  Inner& inner_;
  std::string pending_;  // the current number's characters not yet taken
  size_t at_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  uint64_t numbers_ = 0;
  std::vector<std::pair<uint64_t, std::string>> replaced_;
};

}  // namespace

// The parses of a document. Every number is read as the nearest double: a double that RapidJSON
// hands over is read again from its text (`nearestDouble`); integers that 64 bits hold it reads
// exactly. The parses also keep the texts of the integers beyond 64 bits (`BigIntegers`). Such an
// integer is the one number written without fraction or exponent that RapidJSON makes a double,
// and only a double of magnitude 2^63 or more can be one. A plain parse notes whether the document
// holds such a double, or failed on a number too large for a double; nearly none does, and then
// the record stays empty. Otherwise the input is parsed again through a LongIntegerStream with
// every number handed over as its text (kParseNumbersAsStringsFlag), each text converted by a
// parse of its own, so the document holds exactly the values of a plain parse (where it had any);
// the text of each integer beyond 64 bits is noted by its place among the numbers, which a walk in
// document order then turns into the value that holds it (values move while a document is built).
//
// Either parse also follows where it stands (`Place`) for the numbers at the record's quoted
// place, and notes the text of each of them that its value shows otherwise by its place among
// those numbers; a walk of that place alone in the document then finds their values. A number
// anywhere else costs what it costs without a record: no text, no count.
class BigIntegerParse {
public:
  BigIntegerParse(rapidjson::Document& document, BigIntegers& bigIntegers)
      : document_(document), bigIntegers_(bigIntegers) {}

  // The plain parse; false on a parse error.
  template <class Input>
  bool parse(Input& input) {
    bigIntegers_.texts_.clear();
    start();
    input_ = &input;
    const bool parsed = populate<rapidjson::kParseIterativeFlag>(input);
    input_ = nullptr;
    // The parse that keeps texts, when one follows, finds them all again.
    if (parsed && !quoted_.empty() && !mayHoldBigIntegers()) locateQuoted();
    return parsed;
  }
  // Whether the plain parse failed on a number too large for a double, which may be an integer
  // too long for RapidJSON.
  bool metTooBig() const { return metTooBig_; }
  // Whether the plain parse met a double that may be an integer beyond 64 bits, or failed on a
  // number too large for a double, which may be such an integer too.
  bool mayHoldBigIntegers() const { return metTooBig_ || metBigDouble_; }
  // The parse that keeps their texts, and reads integers too long for a double.
  template <class Stream>
  bool parseKeepingTexts(Stream& stream) {
    bigIntegers_.texts_.clear();
    start();
    found_.clear();
    numbers_ = 0;
    LongIntegerStream<Stream> numbers(stream);
    longIntegers_ = &numbers.replaced();
    nextLongInteger_ = 0;
    constexpr unsigned flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const bool parsed = populate<flags>(numbers);
    longIntegers_ = nullptr;
    if (!parsed) return false;
    if (!found_.empty()) locate();
    if (!quoted_.empty()) locateQuoted();
    return true;
  }

  // The events of a parse, passed on to the document; the plain parse's numbers at the quoted
  // place noted.
  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) {
    if (RAPIDJSON_UNLIKELY(place_.here())) noteQuoted(input_->numberText());
    return document_.Int(i);
  }
  bool Uint(unsigned u) {
    if (RAPIDJSON_UNLIKELY(place_.here())) noteQuoted(input_->numberText());
    return document_.Uint(u);
  }
  bool Int64(int64_t i) {
    if (RAPIDJSON_UNLIKELY(place_.here())) noteQuoted(input_->numberText());
    return document_.Int64(i);
  }
  bool Uint64(uint64_t u) {
    if (RAPIDJSON_UNLIKELY(place_.here())) noteQuoted(input_->numberText());
    return document_.Uint64(u);
  }
  bool Double(double d) {
    const std::string_view text = input_->numberText();
    const double nearest = nearestDouble(text, d);
    if (!std::isfinite(nearest)) {
      // An integer that far is read by the parse that keeps texts; any other number is refused.
      if (isInteger(text)) metTooBig_ = true;
      return false;
    }
    if (std::fabs(nearest) >= 0x1p63) metBigDouble_ = true;
    if (RAPIDJSON_UNLIKELY(place_.here())) noteQuoted(text);
    return document_.Double(nearest);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.String(text, length, copy);
  }
  bool StartObject() {
    place_.open(false);
    return document_.StartObject();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    place_.key(std::string_view(text, length));
    return document_.Key(text, length, copy);
  }
  bool EndObject(rapidjson::SizeType members) {
    place_.close();
    return document_.EndObject(members);
  }
  bool StartArray() {
    place_.open(true);
    return document_.StartArray();
  }
  bool EndArray(rapidjson::SizeType elements) {
    place_.close();
    return document_.EndArray(elements);
  }
  // A number as its text, which the parser ends with a NUL; a placeholder stands for the text
  // the stream kept.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const bool quoted = place_.here();
    if (longIntegers_ != nullptr && nextLongInteger_ < longIntegers_->size() &&
        (*longIntegers_)[nextLongInteger_].first == numbers_) {
      const std::string& written = (*longIntegers_)[nextLongInteger_++].second;
      if (RAPIDJSON_UNLIKELY(quoted)) noteQuoted(written);
      const bool converted = readLongInteger(written);
      ++numbers_;
      return converted;
    }
    if (RAPIDJSON_UNLIKELY(quoted)) noteQuoted(std::string_view(text, length));
    Number number(*this, std::string_view(text, length));
    rapidjson::StringStream stream(text);
    rapidjson::Reader reader;
    const bool converted = !reader.Parse<rapidjson::kParseNoFlags>(stream, number).IsError();
    ++numbers_;
    return converted;
  }

private:
  using Kind = BigIntegers::Kind;

  // An integer the stream took for its length, its text kept: the nearest double, beyond a
  // double's range where that is infinite, and then held as the placeholder.
  bool readLongInteger(const std::string& written) {
    const double nearest = nearestDouble(written, HUGE_VAL);
    const bool beyond = !std::isfinite(nearest);
    found_.push_back({numbers_, written, beyond ? Kind::BeyondDouble : Kind::Integer});
    return document_.Double(beyond ? std::copysign(kBeyondDoubleHeld, nearest) : nearest);
  }
  // Where a parse stands against the record's quoted place: the containers open, how many of
  // them from the top are objects whose current member is named as the path goes on, and whether
  // the array at the place is open. The place is reached when every name of the path is matched:
  // a number there, or one directly in an array there, is quoted. A few comparisons of integers
  // per container and per member name; a name is compared only where the path can go on.
  class Place {
  public:
    explicit Place(const BigIntegers& record)
        : path_(record.quoted_.path), depth_(record.quoting_ ? 0 : kNowhere) {}
    void restart() {
      if (depth_ != kNowhere) depth_ = 0;
      matched_ = 0;
      inArray_ = false;
    }
    bool here() const {
      return depth_ == path_.size() + (inArray_ ? 1 : 0) && matched_ == path_.size();
    }
    void open(bool array) {
      if (depth_ == kNowhere) return;
      if (array && here()) inArray_ = true;
      ++depth_;
    }
    void key(std::string_view name) {
      // The names of the object open at `depth_` go on the path when those above did.
      if (depth_ > path_.size() || matched_ + 1 < depth_) return;
      matched_ = name == path_[depth_ - 1] ? depth_ : depth_ - 1;
    }
    void close() {
      if (depth_ == kNowhere) return;
      --depth_;
      if (matched_ > depth_) matched_ = depth_;
      if (depth_ == path_.size()) inArray_ = false;
    }

  private:
    // No place: no container is counted, and no number is ever there.
    static constexpr size_t kNowhere = SIZE_MAX / 2;
    std::span<const std::string_view> path_;
    size_t depth_;
    size_t matched_ = 0;
    bool inArray_ = false;
  };

  void start() {
    place_.restart();
    quoted_.clear();
    quotedNumbers_ = 0;
  }
  // Notes the text of a number at the quoted place when its value would show otherwise.
  void noteQuoted(std::string_view text) {
    if (writtenOtherwise(text)) quoted_.push_back({quotedNumbers_, std::string(text)});
    ++quotedNumbers_;
  }

  template <unsigned flags, class Stream>
  bool populate(Stream& stream) {
    bool parsed = false;
    auto generate = [&](rapidjson::Document&) {
      rapidjson::Reader reader;
      const rapidjson::ParseResult result = reader.Parse<flags>(stream, *this);
      if (result.Code() == rapidjson::kParseErrorNumberTooBig) metTooBig_ = true;
      parsed = !result.IsError();
      return parsed;
    };
    document_.Populate(generate);
    return parsed;
  }

  // The value of one number's text, as the plain parse gives it.
  class Number : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Number> {
  public:
    Number(BigIntegerParse& parse, std::string_view text) : parse_(parse), text_(text) {}
    bool Int(int i) { return parse_.document_.Int(i); }
    bool Uint(unsigned u) { return parse_.document_.Uint(u); }
    bool Int64(int64_t i) { return parse_.document_.Int64(i); }
    bool Uint64(uint64_t u) { return parse_.document_.Uint64(u); }
    bool Double(double d) {
      const double nearest = nearestDouble(text_, d);
      // Refused as in the plain parse; integers that far come as placeholders and never here.
      if (!std::isfinite(nearest)) return false;
      if (isInteger(text_)) {
        parse_.found_.push_back({parse_.numbers_, std::string(text_), Kind::Integer});
      }
      return parse_.document_.Double(nearest);
    }
    bool Default() { return false; }

  private:
    BigIntegerParse& parse_;
    std::string_view text_;
  };

  // Pairs each noted text with its value: the values in document order, with an explicit stack
  // (a document may nest deeper than the thread's stack allows), counting the numbers met.
  void locate() {
    std::vector<const rapidjson::Value*> pending{&document_};
    uint64_t number = 0;
    size_t next = 0;
    while (!pending.empty() && next < found_.size()) {
      const rapidjson::Value* value = pending.back();
      pending.pop_back();
      if (value->IsNumber()) {
        if (number == found_[next].place) {
          bigIntegers_.texts_.emplace(
              value, BigIntegers::Written{std::move(found_[next].text), found_[next].kind});
          ++next;
        }
        ++number;
      } else if (value->IsArray()) {
        for (auto it = value->End(); it != value->Begin();) pending.push_back(--it);
      } else if (value->IsObject()) {
        for (auto it = value->MemberEnd(); it != value->MemberBegin();) {
          --it;
          pending.push_back(&it->value);
        }
      }
    }
  }

  // Pairs each noted text at the quoted place with its value: the numbers there, in document
  // order, as the parse met them. The path is a handful of names: the walk follows it by
  // recursion as deep as it is long, over the members that it names only.
  void locateQuoted() {
    size_t number = 0;
    size_t next = 0;
    const std::span<const std::string_view> path = bigIntegers_.quoted_.path;
    auto quote = [&](const rapidjson::Value& value) {
      if (!value.IsNumber()) return;
      if (next < quoted_.size() && quoted_[next].place == number) {
        bigIntegers_.texts_.emplace(
            &value, BigIntegers::Written{std::move(quoted_[next].text), Kind::Quoted});
        ++next;
      }
      ++number;
    };
    auto walk = [&](auto& self, const rapidjson::Value& value, size_t depth) -> void {
      if (depth == path.size()) {
        if (!value.IsArray()) return quote(value);
        for (const rapidjson::Value& element : value.GetArray()) quote(element);
        return;
      }
      if (!value.IsObject()) return;
      for (const auto& member : value.GetObject()) {
        const std::string_view name(member.name.GetString(), member.name.GetStringLength());
        if (name == path[depth]) self(self, member.value, depth + 1);
      }
    };
    walk(walk, document_, 0);
  }

  rapidjson::Document& document_;
  BigIntegers& bigIntegers_;
  const NumberTextInput* input_ = nullptr;  // during the plain parse
  bool metTooBig_ = false;
  bool metBigDouble_ = false;
  uint64_t numbers_ = 0;  // during the parse that keeps texts
  Place place_{bigIntegers_};
  // The texts noted at the quoted place, each by its place among the numbers there.
  struct Quoted {
    size_t place;
    std::string text;
  };
  std::vector<Quoted> quoted_;
  size_t quotedNumbers_ = 0;
  // Each integer beyond 64 bits, in document order.
  struct Found {
    uint64_t place;  // among the numbers
    std::string text;
    Kind kind;
  };
  std::vector<Found> found_;
  // The integers of the parse that keeps texts handed over as a placeholder, and the next one.
  const std::vector<std::pair<uint64_t, std::string>>* longIntegers_ = nullptr;
  size_t nextLongInteger_ = 0;
};

namespace {

// Parses the input that `withInput` runs a parse over a fresh input of (true when that parse and
// the input's own checks pass): once or, for the texts of integers beyond 64 bits, twice. Input
// that cannot be read twice is parsed with the texts at once.
template <class WithInput>
bool parseInput(rapidjson::Document& document, BigIntegers* bigIntegers, bool readTwice,
                WithInput&& withInput) {
  BigIntegers unwanted;
  BigIntegerParse parse(document, bigIntegers != nullptr ? *bigIntegers : unwanted);
  auto keepingTexts = [&](auto& input) { return parse.parseKeepingTexts(input); };
  if (!readTwice) return withInput(keepingTexts);
  const bool parsed = withInput([&](auto& input) { return parse.parse(input); });
  // A failed parse may have failed on an integer too long for a double only; without texts
  // wanted, only that calls for the second parse.
  if (bigIntegers == nullptr ? !parse.metTooBig() : !parse.mayHoldBigIntegers()) return parsed;
  return withInput(keepingTexts);
}

}  // namespace

bool parseJson(rapidjson::Document& document, const std::string& text, BigIntegers* bigIntegers) {
  return parseInput(document, bigIntegers, true, [&](auto&& parse) {
    // The parser takes a NUL for the end of the text, as at a string's end, so it must be the
    // real end: one before it would hide whatever follows it. No byte order mark is skipped.
    StringInput input(text.c_str());
    return parse(input) && input.Tell() == text.size();
  });
}

bool parseJsonBytes(rapidjson::Document& document, const char* bytes, size_t length,
                    BigIntegers* bigIntegers) {
  return parseInput(document, bigIntegers, true, [&](auto&& parse) {
    MemoryInput input(bytes, length);
    input.skipByteOrderMark();
    return parse(input);
  });
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when there is
// none; then `bad` is the length of the maximal piece to replace (1 to 3): the lead byte and the
// continuation bytes that were still possible after it, so that one replacement stands for one
// broken character, as Unicode recommends.
size_t sequenceLength(std::string_view text, size_t& bad) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  size_t continuations;
  unsigned char low = 0x80;  // the range of the second byte; later ones are 0x80..0xBF
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  size_t i = 1;
  for (; i <= continuations && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) break;
  }
  if (i == continuations + 1) return i;
  bad = i;
  return 0;
}

// The position of the first ill-formed piece, or npos.
size_t firstIllFormed(std::string_view text) {
  size_t bad = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = sequenceLength(text.substr(at), bad);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string replaceIllFormed(std::string_view text, size_t from) {
  std::string valid(text.substr(0, from));
  size_t bad = 0;
  for (size_t at = from; at < text.size();) {
    const size_t length = sequenceLength(text.substr(at), bad);
    if (length == 0) {
      valid += kReplacement;
      at += bad;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

}  // namespace

std::string JsonStringOutput::take() {
  text_.resize(used_);
  // The line may wait in an output queue, which counts its bytes: it keeps no more room than
  // half as much again (and a little), where a solution of a small model was given room for a few
  // hundred. A large message is given about its size, and is not copied again here.
  if (text_.capacity() > used_ + used_ / 2 + 64) text_.shrink_to_fit();
  used_ = 0;
  return std::move(text_);
}

void JsonStringOutput::grow(size_t count) {
  text_.resize(std::max(2 * text_.size(), used_ + count));
}

bool JsonLineWriter::String(const Ch* text, rapidjson::SizeType length, bool copy) {
  const std::string_view view(text, length);
  const size_t from = firstIllFormed(view);
  if (from == std::string_view::npos) return Writer::String(text, length, copy);
  const std::string valid = replaceIllFormed(view, from);
  return Writer::String(valid.data(), rapidjson::SizeType(valid.size()), true);
}

bool JsonLineWriter::DoubleOrNull(double value) {
  return std::isfinite(value) ? Double(value) : Null();
}

std::string writtenNumber(const rapidjson::Value& value, const BigIntegers* bigIntegers) {
  if (bigIntegers != nullptr) {
    if (const std::string* text = bigIntegers->findWritten(value)) return *text;
  }
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsUint64()) return std::to_string(value.GetUint64());
  char buffer[32];
  return std::string(shortestForm(value.GetDouble(), buffer));
}

std::string validUtf8(std::string_view text) {
  const size_t from = firstIllFormed(text);
  return from == std::string_view::npos ? std::string(text) : replaceIllFormed(text, from);
}

std::string writeJson(const rapidjson::Value& value) {
  JsonLineWriter writer(256);
  value.Accept(writer);
  return writer.take();
}

JsonFile::~JsonFile() {
  // The values live in the allocator's chunks, and its first chunk in the region.
  document_.reset();
  allocator_.reset();
  if (region_ != nullptr) munmap(region_, regionBytes_);
}

JsonFileStatus JsonFile::read(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return JsonFileStatus::CannotOpen;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  struct stat status {};
  const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  if (regular && uint64_t(status.st_size) >= kRegionMinTextBytes) {
    // Address space only: pages are backed as the parser first writes them. Should the DOM
    // outgrow the region, the allocator goes on in chunks of its own.
    const size_t bytes = kRegionBytesPerTextByte * size_t(status.st_size);
    void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region != MAP_FAILED) {
      region_ = region;
      regionBytes_ = bytes;
      // Advice only: where huge pages are not offered the region serves all the same.
      madvise(region_, regionBytes_, MADV_HUGEPAGE);
      allocator_ = std::make_unique<rapidjson::MemoryPoolAllocator<>>(region_, regionBytes_);
    }
  }
  document_ = std::make_unique<rapidjson::Document>(allocator_.get());
  // A stream over one small buffer: no copy of the whole text is held beside the DOM. It ends at
  // the end of the file or at a NUL byte, as a string stream does, and skips no byte order mark;
  // a pipe is read on to its end. A regular file is read again from its start for the texts of
  // integers beyond 64 bits, a pipe is read once.
  std::vector<char> buffer(kReadBufferBytes);
  bool again = false;
  const bool parsed = parseInput(*document_, &bigIntegers_, regular, [&](auto&& parse) {
    if (again && std::fseek(file, 0, SEEK_SET) != 0) return false;
    again = true;
    FileInput stream(file, buffer);
    // A read error (a folder, a failing device) ends the stream early: the text is not the
    // file's.
    if (!parse(stream) || std::ferror(file)) return false;
    // The parser stops at a NUL byte as at the end of the file, and a JSON text holds no NUL: one
    // after the value would hide what follows it. At the end of the file the stream stands on its
    // end mark and taking a byte moves it no further; at a NUL byte it moves on.
    const size_t end = stream.Tell();
    stream.Take();
    return stream.Tell() == end;
  });
  return parsed ? JsonFileStatus::Ok : JsonFileStatus::InvalidJson;
}

}  // namespace morvane
