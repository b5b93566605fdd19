#include "base/json.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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
  // A string stream reads up to the terminating NUL, as a stream wrapper over a file reads up to
  // the end or a NUL byte, and skips no byte order mark (a memory stream would).
  rapidjson::StringStream stream(text.c_str());
  document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
  return !document.HasParseError();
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
  return JsonFileStatus::Ok;
}

}  // namespace morvane
