#pragma once
// The client protocol server: without a model file the program serves one client over its
// standard streams, one JSON object per line, each with a string member "msg". The client sends a
// handshake, then one command ("solve", "propagate", "toText", "toJS") whose other members are a
// model document; while the command runs it may send "stop" and "solution". The server answers
// the handshake, streams the command's messages through the `ServerReporter` and ends with
// "summary", "domains" or "textModel". Any error that ends the run becomes one final line
// {"msg":"error","data":text}, written once every object of the run is gone, and status 1.
//
// Standard input has one reader at a time: the main thread until the command is read, then the
// detached `Reader` thread, which turns "stop" into `ToMasterAbort` and "solution" into an
// external `ToMasterSolutionFound`, and ends at end of input or at its first error (sent to the
// master as `ToMasterError`). It bounds what the client's messages hold in memory: while the
// master holds a megabyte of them unanswered the next line waits, and once that backlog has
// stood for a second it drops the solutions it reads (`Reader::start`).
// That thread is never joined and may outlive the run: it shares the ownership of its tables, and
// reaches the master's inbox only through a gate that the run closes before the master is
// destroyed; behind a closed gate a message is dropped and the thread ends.
//
// SIGURG is the server's own: the end of a solve sends it to the reading thread to cut short a
// read that waits for input (`Reader::endInput`). The first run installs an action that does
// nothing and restarts nothing, and the process keeps it: a program that serves a client must
// not need SIGURG for anything else. Nothing else in the program sends it, and the server asks no
// socket for urgent data.
//
// Ctrl-C: the run starts once the command and its model have been read, when its master takes
// the Ctrl-C handler. Until then SIGINT has its default action, so a server waiting for its
// handshake or its command ends at once. From then on the master's handler stops a solve in
// order; when the program holds SIGINT to its exit (`CtrlCLibrary::holdFromFirstHandler`), one
// that comes after the master has gone lets the output finish, and a second one ends the process
// at once (status 130).
#include "base/json.h"  // before anything that includes RapidJSON

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <iosfwd>
#include <memory>

#include "engine/message_queue.h"
#include "engine/messages.h"
#include "model/reader/model_reader.h"

namespace morvane {

struct Parameters;

// Serves one client; true when the run ended normally, false after an error that ended it (its
// final error line written unless standard output has failed). Changes the parameters: colours
// from the handshake, and the command document's "parameters". Takes the process's SIGURG action
// for good (above).
bool runServer(Parameters& parameters);

// The same over any streams (the fuzz harness gives a memory input and a string output). When
// `readerEnd` is given it receives the reading thread's end (see `Reader::threadEnd`), or stays
// invalid if the run ended before the thread started: `input` must stay open until it is ready.
bool runServer(Parameters& parameters, std::FILE* input, std::ostream& out,
               std::shared_future<void>* readerEnd = nullptr);

}  // namespace morvane

namespace morvane::master {

enum class ServerCommand : int32_t { Solve = 0, Propagate = 1, ToText = 2, ToJS = 3 };

class ServerReporter;
class Master;

class Reader {
public:
  // The bytes of the client's messages that the master may hold unanswered (see `start`).
  static constexpr size_t kMaxClientBytes = size_t(1) << 20;
  // How long the oldest message the master holds may have waited for its answer before a
  // "solution" that finds no room is dropped (see `start`).
  static constexpr std::chrono::milliseconds kStandingBacklog{1000};
  // The longest client line read while the command runs: the margin, for a "stop" and the rest of
  // a "solution", plus so many bytes for each variable's value (an entry of "values" written
  // compactly takes at most some 70). A longer line is a protocol error, read no further.
  static constexpr size_t kLineMarginBytes = size_t(4) << 20;
  static constexpr size_t kLineBytesPerVariable = 128;
  // The bytes of a "stop" reason that the master's warning quotes (see `clientMessage`).
  static constexpr size_t kReasonQuoteBytes = 1000;

  // The longest client line read while the command on a model of these variables runs.
  static size_t maxLineBytes(const model::VariableIdLookup& lookup);

  // What a bounded read tells its caller around each read of the file itself; what was read
  // ahead is taken without asking.
  class FileReads {
  public:
    virtual ~FileReads() = default;
    // Before the read: false leaves the line begun, and the call returns false as at end of
    // input.
    virtual bool mayTakeMore() = 0;
    // After it, whatever it brought (nothing, when it was cut short).
    virtual void tookMore() = 0;
  };

