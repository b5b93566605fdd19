#include "fuzz/fuzz_entries.h"

#include "base/json.h"  // before anything that includes RapidJSON

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <sstream>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/mrv_exception.h"
#include "base/reporter.h"
#include "master/log_printer.h"
#include "master/server.h"
#include "model/model.h"
#include "model/reader/model_reader.h"
#include "model/reader/solution_reader.h"
#include "model/solution.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"

namespace morvane::fuzz {

namespace {

// Output nobody reads: the writers run whole, but a large model costs no memory.
class DiscardBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

class DiscardStream : public std::ostream {
public:
  DiscardStream() : std::ostream(&buffer_) {}

private:
  DiscardBuffer buffer_;
};

std::string unexpected(const char* where, std::string_view what) {
  return std::string(where) + ": " + std::string(what);
}

// The errors a step may end in and still keep the promise.
enum class Expected { Nothing, MrvException, RuntimeError };

// Judges the exception in flight (called inside a catch block): "" when it is the step's
// expected error with a message, else what broke the promise. `prefix` is the text every
// expected MrvException of the step begins with.
std::string judgeCurrentException(const char* where, Expected expected,
                                  std::string_view prefix = "") {
  try {
    throw;
  } catch (const json_detail::JsonCheckFailure& error) {
    return unexpected(where, "the JSON adapter's last guard fired: " + error.message());
  } catch (const MrvException& error) {
    if (expected != Expected::MrvException) {
      return unexpected(where, "MrvException where none is expected: " + error.message());
    }
    if (error.message().size() <= prefix.size() || !error.message().starts_with(prefix)) {
      return unexpected(where, "MrvException without its message: \"" + error.message() + "\"");
    }
  } catch (const std::runtime_error& error) {
    if (expected != Expected::RuntimeError) {
      return unexpected(where, std::string("runtime error where none is expected: ") +
                                   error.what());
    }
  } catch (const std::exception& error) {
    return unexpected(where, std::string("exception of type ") + typeid(error).name() + ": " +
                                 error.what());
  } catch (...) {
    return unexpected(where, "exception of unknown type");
  }
  return "";
}

bool parseDocument(rapidjson::Document& document, const uint8_t* data, std::size_t size,
                   BigIntegers* bigIntegers = nullptr) {
  // As the program parses a model file it has read.
  return parseJson(document, std::string(reinterpret_cast<const char*>(data), size), bigIntegers);
}

// Writes `model` in both forms. The script writer may refuse parameters that differ between
// workers where they must agree: that is its documented runtime error.
std::string writeBothForms(model::Model& model, const Parameters& parameters) {
  DiscardStream out;
  try {
    model::writeTextModel(out, model);
  } catch (...) {
    return judgeCurrentException("text writer", Expected::Nothing);
  }
  try {
    model::writeScriptModel(out, model, parameters);
  } catch (...) {
    return judgeCurrentException("script writer", Expected::RuntimeError);
  }
  return "";
}

// A model whose variables are declared at reference ids 0, 1, 3, 4 and 6, with an expression at
// id 2 and a reference at id 5 that declares nothing, so that a solution can name a variable
// of each kind, a non-variable and an id beyond every reference.
constexpr const char* kFixedModel = R"({
  "model": [{"func": "intLe", "args": [{"ref": 2}, 10]}, {"ref": 4}, {"ref": 6}],
  "refs": [
    {"func": "intVar", "args": [], "min": -5, "max": 20},
    {"func": "intervalVar", "args": []},
    {"func": "intPlus", "args": [{"ref": 0}, {"ref": 3}]},
    {"func": "boolVar", "args": [], "min": false, "max": true},
    {"func": "intervalVar", "args": [], "optional": true},
    {"func": "intPlus", "args": [{"ref": 0}, 1]},
    {"func": "intVar", "args": []}
  ],
  "objective": {"func": "minimize", "args": [{"ref": 2}]}
})";

