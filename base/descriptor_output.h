#pragma once
// An output buffer over a file descriptor: the program puts it under std::cout, so that the text
// log and the server's lines reach standard output without stdio. A parent may leave that
// descriptor non-blocking (some process supervisors and language runtimes do); a write that
// would then block (EAGAIN, EWOULDBLOCK) waits until the descriptor is writable and goes on,
// as a blocking write would. stdio cannot do that: it takes EAGAIN for a failure and drops what
// it had buffered, cutting a line while its reader is still there.
//
// A write may still wait in the kernel for as long as its reader is away (a blocking pipe, a
// stopped terminal): a thread that must not wait so hands its output to a writer thread of its
// own (base/output_queue.h), as the text log and the server do.
//
// Only a write that fails otherwise is lost output: a reader that has gone (EPIPE, once SIGPIPE
// is ignored), a closed descriptor, a full disk. The buffer then fails for good: every later
// write and flush fails, nothing more is written, and the stream above it shows the failure. An
// interrupted call (EINTR) is made again.
//
// Text waits in the buffer until it is full or the stream is flushed. One thread at a time
// writes through it: it takes no lock.
#include <cstddef>
#include <streambuf>

namespace morvane {

// Writes `size` bytes of `data` to `fd` whole, waiting while it would block. False on any other
// failure; some of the bytes may have been written by then.
bool writeWhole(int fd, const char* data, std::size_t size);

class DescriptorOutputBuffer : public std::streambuf {
public:
  // Does not take the descriptor over: it stays open when the buffer goes.
  explicit DescriptorOutputBuffer(int fd);
  // Writes what is still buffered.
  ~DescriptorOutputBuffer() override;
  DescriptorOutputBuffer(const DescriptorOutputBuffer&) = delete;
  DescriptorOutputBuffer& operator=(const DescriptorOutputBuffer&) = delete;

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

private:
  // Writes the buffered text; false once the descriptor has failed.
  bool writeBuffered();

  static constexpr std::size_t kBufferBytes = 8192;
  int fd_;
  bool failed_ = false;
  char buffer_[kBufferBytes];
};

}  // namespace morvane
