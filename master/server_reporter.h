#pragma once
// The output side of the client protocol server: every line after the handshake reply. Each
// message is written into one line on the calling thread straight from its values, as RapidJSON's
// writer serialises a document of them (members in their order, 3 written 3.0, ids unsigned,
// control characters escaped, ill-formed UTF-8 written as U+FFFD, texts cut at their first NUL, a
// NaN or infinite level as null), without building that document: a solution or the domains of
// 10^5 variables cost what their bytes cost. The line is then moved into the queue; a writer
// thread alone writes the lines in order, even to a pipe that the client left non-blocking and
// reads slowly (the writer waits for room: base/descriptor_output.h). The queue
// (base/output_queue.h, as the text log's) holds at most about a megabyte (`kMaxQueuedBytes`; a
// longer line goes alone): when it is full the caller waits for the writer, so a client that
// reads slower than a search reports holds the master's reports back rather than letting the
// lines pile up in memory. While it waits it calls the calling thread's waiter
// (base/output_wait.h) every `kOutputWaitPeriod`: the master still stops its workers there at the
// time limit or a Ctrl-C. A client's "stop" lifts the bound (`stopWaiting`): the master must
// reach the abort, which it reads from its inbox, even while the client reads nothing, and once
// the search stops what is left to write is short. Nothing waits before the writer has started or
// once it has ended. The writer thread blocks SIGINT, so an interrupt never cuts one of its writes
// short.
//
// Lifecycle: `init` once the master exists starts the writer and fixes the prefixes (lines queued
// before wait, a warning among them unprefixed); the destructor joins the writer once it has
// written every line queued before it. The first failed write ends the writer, drops the lines
// queued after it, and reaches the master as `ToMasterError`, but only while the inbox is open:
// the run closes it before destroying the master, and the writer then still writes the last
// lines.
#include "base/json.h"  // before anything that includes RapidJSON

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_queue.h"
#include "base/reporter.h"
#include "engine/message_queue.h"
#include "engine/messages.h"
#include "model/reader/model_reader.h"

namespace morvane {
struct Parameters;
struct PropagateResult;
struct SolveResult;
}  // namespace morvane

namespace morvane::master {

class Master;

// One message written as it is built, straight from the values: {"msg": name, "data": then the
// data the caller writes, closed by `finish`. `capacity` is the bytes the line is expected to
// take. A line costs what its bytes cost: no document of the values is built first.
class ServerMessage : public JsonLineWriter {
public:
  ServerMessage(const char* name, size_t capacity);
  // One member of an object: its name, then the value as the writer writes its type.
  void member(std::string_view name, bool value) {
    Key(name);
    Bool(value);
  }
  void member(std::string_view name, uint32_t value) {
    Key(name);
    Uint(value);
  }
  void member(std::string_view name, uint64_t value) {
    Key(name);
    Uint64(value);
  }
  void member(std::string_view name, double value) {
    Key(name);
    Double(value);
  }
  void member(std::string_view name, std::string_view value) {
    Key(name);
    String(value);
  }
  // A literal would be taken for a bool: name its text as a std::string_view.
  void member(std::string_view name, const char* value) = delete;
  // The whole line, without its line feed.
  std::string finish();
};

// The protocol version this server speaks, and the product it reports in "summary".
inline constexpr std::string_view ServerVersion = "2024.1.0";
inline constexpr std::string_view SolverName = "Corvala 2024.1.0";

// Writes `text` and a line feed on `out` and flushes. Throws `MrvException` when the stream is
// then at end of file or in any other error state; the state is never cleared, so after one
// failure every later call fails too.
void writeLine(std::ostream& out, std::string_view text);

class ServerReporter : public Reporter {
public:
  // Takes over the reference ids of the input model's variables, by index. `out` is the stream
  // the writer thread writes: standard output in the server.
  explicit ServerReporter(model::VariableIds variableIds, std::ostream& out);
  ~ServerReporter() override;
  ServerReporter(const ServerReporter&) = delete;
  ServerReporter& operator=(const ServerReporter&) = delete;

  // Points the reporter at the master's inbox, starts the writer and sets the prefixes.
  void init(Master& master);
  // The same from the parts of the master it reads. Colours follow Color, and the terminal flag
  // (from the handshake) when Color is Auto.
  void init(MessageQueue<ToMasterMessage>* inbox, const Parameters& parameters);
  // Forgets the master's inbox: call before the master is destroyed, since the writer goes on
  // writing the last lines (the result message among them) after that, and a write that fails
  // then has nobody to tell.
  void closeInbox();

  void log(std::string_view text) override;
  void warning(std::string_view text) override;
  void error(std::string_view text) override;
  void trace(std::string_view text) override;
  void solution(const Solution& solution, bool verified, bool verificationPassed,
                double solveTime) override;
  void lowerBound(const ObjectiveValue& bound, double solveTime) override;

  // The answer of "toText" and "toJS".
  void sendTextModel(std::string_view text);
  // The result messages, after the master has returned (server_results.cpp).
  void sendSummary(const SolveResult& result);
  void sendDomains(const PropagateResult& result);

  // Finishes the message and queues its line.
  void sendMessage(ServerMessage& message);
  // Queues the line, first waiting for room while the writer runs and the queue is full.
  void queueLine(std::string line);
  // From the client's "stop" on, lines are queued without waiting (any thread).
  void stopWaiting();
  // Whether lines pile up in the queue (any thread): the writer has ended (nothing queued leaves
  // any more), or a client's stop has lifted the bound and the queue holds more than it. The
  // client's reader then reads no further line, whose answer would add to them.
  bool answersPileUp();
  // Whether a caller (the master) waits for room now: the client does not read its answers.
  bool callerWaitsForRoom();
  // Waits until every line queued so far is written and released, or the writer has ended.
  void waitUntilWritten();

  // The bytes of lines the queue holds before a caller waits.
  static constexpr size_t kMaxQueuedBytes = kOutputQueueBytes;

private:
  // {"msg": name, "data": text (and a line feed when asked), "prefix": prefix when given}.
  void sendText(const char* name, std::string_view text, bool addLineFeed,
                const std::string* prefix);
  // The writer's side: one line onto the stream; false once it has failed.
  bool writeQueued(const std::string& line);

  std::mutex inboxMutex_;  // held while the writer pushes its failure, and to close the inbox
  MessageQueue<ToMasterMessage>* inbox_ = nullptr;
  std::string warningPrefix_;
  std::string errorPrefix_;
  std::vector<uint32_t> intVarIds_;
  std::vector<uint32_t> intervalVarIds_;
  std::ostream* out_;
  // Last: the writer it runs uses the members above until it is joined.
  OutputQueue output_;
};

// Writes an objective value or bound: one level as a number, two or more as an array; a level
// that is not finite (NaN marks an absent one) as null. Only for a value with a level.
void writeObjective(JsonLineWriter& writer, const ObjectiveValue& value);

// `text` up to its first NUL: what a message writes of it.
std::string_view textUpToNul(std::string_view text);

}  // namespace morvane::master
