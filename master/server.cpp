#include "master/server.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "base/escaped_text.h"
#include "base/json_members.h"
#include "base/mrv_exception.h"
#include "base/output_wait.h"
#include "master/ctrl_c.h"
#include "master/master.h"
#include "master/server_reporter.h"
#include "model/model.h"
#include "model/reader/solution_reader.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"

namespace morvane::master {

namespace {

std::string_view msgOf(const rapidjson::Value& message) {
  const rapidjson::Value& msg = message["msg"];
  return {msg.GetString(), msg.GetStringLength()};
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// A client's text as a server line quotes it: as written, a NUL apart (base/escaped_text.h).
std::string clientText(std::string_view text) {
  return quotedText(text, QuotedTextForm::AsWritten);
}

struct FreeLine {
  void operator()(char* line) const { std::free(line); }
};

// What a message read from `line` holds until the master is done with it: the line (a stand-in
// for the parsed message), the message itself, and a solution's values.
size_t clientMessageBytes(const ToMasterMessage& message, size_t lineBytes,
                          const model::VariableIdLookup& lookup) {
  size_t bytes = lineBytes + sizeof(ToMasterMessage) + 128;
  if (std::holds_alternative<ToMasterSolutionFound>(message)) {
    bytes += 4 * lookup.intVars.size() + 8 * lookup.intervalVars.size();
  }
  return bytes;
}

// A client's "stop" reason as the master quotes it: its first `Reader::kReasonQuoteBytes` bytes,
// cut before a UTF-8 sequence rather than inside it, then "...". The warning is one line to the
// client, written and read whole: a reason of megabytes held the stop's answer back for seconds.
std::string quotedReason(std::string_view reason) {
  if (reason.size() <= Reader::kReasonQuoteBytes) return std::string(reason);
  size_t cut = Reader::kReasonQuoteBytes;
  while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
  return std::string(reason.substr(0, cut)) + "...";
}

// Whether `input` holds no byte read ahead, so that its next read takes more from the file
// (and may wait for the client). glibc's stream keeps what it read ahead between these two
// pointers.
bool nothingReadAhead(std::FILE* input) { return input->_IO_read_ptr >= input->_IO_read_end; }

// Whether the reading thread has ended (`Reader::threadEnd`).
bool ready(const std::shared_future<void>& end) {
  return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Whether a read of `input` that failed only found nothing to take yet (a descriptor left
// non-blocking) or was cut short by a signal: the stream's error is cleared and the read may be
// tried again.
bool readMayGoOn(std::FILE* input, int error) {
  if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) return false;
  clearerr_unlocked(input);
  return true;
}

// Waits until `input` has something to read, its end, or an error (the read tells which). A
// stream with no file beneath it has nothing to wait for.
void waitForInput(std::FILE* input) {
  const int fd = ::fileno(input);
  if (fd < 0) return;
  pollfd watched{fd, POLLIN, 0};
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
}

// The signal that cuts short the reading thread's read of the input once the solve has ended
// (`Reader::endInput`). Its action does nothing and restarts nothing: a read that waits returns
// (EINTR), one that has taken bytes returns them. Ignored by default, so a stray one from outside
// does nothing even before the action is installed.
const int kCutReadSignal = SIGURG;

void cutRead(int) {}

void installCutReadAction() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = cutRead;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(kCutReadSignal, &action, nullptr);
  });
}

// Reads the next line of `input` into `line`, its line feed left out, holding no more than
// `maxBytes` bytes of it: false at end of input (text after the last line feed is no line: a
// client that died in the middle of a write left it), and when `reads`, told of each read of the
// file itself, says no before one (the line begun is left). Throws the protocol error on a read
// error, and on a line longer than `maxBytes`, of which no more is read.
bool readBoundedLine(std::FILE* input, size_t maxBytes, std::string& line,
                     Reader::FileReads* reads) {
  line.clear();
  for (;;) {
    const bool toldOfRead = reads != nullptr && nothingReadAhead(input);
    if (toldOfRead && !reads->mayTakeMore()) return false;
    const int c = getc_unlocked(input);
    const int error = errno;
    if (toldOfRead) reads->tookMore();
    if (c == '\n') return true;
    if (c == EOF) {
      if (std::ferror(input)) {
        if (!readMayGoOn(input, error)) {
          throw MrvException("Communication protocol error: failed to read input message.");
        }
        // The reader's own wait (`mayTakeMore`) comes before the next read.
        if (reads == nullptr) waitForInput(input);
        continue;
      }
      return false;
    }
    if (line.size() == maxBytes) {
      throw MrvException("Communication protocol error: message longer than " +
                         std::to_string(maxBytes) + " bytes.");
    }
    line.push_back(char(c));
  }
}

// Reads the next line of `input` whole, however long, into `line` (its line feed left out, its
// length in `length`), waiting for the rest of a line that comes in pieces through a
// non-blocking descriptor: false at end of input, text after the last line feed included.
// Throws the protocol error on a read error.
bool readWholeLine(std::FILE* input, std::unique_ptr<char, FreeLine>& line, size_t& length) {
  // The line's first pieces, when it came in more than one.
  std::string pieces;
  for (;;) {
    char* buffer = nullptr;
    size_t capacity = 0;
    errno = 0;
    const ssize_t got = getline(&buffer, &capacity, input);
    const int error = errno;
    line.reset(buffer);
    const bool ended = got > 0 && buffer[got - 1] == '\n';
    if (ended && pieces.empty()) {
      length = size_t(got) - 1;
      return true;
    }
    if (got > 0) pieces.append(buffer, size_t(got) - (ended ? 1 : 0));
    if (!ended && std::ferror(input)) {
      if (!readMayGoOn(input, error)) {
        throw MrvException("Communication protocol error: failed to read input message.");
      }
      waitForInput(input);
      continue;
    }
    if (!ended) return false;
    length = pieces.size();
    char* whole = static_cast<char*>(std::malloc(length + 1));
    if (whole == nullptr) throw std::bad_alloc();
    std::memcpy(whole, pieces.data(), length);
    whole[length] = '\0';
    line.reset(whole);
    return true;
  }
}

void attachInputCredit(ToMasterMessage& message, InputCredit credit) {
  if (auto* solution = std::get_if<ToMasterSolutionFound>(&message)) {
    solution->credit = std::move(credit);
  } else if (auto* abort = std::get_if<ToMasterAbort>(&message)) {
    abort->credit = std::move(credit);
  } else if (auto* error = std::get_if<ToMasterError>(&message)) {
    error->credit = std::move(credit);
  }
}

}  // namespace

