#include "base/json.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

bool parseJson(rapidjson::Document& document, const std::string& text) {
  // A string stream reads up to the first NUL, as a stream wrapper over a file does, and skips no
  // byte order mark (a memory stream would). The parser takes that NUL for the end of the text,
  // so it must be the real end: one after the value would hide whatever follows it.
  rapidjson::StringStream stream(text.c_str());
  document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
  return !document.HasParseError() && stream.Tell() == text.size();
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

// RapidJSON's writer with every string and member name made valid UTF-8 on its way out. Its
// handler calls are not virtual: Value::Accept calls these through the template parameter.
class Utf8Writer : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
  using Writer::Writer;

  bool String(const Ch* text, rapidjson::SizeType length, bool copy = false) {
    const std::string_view view(text, length);
    const size_t from = firstIllFormed(view);
    if (from == std::string_view::npos) return Writer::String(text, length, copy);
    const std::string valid = replaceIllFormed(view, from);
    return Writer::String(valid.data(), rapidjson::SizeType(valid.size()), true);
  }
  bool Key(const Ch* text, rapidjson::SizeType length, bool copy = false) {
    return String(text, length, copy);
  }
};

}  // namespace

std::string validUtf8(std::string_view text) {
  const size_t from = firstIllFormed(text);
  return from == std::string_view::npos ? std::string(text) : replaceIllFormed(text, from);
}

std::string writeJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  Utf8Writer writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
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
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      uint64_t(status.st_size) >= kRegionMinTextBytes) {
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
  // a pipe is read on to its end.
  std::unique_ptr<char[]> buffer(new char[kReadBufferBytes]);
  rapidjson::FileReadStream stream(file, buffer.get(), kReadBufferBytes);
  document_->ParseStream<rapidjson::kParseIterativeFlag>(stream);
  // A read error (a folder, a failing device) ends the stream early: the text is not the file's.
  if (document_->HasParseError() || std::ferror(file)) return JsonFileStatus::InvalidJson;
  // The parser stops at a NUL byte as at the end of the file, and a JSON text holds no NUL: one
  // after the value would hide what follows it. At the end of the file the stream stands on its
  // end mark and taking a byte moves it no further; at a NUL byte it moves on.
  const size_t end = stream.Tell();
  stream.Take();
  if (stream.Tell() != end) return JsonFileStatus::InvalidJson;
  return JsonFileStatus::Ok;
}

}  // namespace morvane
