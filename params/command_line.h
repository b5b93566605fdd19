#pragma once
// Engine options on the command line: "--<name> value", "--<name>=value", and the per-worker
// forms "--worker<N>.<name> value" / "--worker<N>.<name>=value" (N in decimal, 0x hexadecimal
// or leading-zero octal). Names are matched without regard to case against `commandLineOptions`,
// one row per catalogue parameter in catalogue order, through a compile-time perfect hash.
//
// Options are applied left to right through the text setters, so a later option wins and a
// global option rewrites every override that exists when it is applied. A per-worker option
// first grows the override list with copies of the template up to its worker. Errors are
// std::runtime_error; options applied before an error stay applied.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvane {

struct Parameters;
struct WorkerParameters;

struct ParameterTableEntry {
  const char* name;  // lower case
  uint32_t length;
  void (*setGlobal)(Parameters&, const char*);
  void (*setWorker)(WorkerParameters&, const char*);  // null for global-only parameters
};

inline constexpr std::size_t kParameterCount = 107;
extern const std::array<ParameterTableEntry, kParameterCount> commandLineOptions;

// The row whose name equals `lowerName` exactly, or null.
const ParameterTableEntry* findCommandLineOption(std::string_view lowerName);

class CommandLineParser {
public:
  CommandLineParser(Parameters& parameters, bool keepUnrecognized)
      : parameters_(parameters), keepUnrecognized_(keepUnrecognized) {}

  void parse(int argc, char** argv);
  // `name` is the option with its two dashes. Returns false when it names no parameter and no
  // worker; throws on a bad worker form, a global-only parameter for a worker, or a bad value.
  bool setOption(std::string_view name, const char* value);

  const std::vector<char*>& unrecognized() const { return unrecognized_; }

private:
  void unrecognized(char* argument);

  Parameters& parameters_;
  std::vector<char*> unrecognized_;
  bool keepUnrecognized_;
};

}  // namespace morvane