// What the client's messages hold in the master's hands: the bytes of their lines and of what
// was read from them. A message takes its share before it goes to the master and gives it back
// when its last copy is gone (its `InputCredit`), handled or dropped. The budget lives as long as
// the last credit does. It knows when each message it holds was read, so the reader can tell a
// master that keeps pace from one whose backlog stands.
class Reader::Budget : public std::enable_shared_from_this<Reader::Budget> {
public:
  using Clock = std::chrono::steady_clock;

  // Whether the messages held take `kMaxClientBytes` or more: the next line waits.
  bool full() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ >= kMaxClientBytes;
  }
  // Whether the oldest message held has waited `kStandingBacklog` or longer at `now`, its wait
  // counted from the last `restartWaits` at the earliest.
  bool backlogStands(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    return !messages_.empty() &&
           now - std::max(messages_.front().readAt, waitsFrom_) >= kStandingBacklog;
  }
  // The waits of the messages held count from `now` on: the time until then was not the
  // master's to answer them (presolve, or answers waiting for the client to read).
  void restartWaits(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    waitsFrom_ = now;
  }
  // A credit of `bytes` for a message delivered now, whose line was taken from the input at
  // `takenAt`, given back when its last holder lets go of it. A message holding one tests as the
  // client's (`InputCredit` is null for every other).
  InputCredit take(size_t bytes, Clock::time_point takenAt) {
    const Clock::time_point now = Clock::now();
    uint64_t number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ += bytes;
      number = firstHeld_ + messages_.size();
      messages_.push_back({now, false});
    }
    return InputCredit(new ClientInput{takenAt},
                       [budget = shared_from_this(), bytes, number](const ClientInput* input) {
                         delete input;
                         budget->giveBack(bytes, number);
                       });
  }
  // Waits until a credit comes back, or `period` has passed; not at all once `endWaits` has run.
  void waitForCredit(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitsEnded_) returned_.wait_for(lock, period);
  }
  // Ends the wait for a credit, and every later one.
  void endWaits() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waitsEnded_ = true;
    }
    returned_.notify_all();
  }

