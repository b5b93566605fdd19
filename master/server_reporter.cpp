/*
 * Turns each report into one JSON line and passes it to the writer thread through `output_`. A
 * `ServerMessage` opens {"msg": name, "data": and the caller writes the data, so every message is
 * serialised as it is built. `sendMessage` closes the object and queues the line. The writer
 * thread calls `writeQueued`, which writes and flushes through `writeLine`. A failed write is
 * pushed to the master's inbox under `inboxMutex_`, so `closeInbox` cannot clear the pointer in
 * the middle of that push.
 */
#include "master/server_reporter.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <utility>

#include "base/mrv_exception.h"
#include "master/ansi_color.h"
#include "master/master.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane::master {

namespace {

// The prefix of a message, coloured by a single SGR code when colours are on.
std::string prefix(const char* text, uint8_t code, bool colors) {
  // Without colours the prefix is the bare text; with them it is one SGR code, the text, then a
  // reset.
  if (!colors) return text;
  std::ostringstream out;
  // Only the first of the three slots carries a code; the other two are `NoCode`.
  const uint8_t codes[3] = {code, AnsiColor::NoCode, AnsiColor::NoCode};
  writeAnsiColor(codes, out);
  out << text << AnsiColor::Reset;
  return out.str();
}

}  // namespace

// The flush comes before the state checks, so a write that failed inside the stream's buffer is
// caught here. End of file is checked first, so its message wins when both bits are set.
void writeLine(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\n');
  out.flush();
  if (out.eof()) {
    throw MrvException("Communication protocol error: unexpected EOF on output stream.");
  }
  if (out.fail()) {
    throw MrvException("Communication protocol error: error writing to output stream.");
  }
}

// With no NUL, `find` returns npos and `substr(0, npos)` keeps the whole text; "ab\0c" becomes
// "ab".
std::string_view textUpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

void writeObjective(JsonLineWriter& writer, const ObjectiveValue& value) {
  // One level is written as a bare number, for example 12.0; levels 12 and 3 are written as
  // [12.0,3.0].
  if (value.count() == 1) {
    writer.DoubleOrNull(value.level(0));
    return;
  }
  writer.StartArray();
  for (uint32_t i = 0; i < value.count(); ++i) writer.DoubleOrNull(value.level(i));
  writer.EndArray();
}

// The writer is left right after the "data" key: the caller must write exactly one value before
// `finish` closes the outer object.
ServerMessage::ServerMessage(const char* name, size_t capacity) : JsonLineWriter(capacity) {
  StartObject();
  Key("msg");
  String(name);
  Key("data");
}

std::string ServerMessage::finish() {
  EndObject();
  return take();
}

ServerReporter::ServerReporter(model::VariableIds variableIds, std::ostream& out)
    : intVarIds_(std::move(variableIds.intVars)),
      intervalVarIds_(std::move(variableIds.intervalVars)),
      out_(&out) {}

// `finish` runs in the destructor's body, before any member is destroyed, so the writer still
// finds `out_` and `inbox_` until it is joined.
ServerReporter::~ServerReporter() { output_.finish(); }

void ServerReporter::init(Master& master) { init(&master.inbox_, master.parameters_); }

void ServerReporter::init(MessageQueue<ToMasterMessage>* inbox, const Parameters& parameters) {
  {
    // The inbox is set before the writer starts, so that even the first failed write can report
    // itself.
    std::lock_guard<std::mutex> lock(inboxMutex_);
    inbox_ = inbox;
  }
  // writeLine flushes each line itself.
  output_.start(
      {[this](const std::string& line) { return writeQueued(line); }, [] { return true; }});
  const bool colors = colorsEnabled(parameters);
  errorPrefix_ = prefix("Error: ", 91, colors);
  warningPrefix_ = prefix("Warning: ", 31, colors);
}

bool ServerReporter::writeQueued(const std::string& line) {
  try {
    writeLine(*out_, line);
    return true;
  } catch (const MrvException& failure) {
    // The master reports it and stops the search; what is queued from now on stays unwritten.
    // The push, its wake-up included, ends before the inbox can be closed and destroyed.
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (inbox_ != nullptr) inbox_->pushError(failure.message());
    return false;
  }
}

