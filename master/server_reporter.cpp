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

rapidjson::Value levelJson(double level) {
  rapidjson::Value value;
  if (std::isfinite(level)) value.SetDouble(level);
  return value;
}

// The prefix of a message, coloured by a single SGR code when colours are on.
std::string prefix(const char* text, uint8_t code, bool colors) {
  if (!colors) return text;
  std::ostringstream out;
  const uint8_t codes[3] = {code, AnsiColor::NoCode, AnsiColor::NoCode};
  writeAnsiColor(codes, out);
  out << text << AnsiColor::Reset;
  return out.str();
}

}  // namespace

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

rapidjson::Value objectiveJson(const ObjectiveValue& value, JsonAllocator& a) {
  if (value.count() == 1) return levelJson(value.level(0));
  rapidjson::Value levels(rapidjson::kArrayType);
  levels.Reserve(value.count(), a);
  for (uint32_t i = 0; i < value.count(); ++i) levels.PushBack(levelJson(value.level(i)), a);
  return levels;
}

std::string messageLine(const rapidjson::Value& message) { return writeJson(message); }

rapidjson::Value textJson(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  return rapidjson::Value(rapidjson::StringRef(text.data(), text.size()));
}

ServerReporter::ServerReporter(model::VariableIds variableIds, std::ostream& out)
    : intVarIds_(std::move(variableIds.intVars)),
      intervalVarIds_(std::move(variableIds.intervalVars)),
      out_(&out) {}

ServerReporter::~ServerReporter() { output_.finish(); }

void ServerReporter::init(Master& master) { init(&master.inbox_, master.parameters_); }

void ServerReporter::init(MessageQueue<ToMasterMessage>* inbox, const Parameters& parameters) {
  {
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

bool ServerReporter::answersPileUp() { return output_.pilesUp(); }

void ServerReporter::stopWaiting() { output_.stopWaiting(); }

void ServerReporter::sendMessage(const rapidjson::Document& document) {
  queueLine(messageLine(document));
}

void ServerReporter::sendText(const char* name, std::string_view text, bool addLineFeed,
                              const std::string* prefix) {
  rapidjson::Document message(rapidjson::kObjectType);
  JsonAllocator& a = message.GetAllocator();
  std::string data(text.substr(0, text.find('\0')));
  if (addLineFeed) data += '\n';
  message.AddMember("msg", rapidjson::StringRef(name), a);
  message.AddMember("data", textJson(data), a);
  if (prefix) message.AddMember("prefix", textJson(*prefix), a);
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
  rapidjson::Document message(rapidjson::kObjectType);
  JsonAllocator& a = message.GetAllocator();
  rapidjson::Value data(rapidjson::kObjectType);
  data.AddMember("solveTime", solveTime, a);
  if (verified) data.AddMember("verifiedOK", verificationPassed, a);
  if (solution.objectiveValue().count() > 0) {
    data.AddMember("objective", objectiveJson(solution.objectiveValue(), a), a);
  }
  rapidjson::Value values(rapidjson::kArrayType);
  values.Reserve(solution.nbIntVars() + solution.nbIntervalVars(), a);
  for (uint32_t i = 0; i < solution.nbIntVars(); ++i) {
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("id", intVarIds_[i], a);
    rapidjson::Value value;
    if (!solution.isIntAbsent(i)) value.SetInt(solution.intValue(i));
    entry.AddMember("value", value, a);
    values.PushBack(entry, a);
  }
  for (uint32_t j = 0; j < solution.nbIntervalVars(); ++j) {
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("id", intervalVarIds_[j], a);
    rapidjson::Value value;
    if (!solution.isIntervalAbsent(j)) {
      value.SetObject();
      value.AddMember("start", solution.intervalStart(j), a);
      value.AddMember("end", solution.intervalEnd(j), a);
    }
    entry.AddMember("value", value, a);
    values.PushBack(entry, a);
  }
  data.AddMember("values", values, a);
  message.AddMember("msg", "solution", a);
  message.AddMember("data", data, a);
  sendMessage(message);
}

void ServerReporter::lowerBound(const ObjectiveValue& bound, double solveTime) {
  rapidjson::Document message(rapidjson::kObjectType);
  JsonAllocator& a = message.GetAllocator();
  rapidjson::Value data(rapidjson::kObjectType);
  data.AddMember("solveTime", solveTime, a);
  if (bound.count() == 1) {
    data.AddMember("value", objectiveJson(bound, a), a);
  } else if (bound.count() > 1) {
    data.AddMember("lowerBound", objectiveJson(bound, a), a);
  }
  message.AddMember("msg", "lowerBound", a);
  message.AddMember("data", data, a);
  sendMessage(message);
}

void ServerReporter::sendTextModel(std::string_view text) {
  sendText("textModel", text, false, nullptr);
}

}  // namespace morvane::master