private:
  struct Held {
    Clock::time_point readAt;
    bool answered;
  };

  void giveBack(size_t bytes, uint64_t number) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= bytes;
      messages_[number - firstHeld_].answered = true;
      while (!messages_.empty() && messages_.front().answered) {
        messages_.pop_front();
        ++firstHeld_;
      }
    }
    returned_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable returned_;
  size_t held_ = 0;
  // The messages from the oldest one held on, in the order they were read; the first of them is
  // number `firstHeld_`.
  std::deque<Held> messages_;
  uint64_t firstHeld_ = 0;
  Clock::time_point waitsFrom_{};
  bool waitsEnded_ = false;
};

// What the reading thread owns with the reader: its tables, its input, its budget and the gate.
// `inbox` is the gate: null while closed; a message is pushed, and the master and the reporter
// are reached, only under `gateMutex` with the gate open.
struct Reader::Shared : Reader::FileReads {
  Shared(model::VariableIdLookup lookup, bool minimize, std::FILE* input)
      : lookup(std::move(lookup)), minimize(minimize), input(input),
        maxLineBytes(Reader::maxLineBytes(this->lookup)), budget(std::make_shared<Budget>()),
        wakeFd(::eventfd(0, EFD_CLOEXEC)), takenAt(ClientInput::kBeforeTheSolve) {}
  ~Shared() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // Asked before each read of the input itself (what was read ahead is taken without asking):
  // waits until the input has something to read, or its end; false once the end of the input
  // has been asked for (`Reader::endInput`), and the thread then takes no more. A stream with no
  // file beneath it (a memory stream) never waits.
  bool mayTakeMore() override {
    if (endAsked.load(std::memory_order_acquire)) return false;
    const int fd = ::fileno(input);
    if (fd < 0) return true;
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
      // Without its event the thread looks at the request every so often.
      const int ready = ::poll(watched, wakeFd >= 0 ? 2 : 1,
                               wakeFd >= 0 ? -1 : int(kEndAskedPeriod.count()));
      if (endAsked.load(std::memory_order_acquire)) return false;
      // Readable, at its end, or in error: the read tells which. Readable may no longer hold when
      // the read comes (another reader of a shared input took the bytes): the read then waits,
      // and the end of the input cuts it short (`Reader::endInput`).
      if ((ready > 0 && watched[0].revents != 0) || (ready < 0 && errno != EINTR)) {
        inFileRead.store(true, std::memory_order_release);
        return true;
      }
    }
  }
  // The lines the read brought were taken now: those it completes count as taken then
  // (`deliver`).
  void tookMore() override {
    inFileRead.store(false, std::memory_order_release);
    takenAt = Budget::Clock::now();
  }

  // Waits before the next line is read while the answers pile up (a client's "stop" has lifted
  // the output's bound, or the writer has ended), or while the client's messages in the master's
  // hands fill the budget, unless their backlog has stood `kStandingBacklog` with no stop or error
  // delivered and no wait of the master for room in the output; false once the gate is closed.
  // Meanwhile the client's own writes wait, whatever it sends while it reads nothing. Waking at
  // least every `kOutputWaitPeriod`, it sees the gate close, the output move and the backlog
  // stand. Before the master answers the client it never waits (`Reader::start`).
  bool waitForRoom() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(gateMutex);
        if (inbox == nullptr) return false;
        // The solve has ended: what was read ahead is taken at once, and nothing more.
        if (endAsked.load(std::memory_order_acquire)) return true;
        // Nothing would give room back: the thread reads on.
        if (master != nullptr && !master->answersClient()) return true;
        const Budget::Clock::time_point now = Budget::Clock::now();
        if (!answered) {
          answered = true;
          budget->restartWaits(now);
        }
        if (output != nullptr && output->answersPileUp()) {
          budget->restartWaits(now);
        } else if (!budget->full()) {
          return true;
        } else if (output != nullptr && output->callerWaitsForRoom()) {
          budget->restartWaits(now);
        } else if (master != nullptr && !interruptDelivered && budget->backlogStands(now)) {
          // The master does not keep pace: a solution without room is dropped, so that a stop
          // behind it is heard within a moment.
          return true;
        }
      }
      budget->waitForCredit(kOutputWaitPeriod);
    }
  }

  // Pushes `message`, read from a line of `lineBytes` bytes, to the master with its credit of the
  // budget, the budget passed by one message at most; a solution that finds the budget full is
  // dropped before the master answers the client and once the backlog stands (`Reader::start`).
  // False when the gate is closed (the message is dropped). A stop or an error then ends the
  // master's deadline: once presolve or a propagation sees it, the message is in the inbox to
  // answer.
  bool deliver(ToMasterMessage message, size_t lineBytes = 0) {
    const bool stop = std::holds_alternative<ToMasterAbort>(message);
    const bool interrupts = stop || std::holds_alternative<ToMasterError>(message);
    std::lock_guard<std::mutex> lock(gateMutex);
    if (inbox == nullptr) return false;
    if (std::holds_alternative<ToMasterSolutionFound>(message) && master != nullptr &&
        budget->full() &&
        (!master->answersClient() || budget->backlogStands(Budget::Clock::now()))) {
      master->dropClientSolution();
      return true;
    }
    attachInputCredit(message,
                      budget->take(clientMessageBytes(message, lineBytes, lookup), takenAt));
    inbox->push(std::move(message));
    if (interrupts) interruptDelivered = true;
    if (interrupts && master != nullptr) master->interrupt();
    if (stop && output != nullptr) output->stopWaiting();
    return true;
  }

  std::mutex gateMutex;
  MessageQueue<ToMasterMessage>* inbox = nullptr;
  // Open with the gate: the run closes the gate before it destroys the master and the reporter.
  ServerReporter* output = nullptr;
  Master* master = nullptr;
  // The master has begun to answer the client: the waits of its messages count from then.
  bool answered = false;
  // A stop or an error has gone to the master: the solve is ending, and the room it frees comes
  // within a moment, so the thread waits for it again.
  bool interruptDelivered = false;
  // The thread has started; its end is set under `gateMutex` as its last step
  // (`Reader::threadEnd`): until then it lives, and may be signalled.
  bool started = false;
  std::promise<void> threadEnded;
  // The solve's end asks the thread to take no more of the input; `wakeFd` (an event, -1 when
  // none could be made) wakes it from its wait for input, and `kCutReadSignal`, sent to
  // `thread` (known once `threadKnown`), from a read of the input (`inFileRead`) that waits.
  std::atomic<bool> endAsked{false};
  static constexpr std::chrono::milliseconds kEndAskedPeriod{10};
  std::atomic<bool> inFileRead{false};
  pthread_t thread{};
  bool threadKnown = false;
  const model::VariableIdLookup lookup;
  const bool minimize;
  std::FILE* const input;
  const size_t maxLineBytes;
  const std::shared_ptr<Budget> budget;
  const int wakeFd;
  // When the last read of the file returned: the lines read since were taken then, before the
  // solve's end or after it (`Master::checksAtTheEnd`). Until the thread's first read, the lines
  // it delivers are those the command's read took along, before the solve began: the master's
  // start and deadline, fixed before the reader is made, must not come before them. The thread's
  // own.
  Budget::Clock::time_point takenAt;
};