void ServerReporter::closeInbox() {
  std::lock_guard<std::mutex> lock(inboxMutex_);
  inbox_ = nullptr;
}

void ServerReporter::queueLine(std::string line) { output_.push(std::move(line)); }

bool ServerReporter::callerWaitsForRoom() { return output_.callerWaitsForRoom(); }

void ServerReporter::waitUntilWritten() { output_.waitUntilWritten(); }

bool ServerReporter::answersPileUp() { return output_.pilesUp(); }

void ServerReporter::stopWaiting() { output_.stopWaiting(); }

void ServerReporter::sendMessage(ServerMessage& message) { queueLine(message.finish()); }

void ServerReporter::sendText(const char* name, std::string_view text, bool addLineFeed,
                              const std::string* prefix) {
  // The text is cut before the capacity is derived, so only the bytes actually written are
  // counted.
  text = textUpToNul(text);
  // The 64 extra bytes cover the envelope and a prefix key; escapes and a long prefix make the
  // line grow past this.
  ServerMessage message(name, text.size() + 64);
  if (addLineFeed) {
    // A copy is made only when a line feed must be appended.
    std::string data(text);
    data += '\n';
    message.String(data);
  } else {
    message.String(text);
  }
  if (prefix) {
    message.Key("prefix");
    message.String(textUpToNul(*prefix));
  }
  sendMessage(message);
}

void ServerReporter::log(std::string_view text) { sendText("log", text, false, nullptr); }

void ServerReporter::warning(std::string_view text) {
  sendText("warning", text, true, &warningPrefix_);
}

void ServerReporter::error(std::string_view text) { sendText("error", text, true, &errorPrefix_); }

void ServerReporter::trace(std::string_view text) { sendText("trace", text, false, nullptr); }

void ServerReporter::solution(const Solution& solution, bool verified, bool verificationPassed,
                              double solveTime) {
  // About the bytes of a value of a few digits under an id of six; the line grows past it.
  const uint32_t ints = solution.nbIntVars();
  const uint32_t intervals = solution.nbIntervalVars();
  // For 1000 integer and 10 interval variables this reserves 26000 + 640 + 256 = 26896 bytes.
  ServerMessage message("solution", 26 * size_t(ints) + 64 * size_t(intervals) + 256);
  message.StartObject();
  message.member("solveTime", solveTime);
  if (verified) message.member("verifiedOK", verificationPassed);
  if (solution.objectiveValue().count() > 0) {
    message.Key("objective");
    writeObjective(message, solution.objectiveValue());
  }
  message.Key("values");
  message.StartArray();
  for (uint32_t i = 0; i < ints; ++i) {
    message.StartObject();
    message.Key("id");
    // The i-th integer value goes under the i-th reference id taken in the constructor.
    message.Uint(intVarIds_[i]);
    message.Key("value");
    // An absent variable is written with a null value rather than left out.
    if (solution.isIntAbsent(i)) {
      message.Null();
    } else {
      message.Int(solution.intValue(i));
    }
    message.EndObject();
  }
  for (uint32_t j = 0; j < intervals; ++j) {
    message.StartObject();
    message.Key("id");
    message.Uint(intervalVarIds_[j]);
    message.Key("value");
    if (solution.isIntervalAbsent(j)) {
      message.Null();
    } else {
      message.StartObject();
      message.Key("start");
      message.Int(solution.intervalStart(j));
      message.Key("end");
      message.Int(solution.intervalEnd(j));
      message.EndObject();
    }
    message.EndObject();
  }
  message.EndArray();
  message.EndObject();
  sendMessage(message);
}

void ServerReporter::lowerBound(const ObjectiveValue& bound, double solveTime) {
  ServerMessage message("lowerBound", 256);
  message.StartObject();
  message.member("solveTime", solveTime);
  if (bound.count() > 0) {
    // A single level goes under "value", while two or more go under "lowerBound" as an array.
    message.Key(bound.count() == 1 ? "value" : "lowerBound");
    writeObjective(message, bound);
  }
  message.EndObject();
  sendMessage(message);
}

void ServerReporter::sendTextModel(std::string_view text) {
  sendText("textModel", text, false, nullptr);
}

}  // namespace morvane::master