bool sameValues(const Solution& a, const Solution& b) {
  if (a.nbIntVars() != b.nbIntVars() || a.nbIntervalVars() != b.nbIntervalVars()) return false;
  for (uint32_t i = 0; i < a.nbIntVars(); ++i) {
    if (a.intValue(i) != b.intValue(i)) return false;
  }
  for (uint32_t j = 0; j < a.nbIntervalVars(); ++j) {
    if (a.intervalStart(j) != b.intervalStart(j) || a.intervalEnd(j) != b.intervalEnd(j)) {
      return false;
    }
  }
  const ObjectiveValue& x = a.objectiveValue();
  const ObjectiveValue& y = b.objectiveValue();
  if (x.count() != y.count() || x.minimize() != y.minimize()) return false;
  for (uint32_t i = 0; i < x.count(); ++i) {
    // An absent level may be a NaN; compare bit for bit.
    const double p = x.level(i);
    const double q = y.level(i);
    if (std::memcmp(&p, &q, sizeof p) != 0) return false;
  }
  return true;
}

struct SolutionDeleter {
  void operator()(Solution* solution) const { Solution::destroy(solution); }
};

// Splits the input at line ends and NUL bytes; the pieces stay alive with the vector.
std::vector<std::string> splitArguments(const uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"corvala"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' || c == '\0') {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string runModelDocument(const uint8_t* data, std::size_t size) {
  rapidjson::Document document;
  BigIntegers bigIntegers(model::kWarmStartLevels);
  if (!parseDocument(document, data, size, &bigIntegers)) return "";
  Parameters parameters;
  model::Model model;
  model::VariableIds ids;
  try {
    model::readModel(document, model, parameters, ids, &bigIntegers);
  } catch (...) {
    return judgeCurrentException("model reader", Expected::MrvException);
  }
  try {
    // What presolve and the solution check work on.
    model::Model copy(model);
  } catch (...) {
    return judgeCurrentException("model copy", Expected::Nothing);
  }
  return writeBothForms(model, parameters);
}

std::string runSolution(const uint8_t* data, std::size_t size) {
  Parameters parameters;
  model::Model model;
  model::VariableIds ids;
  {
    rapidjson::Document fixed;
    fixed.Parse(kFixedModel);
    model::readModel(fixed, model, parameters, ids);
  }
  rapidjson::Document document;
  if (!parseDocument(document, data, size)) return "";
  std::unique_ptr<Solution, SolutionDeleter> solution;
  try {
    solution.reset(model::readSolution(document, true, model::VariableIdLookup(ids)));
  } catch (...) {
    return judgeCurrentException("solution reader", Expected::MrvException,
                                 "Error parsing solution: ");
  }
  std::unique_ptr<Solution, SolutionDeleter> clone(Solution::clone(solution.get()));
  if (!sameValues(*solution, *clone)) return "solution clone: values differ from the original";
  model.setWarmStart(solution.release());
  return writeBothForms(model, parameters);
}

std::string runCommandLine(const uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = splitArguments(data, size);
  {
    // The strict form sees the arguments behind the program name and refuses what is no option.
    std::vector<std::string> copy(arguments.begin() + 1, arguments.end());
    std::vector<char*> argv = argumentVector(copy);
    Parameters strict;
    try {
      strict.parseCommandLineStrict(static_cast<int>(copy.size()), argv.data());
    } catch (...) {
      if (std::string broken = judgeCurrentException("strict command line",
                                                     Expected::RuntimeError);
          !broken.empty()) {
        return broken;
      }
    }
  }
  std::vector<char*> argv = argumentVector(arguments);
  const int count = static_cast<int>(arguments.size());
  int argc = count;
  Parameters parameters;
  try {
    parameters.parseCommandLine(argc, argv.data());
  } catch (...) {
    if (argc != count) return "command line: a failed parse changed the argument count";
    return judgeCurrentException("command line", Expected::RuntimeError);
  }
  if (argc < 1 || argc > count || std::strcmp(argv[0], "corvala") != 0) {
    return "command line: the kept arguments lost the program name";
  }
  NullReporter reporter;
  try {
    LogPrinter printer(&reporter, parameters);
    printer.printParameters(parameters,
                            static_cast<unsigned>(parameters.workerOverrides.size() + 1));
  } catch (...) {
    if (std::string broken = judgeCurrentException("parameter listing", Expected::RuntimeError);
        !broken.empty()) {
      return broken;
    }
  }
  model::Model empty;
  return writeBothForms(empty, parameters);
}