size_t Reader::maxLineBytes(const model::VariableIdLookup& lookup) {
  return kLineMarginBytes +
         kLineBytesPerVariable * (lookup.intVars.size() + lookup.intervalVars.size());
}

bool Reader::tryReadMessage(std::FILE* input, rapidjson::Document& document,
                            BigIntegers* bigIntegers, size_t* lineBytes, size_t maxLineBytes,
                            FileReads* reads) {
  // A command's line is read whole, however long: it carries the model.
  std::string bounded;
  std::unique_ptr<char, FreeLine> whole;
  size_t textLength = 0;
  if (maxLineBytes != SIZE_MAX) {
    if (!readBoundedLine(input, maxLineBytes, bounded, reads)) return false;
    textLength = bounded.size();
  } else if (!readWholeLine(input, whole, textLength)) {
    return false;
  }
  const char* text = whole ? whole.get() : bounded.data();
  // The iterative parser accepts what the default one does, without recursion: a client line
  // nested deep cannot exhaust the thread's stack. It takes a NUL byte for the end of the text,
  // and a JSON text holds none: one after the value would hide what follows it.
  if (lineBytes != nullptr) *lineBytes = textLength + 1;
  const bool parsed = parseJsonBytes(document, text, textLength, bigIntegers);
  if (!parsed || std::memchr(text, '\0', textLength) != nullptr) {
    throw MrvException("Communication protocol error: invalid JSON message.");
  }
  const rapidjson::Value* msg = document.IsObject() ? member(document, "msg") : nullptr;
  if (msg == nullptr || !msg->IsString()) {
    throw MrvException(
        "Communication protocol error: 'msg' field in the message is missing or is not a string.");
  }
  return true;
}

