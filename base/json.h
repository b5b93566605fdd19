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
#include <memory>
#include <string>
#include <string_view>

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

// Parses a whole JSON text into `document` with the iterative parser, which accepts exactly what
// the recursive one does but cannot exhaust the thread's stack on a deeply nested document. A
// JSON text holds no NUL byte: one anywhere, after the value too, is a parse error. A leading byte
// order mark is not skipped. False on a parse error; only running out of memory throws.
[[nodiscard]] bool parseJson(rapidjson::Document& document, const std::string& text);

// Writes `value` as one compact JSON text: no whitespace, members in their order, the standard
// escapes, doubles in their shortest exact form (3 as 3.0). Every string and member name comes
// out as valid UTF-8 whatever bytes it holds: each maximal piece of a byte sequence that is not
// well-formed UTF-8 (a stray continuation byte, a truncated or overlong sequence, a surrogate, a
// code point above U+10FFFF) is written as U+FFFD. Texts from a client or a document are not
// validated on reading, and RapidJSON's writer passes bytes through, so without this a name or
// message echoed back would make a line that no strict JSON reader accepts.
std::string writeJson(const rapidjson::Value& value);

// `text` with every ill-formed piece replaced as writeJson replaces it; `text` itself when it is
// valid UTF-8.
std::string validUtf8(std::string_view text);

enum class JsonFileStatus { Ok, CannotOpen, InvalidJson };

// A JSON document read from a file, with the memory its values live in. The parser reads the file
// through one small buffer (no copy of the whole text is held beside the DOM), and the values of a
// large document come from one reserved region that the system may back with huge pages:
// otherwise building the DOM of a large model (about three times the size of its text) costs more
// in first touches of fresh pages than in parsing. Without a size (a pipe) or without the region,
// the values come from the document's own allocator; the document is the same either way.
class JsonFile {
public:
  JsonFile() = default;
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;
  ~JsonFile();

  // Reads and parses the file at `path` as parseJson parses a text (a NUL byte is invalid
  // anywhere). A file that opens but cannot be read to its end (a folder, an input error) is
  // InvalidJson. Called once.
  [[nodiscard]] JsonFileStatus read(const std::string& path);
  // Valid after a read that returned Ok.
  const rapidjson::Document& document() const { return *document_; }

private:
  void* region_ = nullptr;
  size_t regionBytes_ = 0;
  std::unique_ptr<rapidjson::MemoryPoolAllocator<>> allocator_;
  std::unique_ptr<rapidjson::Document> document_;
};

}  // namespace morvane
