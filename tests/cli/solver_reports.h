#pragma once
#ifndef CORVALA_BINARY
#error "Define CORVALA_BINARY (the path of the built program), as tests/CMakeLists.txt does."
#endif
// What a run's output says of its solutions and its end, read the same way from a text log and
// from a server's lines, for the whole-program tests that flood the master with solutions or
// leave its output unread. A line that is not whole (a server line that is no JSON object with a
// "msg") is noted, the first one, and skipped; the callers decide what must hold.
#include "base/json.h"  // before anything that includes RapidJSON

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/server_process.h"

namespace morvane::testing {

// One interval with default bounds, its end maximised: without a relative gap tolerance the
// search climbs by one at each solution, a log line each.
inline const std::string kClimbMembers =
    R"("model":[],"refs":[{"func":"intervalVar","args":[]}],)"
    R"("objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";

// The members of a model of many variables: one interval whose end is maximised and `integers`
// integers in 0..10, each under x <= 10, which presolve takes off, so that nothing watches them.
inline std::string freeIntegerMembers(int integers) {
  std::string refs = R"({"func":"intervalVar","args":[]})";
  std::string model;
  for (int i = 0; i < integers; ++i) {
    refs += R"(,{"func":"intVar","args":[],"min":0,"max":10})";
    model += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
             std::to_string(i + 1) + "},10]}";
  }
  return R"("model":[)" + model + R"(],"refs":[)" + refs +
         R"(],"objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";
}

struct Reported {
  int64_t solutions = 0;       // solution lines or messages
  int64_t unverified = 0;      // of those, not verified
  int64_t afterLimit = 0;      // of those, after the time limit's line
  std::string last;            // the last one's objective, as printed
  std::string summaryBest;     // the summary's objective
  int64_t summaryCount = -1;   // the summary's solution count
  double duration = -1;        // the summary's duration, in seconds
  bool summaryLast = false;    // the summary ends the output
  bool limitReached = false;   // the time limit's line came
  bool aborted = false;        // the abort's warning came
  int64_t limitLines = 0;      // how many times each came
  int64_t abortWarnings = 0;
  std::set<std::vector<int64_t>> assignments;  // the values of each (server only)
  int64_t largestValue = -1;   // the largest value of any of them (server only)
  std::string problem;         // the first line that is not whole
};

// Seconds of a log duration: [[days:]hours:]minutes:seconds.
inline double logSeconds(const std::string& text) {
  double seconds = 0;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ':');) seconds = seconds * 60 + std::stod(part);
  return seconds;
}

inline Reported fromLog(const std::string& log) {
  Reported r;
  const std::vector<std::string> lines = linesOf(log);
  for (const std::string& line : lines) {
    if (line.find("Time limit reached") != std::string::npos) {
      r.limitReached = true;
      ++r.limitLines;
    }
    if (line.find("Abort requested (Ctrl-C)") != std::string::npos) {
      r.aborted = true;
      ++r.abortWarnings;
    }
    const size_t at = line.find(" Solution ");
    if (at != std::string::npos) {
      ++r.solutions;
      r.afterLimit += r.limitReached;
      r.last = line.substr(at + 10, line.find(' ', at + 10) - (at + 10));
      r.unverified += line.find("[Verified] Worker ") == std::string::npos;
    }
    if (line.find("Objective value: ") != std::string::npos) {
      r.summaryBest = line.substr(line.find(": ") + 2);
    }
    if (line.find("Solutions: ") != std::string::npos) {
      r.summaryCount = std::stoll(line.substr(line.find(": ") + 2));
    }
    if (line.find("Total duration: ") != std::string::npos) {
      r.duration = logSeconds(line.substr(line.find(": ") + 2));
    }
  }
  // The statistics end the log: its duration, its memory and the closing rule.
  const size_t n = lines.size();
  r.summaryLast = n >= 3 && log.back() == '\n' &&
                  lines[n - 1].find_first_not_of('-') == std::string::npos &&
                  lines[n - 3].find("Total duration: ") != std::string::npos;
  return r;
}

// The lines of a server's standard output, its handshake reply included; `ended` says whether the
// last one ended with its line feed.
inline Reported fromServerLines(const std::vector<std::string>& lines, bool ended) {
  Reported r;
  for (const std::string& line : lines) {
    rapidjson::Document message;
    message.Parse(line.c_str(), line.size());
    if (message.HasParseError() || !message.IsObject() || !message.HasMember("msg")) {
      if (r.problem.empty()) {
        r.problem = line.substr(0, 200) + " (" + std::to_string(line.size()) + " bytes)";
      }
      continue;
    }
    const std::string msg = message["msg"].GetString();
    r.summaryLast = msg == "summary";
    if (msg == "handshake") continue;
    const rapidjson::Value& data = message["data"];
    if (msg == "log" && std::string(data.GetString()).find("Time limit reached") != std::string::npos) {
      r.limitReached = true;
      ++r.limitLines;
    } else if (msg == "warning" &&
               std::string(data.GetString()).find("Abort requested") != std::string::npos) {
      r.aborted = true;
      ++r.abortWarnings;
    } else if (msg == "solution") {
      ++r.solutions;
      r.afterLimit += r.limitReached;
      r.unverified += !data["verifiedOK"].GetBool();
      if (data.HasMember("objective")) r.last = std::to_string(data["objective"].GetDouble());
      std::vector<int64_t> values;
      for (const rapidjson::Value& v : data["values"].GetArray()) {
        if (v["value"].IsInt64()) values.push_back(v["value"].GetInt64());
        if (v["value"].IsInt64()) r.largestValue = std::max(r.largestValue, v["value"].GetInt64());
      }
      r.assignments.insert(values);
    } else if (msg == "summary") {
      if (data.HasMember("objective")) r.summaryBest = std::to_string(data["objective"].GetDouble());
      r.summaryCount = data["nbSolutions"].GetInt64();
      r.duration = data["duration"].GetDouble();
    }
  }
  r.summaryLast = r.summaryLast && ended;
  return r;
}

inline Reported fromServer(const std::string& output) {
  return fromServerLines(linesOf(output), !output.empty() && output.back() == '\n');
}

}  // namespace morvane::testing