void Reader::readMessage(std::FILE* input, rapidjson::Document& document,
                         BigIntegers* bigIntegers) {
  if (!tryReadMessage(input, document, bigIntegers)) {
    throw MrvException("Communication protocol error: unexpected EOF while reading input stream.");
  }
}

ToMasterMessage Reader::clientMessage(const rapidjson::Value& message,
                                      const model::VariableIdLookup& lookup, bool minimize,
                                      const BigIntegers* bigIntegers) {
  const std::string_view msg = msgOf(message);
  if (msg == "stop") {
    const rapidjson::Value* reason = member(message, "reason");
    if (reason == nullptr || !reason->IsString()) return ToMasterAbort{};
    // Quoted as every client text is in a server line: as the client wrote it, a NUL apart,
    // which would end the warning's text for a reader that takes it as a C string.
    return ToMasterAbort{
        clientText(quotedReason({reason->GetString(), reason->GetStringLength()}))};
  }
  if (msg == "solution") {
    const rapidjson::Value* data = member(message, "data");
    if (data == nullptr || !data->IsObject()) {
      throw MrvException(
          "Communication protocol error: 'data' field in the 'solution' message is missing or is "
          "not an object.");
    }
    return ToMasterSolutionFound{
        -1, SolutionPtr(model::readSolution(*data, minimize, lookup, bigIntegers)),
        OriginExternal, 0};
  }
  throw MrvException("Communication protocol error: Unknown type of message '" +
                     clientText(msg) + "'.");
}

Reader::Reader(model::VariableIdLookup lookup, bool minimize, std::FILE* input)
    : shared_(std::make_shared<Shared>(std::move(lookup), minimize, input)),
      threadEnd_(shared_->threadEnded.get_future().share()) {}

Reader::~Reader() { close(); }

void Reader::start(MessageQueue<ToMasterMessage>* inbox, ServerReporter* output, Master* master) {
  installCutReadAction();
  {
    std::lock_guard<std::mutex> lock(shared_->gateMutex);
    shared_->inbox = inbox;
    shared_->output = output;
    shared_->master = master;
    shared_->started = true;
  }
  std::thread thread(&Reader::run, shared_);
  {
    // Known while the thread has not told its end: until then it lives, and may be signalled.
    std::lock_guard<std::mutex> lock(shared_->gateMutex);
    shared_->thread = thread.native_handle();
    shared_->threadKnown = true;
  }
  thread.detach();
}

