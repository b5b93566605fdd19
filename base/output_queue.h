#pragma once
// The one writer of an output stream and the bounded queue in front of it. A thread that reports
// (the master, with its text log or its server lines) hands whole texts to the queue and goes
// on; a writer thread alone writes them, in order. The reporting thread therefore never waits in
// the kernel on its reader, whatever the descriptor: a pipe nobody reads, a terminal stopped with
// Ctrl-S, a socket, a file on a slow file system. Waiting in a write, the kernel gives no way to
// wake the thread for its own work, and a terminal may report room (poll) and still take less
// than a line.
//
// The bound: at most `maxBytes` of texts not yet written (queued, or in the writer's hands until
// its flush), a longer text alone. A text that does not fit makes its caller wait for the writer;
// while it waits it calls its thread's waiter (base/output_wait.h) at once and at least every
// `kOutputWaitPeriod`, without holding the queue's lock: the master still stops its workers at
// the time limit or at a Ctrl-C. `stopWaiting` lifts the bound for good (a client's "stop" in
// the server, which must reach the master while its client reads nothing).
//
// Lifecycle: texts pushed before `start` wait, without bound, for the writer. Woken by a text, the
// writer lets more gather for up to `kGatherPeriod` (or until `kGatherBytes` wait, or `finish`),
// then takes every queued text at once, hands each to the sink's `write`, then calls its `flush`:
// a text shows at most that much later. The first call that fails ends the writer, and what is
// queued or pushed from then on is dropped (nothing would write it). `finish` (the destructor
// too) lets the writer write what is queued and joins it; texts pushed after it are dropped. The
// writer thread blocks SIGINT: an interrupt reaches the process through its other threads, and
// never lands in one of its writes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace morvane {

// The bytes a queue holds before its callers wait: about a megabyte, a few seconds of a flood of
// log lines for a reader that keeps up, and no more memory than that for one that does not.
inline constexpr std::size_t kOutputQueueBytes = std::size_t(1) << 20;

class OutputQueue {
public:
  // How long, and up to how many bytes, texts gather before the writer takes them.
  static constexpr std::chrono::milliseconds kGatherPeriod{2};
  static constexpr std::size_t kGatherBytes = 16384;

  struct Sink {
    // Writes one text; false when the output has failed.
    std::function<bool(const std::string& text)> write;
    // Called after the writes of every batch; false when the output has failed.
    std::function<bool()> flush;
  };

  explicit OutputQueue(std::size_t maxBytes = kOutputQueueBytes) : maxBytes_(maxBytes) {}
  ~OutputQueue() { finish(); }
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Starts the writer; the sink lives as long as the writer.
  void start(Sink sink);
  // Queues `text`, first waiting for room while the writer runs and the queue is full.
  void push(std::string text);
  // From now on texts are queued without waiting (any thread).
  void stopWaiting();
  // Waits until every text pushed so far has been written and flushed, or the writer has ended;
  // returns at once before `start`.
  void waitUntilWritten();
  // Writes what is queued and ends the writer; nothing is written after it.
  void finish();
  // Whether texts pile up (any thread): the writer is not running (nothing queued leaves), or
  // the bound is lifted and the queue holds more than it.
  bool pilesUp();
  // Whether a caller waits for room now (any thread).
  bool callerWaitsForRoom();

private:
  enum class WriterState { NotStarted, Running, Ended };

  void run();
  // Whether a text of `bytes` waits for room now (under `mutex_`).
  bool mustWait(std::size_t bytes) const;

  const std::size_t maxBytes_;
  Sink sink_;
  std::mutex mutex_;
  // All under `mutex_`. `ready_` wakes the writer (texts queued, or `finishing_`); `room_` wakes a
  // caller waiting for room or for the writes (a batch written, the writer ended, the bound
  // lifted).
  std::deque<std::string> queue_;
  std::size_t unwrittenBytes_ = 0;
  WriterState state_ = WriterState::NotStarted;
  bool finishing_ = false;
  bool unbounded_ = false;
  uint32_t callersWaiting_ = 0;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::thread writer_;
};

}  // namespace morvane