namespace {

constexpr double kProtocolTimeLimit = 0.2;

// The command line (the input's second line) with its "parameters" cut down to one worker and
// the harness's time limit; the bytes unchanged when they ask for no more, or are no document
// whose parameters could run longer. Only numbers are cut: a value of another type stays, so
// that the parameter reader still meets it.
std::string boundedInput(std::string_view input) {
  const std::size_t first = input.find('\n');
  if (first == std::string_view::npos) return std::string(input);
  const std::size_t second = input.find('\n', first + 1);
  if (second == std::string_view::npos) return std::string(input);
  const std::string_view line = input.substr(first + 1, second - first - 1);
  // Read as the server reads a line, so that a rewritten line keeps every number it held.
  rapidjson::Document command;
  if (!parseJsonBytes(command, line.data(), line.size(), nullptr) || !command.IsObject()) {
    return std::string(input);
  }
  const auto settings = command.FindMember("parameters");
  if (settings == command.MemberEnd() || !settings->value.IsObject()) return std::string(input);
  bool changed = false;
  for (auto& setting : settings->value.GetObject()) {
    const std::string_view name(setting.name.GetString(), setting.name.GetStringLength());
    if (!setting.value.IsNumber()) continue;
    if (name == "timeLimit" && !(setting.value.GetDouble() <= kProtocolTimeLimit)) {
      setting.value.SetDouble(kProtocolTimeLimit);
      changed = true;
    } else if (name == "nbWorkers" && !(setting.value.IsUint() && setting.value.GetUint() == 1)) {
      setting.value.SetUint(1);
      changed = true;
    }
  }
  if (!changed) return std::string(input);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  command.Accept(writer);
  return std::string(input.substr(0, first + 1)) + buffer.GetString() +
         std::string(input.substr(second));
}

bool isResultMessage(std::string_view msg) {
  return msg == "summary" || msg == "domains" || msg == "textModel";
}

}  // namespace

std::string runProtocol(const uint8_t* data, std::size_t size) {
  std::string input = boundedInput({reinterpret_cast<const char*>(data), size});
  // fmemopen refuses an empty buffer; an empty input is the same as no line at all.
  if (input.empty()) input = " ";
  std::FILE* stream = fmemopen(input.data(), input.size(), "r");
  if (stream == nullptr) return "protocol: cannot open the input as a stream";
  Parameters parameters;
  parameters.nbWorkers = 1;
  parameters.timeLimit = kProtocolTimeLimit;
  std::ostringstream out;
  std::shared_future<void> readerEnd;
  bool succeeded = false;
  try {
    succeeded = runServer(parameters, stream, out, &readerEnd);
  } catch (...) {
    if (readerEnd.valid()) readerEnd.wait();
    std::fclose(stream);
    return judgeCurrentException("protocol", Expected::Nothing);
  }
  // The reading thread reads the memory stream to its end and then ends; the stream and the
  // input must outlive it.
  if (readerEnd.valid()) readerEnd.wait();
  std::fclose(stream);

  const std::string text = out.str();
  if (text.empty()) return "protocol: the run wrote nothing";
  if (text.back() != '\n') return "protocol: the output ends inside a line";
  std::string lastMsg;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    const std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    rapidjson::Document message;
    // Strictly: a client's JSON reader refuses a line that is not UTF-8.
    message.Parse<rapidjson::kParseValidateEncodingFlag>(line.data(), line.size());
    if (message.HasParseError() || !message.IsObject()) {
      return "protocol: an output line is no UTF-8 JSON object: " + std::string(line);
    }
    const auto msg = message.FindMember("msg");
    if (msg == message.MemberEnd() || !msg->value.IsString()) {
      return "protocol: an output line has no string \"msg\": " + std::string(line);
    }
    lastMsg.assign(msg->value.GetString(), msg->value.GetStringLength());
  }
  if (succeeded && !isResultMessage(lastMsg)) {
    return "protocol: a successful run ended with \"" + lastMsg + "\", not its result";
  }
  if (!succeeded && lastMsg != "error") {
    return "protocol: a failed run ended with \"" + lastMsg + "\", not \"error\"";
  }
  return "";
}

}  // namespace morvane::fuzz