void Reader::endInput() {
  Shared& shared = *shared_;
  {
    std::lock_guard<std::mutex> lock(shared.gateMutex);
    if (!shared.started || ready(threadEnd_)) return;
    shared.endAsked.store(true, std::memory_order_release);
  }
  if (shared.wakeFd >= 0) {
    const uint64_t one = 1;
    // An event already set wakes the thread as well: a failed write changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(shared.wakeFd, &one, sizeof one);
  }
  shared.budget->endWaits();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(shared.gateMutex);
      if (ready(threadEnd_)) return;
      // A read under way returns at once with what it brings; one that waits for input returns
      // cut short. The signal is sent again while the thread reads: it may come just before the
      // read begins.
      if (shared.threadKnown && shared.inFileRead.load(std::memory_order_acquire)) {
        pthread_kill(shared.thread, kCutReadSignal);
      }
    }
    threadEnd_.wait_for(Shared::kEndAskedPeriod);
  }
}

void Reader::close() {
  std::lock_guard<std::mutex> lock(shared_->gateMutex);
  shared_->inbox = nullptr;
  shared_->output = nullptr;
  shared_->master = nullptr;
}

void Reader::run(std::shared_ptr<Shared> shared) {
  // Told on every way out, so that the end of the input (`endInput`) knows every line taken is
  // delivered.
  struct Ended {
    Shared& shared;
    ~Ended() {
      std::lock_guard<std::mutex> lock(shared.gateMutex);
      shared.threadEnded.set_value();
    }
  } ended{*shared};
  // A Ctrl-C is for the master's handler, not for this thread's reads; the end's own signal
  // (`kCutReadSignal`) must reach it, whatever its creator blocked.
  CtrlCLibrary::blockInThisThread();
  sigset_t cut;
  sigemptyset(&cut);
  sigaddset(&cut, kCutReadSignal);
  pthread_sigmask(SIG_UNBLOCK, &cut, nullptr);
  try {
    for (;;) {
      if (!shared->waitForRoom()) return;
      rapidjson::Document message;
      // A solution's objective level written beyond 64 bits is known by its text alone, and one
      // its value shows otherwise is quoted by its text.
      BigIntegers bigIntegers(model::kClientSolutionLevels);
      size_t lineBytes = 0;
      if (!tryReadMessage(shared->input, message, &bigIntegers, &lineBytes, shared->maxLineBytes,
                          shared.get())) {
        return;
      }
      if (!shared->deliver(clientMessage(message, shared->lookup, shared->minimize, &bigIntegers),
                           lineBytes)) {
        return;
      }
    }
  } catch (const MrvException& failure) {
    shared->deliver(ToMasterError{failure.message()});
  } catch (const std::exception& failure) {
    // Exhausted memory while reading a line: reported like a protocol error rather than
    // ending the process from a thread nobody joins.
    shared->deliver(ToMasterError{failure.what()});
  }
}