  // Reads the next line of `input` into `document`: false at end of input. A line ends with its
  // line feed: text that the end of the input ends instead (half a line from a client that died
  // while writing it) is the end of the input, never read as a line. An input that has nothing
  // yet to give (a descriptor left non-blocking) is waited for. Throws
  // `MrvException` on a read error, on a line longer than `maxLineBytes` (of which no more is
  // read), on a line that is not one JSON value, and on a value that is not an object with a
  // string "msg". Given `bigIntegers`, the parse keeps there the integers beyond 64 bits that the
  // line writes; given `lineBytes`, it receives the line's length. `reads` (with a bounded line
  // only) is told of each read of the file itself.
  static bool tryReadMessage(std::FILE* input, rapidjson::Document& document,
                             BigIntegers* bigIntegers = nullptr, size_t* lineBytes = nullptr,
                             size_t maxLineBytes = SIZE_MAX, FileReads* reads = nullptr);
  // The same; end of input is an error too.
  static void readMessage(std::FILE* input, rapidjson::Document& document,
                          BigIntegers* bigIntegers = nullptr);

  // What a client line read during the command asks of the master: "stop" an abort (its
  // "reason" when that is a string, else empty; one longer than `kReasonQuoteBytes` cut there
  // and marked "...", otherwise as written but a NUL, which becomes the text \u0000), "solution"
  // an external solution. Throws `MrvException` for any other message and for a solution that
  // cannot be read. `bigIntegers`: what the line's parse kept, or null.
  static ToMasterMessage clientMessage(const rapidjson::Value& message,
                                       const model::VariableIdLookup& lookup, bool minimize,
                                       const BigIntegers* bigIntegers = nullptr);

  // `minimize`: the model has an objective to minimise. `input` is standard input in the server.
  Reader(model::VariableIdLookup lookup, bool minimize, std::FILE* input);
  // Closes the gate: a thread still reading sends nothing more.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the gate to `inbox` and starts the reading thread, detached.
  //
  // A "stop", and a line that breaks the protocol, end the deadline of `master` (when given) at
  // once, as a first Ctrl-C does, so that presolve and a root propagation, which do not read the
  // inbox, stop too. A "stop" also lifts the bound of `output`'s queue (when given), which may
  // hold the master back from reaching it.
  //
  // The client's input is bounded: while the messages the master holds unanswered take
  // `kMaxClientBytes` or more, the next line waits for room, which the master gives back as it
  // answers them: a stream the checks keep pace with loses nothing. Checking a client's solution
  // can take milliseconds on a large model, though, and a "stop" behind the solutions ahead of it
  // would wait for as long as their checks take: once the oldest message held has waited
  // `kStandingBacklog` for its answer, the thread reads on, drops a "solution" that finds no room,
  // and the master counts it (`Master::dropClientSolution`); a "stop" and an error are always
  // delivered. Once it has delivered one, it waits for room again: the solve is ending, and the
  // master checks what it holds for a moment only (`Master::kEndChecks`). It waits for room too
  // while the master waits for the client to read its answers, and whatever the room while the
  // answers pile up in `output` (a "stop" has lifted its bound and it is full, or its writer has
  // ended): behind answers that wait for the client the master handles nothing, so a client that
  // writes without reading soon waits on its own writes, as with any server; that time does not
  // count as the backlog's. Until `master` answers its client (presolve, a propagation:
  // `Master::answersClient`) it never waits, and drops a "solution" that finds no room.
  void start(MessageQueue<ToMasterMessage>* inbox, ServerReporter* output = nullptr,
             Master* master = nullptr);
  // Closes the gate; the master's inbox may be destroyed once this has returned.
  void close();
  // Ends the input once a solve has ended: the thread takes the lines it has read ahead and
  // those a read already under way brings, delivers them, and takes nothing more from the file (a
  // line whose rest has not come is left). A read that waits for input is cut short: the input
  // may be shared, and another reader may have taken the bytes that made it look ready. Returns
  // once the thread has ended, every line it took in the inbox; at once when it never started or
  // has ended.
  void endInput();

  // Ready once the reading thread has ended, its last use of the input behind it: whoever
  // closes the input waits for it, which orders the thread's reads before the close.
  std::shared_future<void> threadEnd() const { return threadEnd_; }

private:
  class Budget;
  struct Shared;
  static void run(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::shared_future<void> threadEnd_;
};

}  // namespace morvane::master
