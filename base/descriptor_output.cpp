/*
 * Text goes through the stream into an 8192-byte buffer, which writeBuffered empties with
 * writeWhole on overflow, flush or destruction; a block longer than the room left empties the
 * buffer first. Once any write fails, failed_ stays set and every later write reports failure.
 */
#include "base/descriptor_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane {

bool writeWhole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written >= 0) {
      data += written;
      size -= std::size_t(written);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // A full pipe under O_NONBLOCK: its reader is slow, not gone. Wait for room, then write on;
    // a reader that goes away meanwhile wakes the wait, and the next write says so.
    pollfd writable{fd, POLLOUT, 0};
    while (::poll(&writable, 1, -1) < 0) {
      if (errno != EINTR) return false;
    }
  }
  return true;
}

DescriptorOutputBuffer::DescriptorOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_, buffer_ + kBufferBytes);
}

DescriptorOutputBuffer::~DescriptorOutputBuffer() { writeBuffered(); }

bool DescriptorOutputBuffer::writeBuffered() {
  const std::size_t size = std::size_t(pptr() - pbase());
  // The buffer is reset before the failure check, so a failed buffer drops its text and the next
  // puts still have room.
  setp(buffer_, buffer_ + kBufferBytes);
  if (failed_) return false;
  if (!writeWhole(fd_, buffer_, size)) failed_ = true;
  return !failed_;
}

DescriptorOutputBuffer::int_type DescriptorOutputBuffer::overflow(int_type c) {
  if (!writeBuffered()) return traits_type::eof();
  // An EOF argument only asks for a flush: not_eof tells the stream it succeeded.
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
  // A block of 8192 bytes or more would not fit even the empty buffer: it goes straight to the
  // descriptor.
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