namespace {

// The handshake: a "handshake" message with the exact version. Returns the client's colour flag,
// true only for the literal true.
bool readHandshake(std::FILE* input) {
  rapidjson::Document handshake;
  Reader::readMessage(input, handshake);
  const std::string_view msg = msgOf(handshake);
  if (msg != "handshake") {
    throw MrvException("Communication protocol error: expected 'handshake' message, got '" +
                       clientText(msg) + "'.");
  }
  const rapidjson::Value* version = member(handshake, "version");
  if (version == nullptr || !version->IsString()) {
    throw MrvException("Communication protocol error: Invalid version number in handshake message.");
  }
  const std::string_view clientVersion(version->GetString(), version->GetStringLength());
  if (clientVersion != ServerVersion) {
    throw MrvException("Version mismatch. Server version is " + std::string(ServerVersion) +
                       ", client version is " + clientText(clientVersion) + ".");
  }
  const rapidjson::Value* colors = member(handshake, "colors");
  return colors != nullptr && colors->IsTrue();
}

ServerCommand commandOf(const rapidjson::Document& command) {
  const std::string_view msg = msgOf(command);
  if (msg == "solve") return ServerCommand::Solve;
  if (msg == "propagate") return ServerCommand::Propagate;
  if (msg == "toText") return ServerCommand::ToText;
  if (msg == "toJS") return ServerCommand::ToJS;
  throw MrvException("Communication protocol error: unknown command message, got '" +
                     clientText(msg) + "'.");
}

// The whole run up to its normal end; every error that ends it leaves as an exception, once the
// objects of the run are destroyed (the writer has then written every queued line).
void serve(Parameters& parameters, std::FILE* input, std::ostream& out,
           std::shared_future<void>* readerEnd) {
  const bool colors = readHandshake(input);
  writeLine(out, "{\"msg\":\"handshake\",\"version\":\"" + std::string(ServerVersion) + "\"}");
  parameters.terminalSupportsColor = colors;
  parameters.updateUseColor();

  model::Model model;
  model::VariableIds variableIds;
  ServerCommand command;
  double parseTime = 0;
  {
    rapidjson::Document document;
    BigIntegers bigIntegers(model::kWarmStartLevels);
    Reader::readMessage(input, document, &bigIntegers);
    command = commandOf(document);
    const auto start = std::chrono::steady_clock::now();
    model::readModel(document, model, parameters, variableIds, &bigIntegers);
    const auto end = std::chrono::steady_clock::now();
    parseTime = double(std::chrono::nanoseconds(end - start).count()) / 1e9;
  }
  model::VariableIdLookup lookup(variableIds);
  const std::optional<int32_t> sense = model.objectiveSense();
  const bool minimize = sense.has_value() && *sense == 0;

  // Destroyed in reverse order: the reader's gate and the reporter's way to the inbox close before
  // the master goes, the master goes before the reporter it writes to, and the reporter's writer
  // ends last, once it has written every queued line.
  ServerReporter reporter(std::move(variableIds), out);
  Master master(&reporter, parameters);
  master.enableCtrlCHandler();
  reporter.init(master);
  struct CloseInbox {
    ServerReporter& reporter;
    ~CloseInbox() { reporter.closeInbox(); }
  } closeInbox{reporter};
  Reader reader(std::move(lookup), minimize, input);
  reader.start(&master.inbox_, &reporter, &master);
  if (readerEnd != nullptr) *readerEnd = reader.threadEnd();

  switch (command) {
    case ServerCommand::Solve:
      master.servesClient();
      master.setClientInputEnd([&reader] { reader.endInput(); });
      reporter.sendSummary(master.solve(model, parseTime));
      break;
    case ServerCommand::Propagate:
      reporter.sendDomains(master.propagate(model));
      break;
    case ServerCommand::ToText:
    case ServerCommand::ToJS: {
      std::ostringstream text;
      if (command == ServerCommand::ToText) {
        model::writeTextModel(text, model);
      } else {
        model::writeScriptModel(text, model, parameters);
      }
      reporter.sendTextModel(text.view());
      break;
    }
  }
}

}  // namespace

}  // namespace morvane::master

namespace morvane {

bool runServer(Parameters& parameters, std::FILE* input, std::ostream& out,
               std::shared_future<void>* readerEnd) {
  // One thread at a time reads the input: the stream need not lock itself.
  __fsetlocking(input, FSETLOCKING_BYCALLER);
  // Every line is JSON, which a client decodes back: a text the run quotes (a document's names
  // in the reader's errors and the log, a client's strings) goes as written.
  const ScopedQuotedTextForm quotedAsWritten(QuotedTextForm::AsWritten);
  std::string failure;
  try {
    master::serve(parameters, input, out, readerEnd);
    return true;
  } catch (const MrvException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    // A parameter consistency error, exhausted memory: the client gets its final line as for
    // any error of the run.
    failure = error.what();
  }
  if (out.fail()) return false;
  try {
    master::ServerMessage line("error", failure.size() + 32);
    line.String(master::textUpToNul(failure));
    master::writeLine(out, line.finish());
  } catch (...) {
    // Nobody is left to tell: the exit status says it.
  }
  return false;
}

bool runServer(Parameters& parameters) { return runServer(parameters, stdin, std::cout, nullptr); }

}  // namespace morvane
