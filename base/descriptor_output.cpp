#include "base/descriptor_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/output_wait.h"

namespace morvane {

namespace {

// Waits until `fd` takes more output, or has failed (the write that follows says so). A thread
// with a waiter wakes every period to call it; one without waits as long as it takes. False when
// the wait itself fails.
bool waitForRoom(int fd, OutputWait* waiter) {
  pollfd writable{fd, POLLOUT, 0};
  OutputWaitReport report(waiter);
  for (int timeout = 0;; timeout = report.hasWaiter() ? int(kOutputWaitPeriod.count()) : -1) {
    const int ready = ::poll(&writable, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) report.waiting();
  }
}

}  // namespace

bool writeWhole(int fd, const char* data, std::size_t size) {
  // A thread with a waiter never blocks in a write: it writes only once the descriptor has room,
  // at most PIPE_BUF bytes at a time, which a pipe with room takes at once (a blocking write of
  // more would wait, in the kernel, for a reader that may be away for good).
  OutputWait* const waiter = currentOutputWait();
  while (size > 0) {
    if (waiter != nullptr && !waitForRoom(fd, waiter)) return false;
    const std::size_t chunk = waiter != nullptr ? std::min<std::size_t>(size, PIPE_BUF) : size;
    const ssize_t written = ::write(fd, data, chunk);
    if (written >= 0) {
      data += written;
      size -= std::size_t(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // A full pipe under O_NONBLOCK: its reader is slow, not gone. Wait for room, then write on;
    // a reader that goes away meanwhile wakes the wait, and the next write says so.
    if (!waitForRoom(fd, waiter)) return false;
  }
  return true;
}

DescriptorOutputBuffer::DescriptorOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_, buffer_ + kBufferBytes);
}

DescriptorOutputBuffer::~DescriptorOutputBuffer() { writeBuffered(); }

bool DescriptorOutputBuffer::writeBuffered() {
  const std::size_t size = std::size_t(pptr() - pbase());
  setp(buffer_, buffer_ + kBufferBytes);
  if (failed_) return false;
  if (!writeWhole(fd_, buffer_, size)) failed_ = true;
  return !failed_;
}

DescriptorOutputBuffer::int_type DescriptorOutputBuffer::overflow(int_type c) {
  if (!writeBuffered()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutputBuffer::xsputn(const char* data, std::streamsize size) {
  if (failed_) return 0;
  const std::size_t bytes = std::size_t(size);
  if (bytes <= std::size_t(epptr() - pptr())) {
    std::memcpy(pptr(), data, bytes);
    pbump(int(bytes));
    return size;
  }
  if (!writeBuffered()) return 0;
  if (bytes >= kBufferBytes) {
    if (!writeWhole(fd_, data, bytes)) {
      failed_ = true;
      return 0;
    }
    return size;
  }
  std::memcpy(pptr(), data, bytes);
  pbump(int(bytes));
  return size;
}

int DescriptorOutputBuffer::sync() { return writeBuffered() ? 0 : -1; }

}  // namespace morvane
