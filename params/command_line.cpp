#include "params/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "params/lower_names.h"
#include "params/parameters.h"
#include "params/perfect_hash.h"

namespace morvane {
namespace {

#define MORVANE_WORKER_SETTER_Worker(Name) &WorkerParameters::parse##Name
#define MORVANE_WORKER_SETTER_Gap(Name) nullptr
#define MORVANE_WORKER_SETTER_Global(Name) nullptr
#define MORVANE_TABLE_ROW(Name, field, Scope, ...)                                     \
  ParameterTableEntry{lower_names::Name.text, lower_names::Name.length,              \
                      &Parameters::parse##Name, MORVANE_WORKER_SETTER_##Scope(Name)},

constexpr std::array<ParameterTableEntry, kParameterCount> kOptions{
    MORVANE_PARAMETERS(MORVANE_TABLE_ROW)};
#undef MORVANE_TABLE_ROW

constexpr auto kOptionNames = namesOf(kOptions);
constexpr auto kOptionHash = buildPerfectHash<2048>(kOptionNames);

// No parameter name is this long; a longer option cannot match and is not copied.
constexpr std::size_t kMaxNameLength = 64;
// The largest worker number an option may name: far beyond any number of threads a solve runs,
// and its overrides take some 32 MB.
constexpr unsigned long kMaxWorkerNumber = 65535;

}  // namespace

const std::array<ParameterTableEntry, kParameterCount> commandLineOptions = kOptions;

const ParameterTableEntry* findCommandLineOption(std::string_view lowerName) {
  const int index = kOptionHash.find(lowerName, kOptionNames);
  return index < 0 ? nullptr : &commandLineOptions[static_cast<std::size_t>(index)];
}

void CommandLineParser::parse(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    char* argument = argv[i];
    if (std::strncmp(argument, "--", 2) != 0) {
      unrecognized(argument);
      continue;
    }
    if (const char* equals = std::strchr(argument, '=')) {
      const std::string_view name(argument, static_cast<std::size_t>(equals - argument));
      if (!setOption(name, equals + 1)) unrecognized(argument);
      continue;
    }
    if (i + 1 == argc) {
      throw std::runtime_error(std::string("Missing value for command line option: ") + argument);
    }
    if (setOption(argument, argv[i + 1])) {
      ++i;
    } else {
      // The next entry is looked at as an argument of its own.
      unrecognized(argument);
    }
  }
}

void CommandLineParser::unrecognized(char* argument) {
  if (!keepUnrecognized_) {
    throw std::runtime_error(std::string("Unrecognized command line option: ") + argument);
  }
  unrecognized_.push_back(argument);
}

bool CommandLineParser::setOption(std::string_view name, const char* value) {
  std::string_view option = name.substr(2);
  bool forWorker = false;
  uint32_t worker = 0;
  constexpr std::string_view kWorker = "worker";
  if (option.size() > kWorker.size() && option.substr(0, kWorker.size()) == kWorker &&
      option[kWorker.size()] >= '0' && option[kWorker.size()] <= '9') {
    const std::string_view rest = option.substr(kWorker.size());
    const std::size_t dot = rest.find('.');
    const auto invalid = [&] {
      return std::runtime_error("Invalid worker specification: " + std::string(name));
    };
    if (dot == std::string_view::npos) throw invalid();
    const std::string numberText(rest.substr(0, dot));
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(numberText.c_str(), &end, 0);
    if (*end != '\0') throw invalid();
    // An override exists for every worker up to the one named, so the number bounds the memory
    // a short argument can claim (each override is a whole worker record). A larger number, or
    // an overflowing text, must not wrap around to some small worker either.
    if (errno == ERANGE || number > kMaxWorkerNumber) throw invalid();
    forWorker = true;
    worker = static_cast<uint32_t>(number);
    option = rest.substr(dot + 1);
  }

  const ParameterTableEntry* entry = nullptr;
  if (option.size() <= kMaxNameLength) {
    char lower[kMaxNameLength];
    for (std::size_t i = 0; i < option.size(); ++i) {
      const char c = option[i];
      lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    entry = findCommandLineOption(std::string_view(lower, option.size()));
  }
  if (entry == nullptr) {
    if (forWorker) throw std::runtime_error("Invalid worker option: " + std::string(name));
    return false;
  }
  if (!forWorker) {
    entry->setGlobal(parameters_, value);
    return true;
  }
  if (entry->setWorker == nullptr) {
    throw std::runtime_error("Parameter cannot be used for individual workers: " +
                             std::string(name));
  }
  std::vector<WorkerParameters>& overrides = parameters_.workerOverrides;
  if (overrides.size() <= worker) {
    overrides.reserve(static_cast<std::size_t>(worker) + 1);
    while (overrides.size() <= worker) overrides.push_back(parameters_.workerTemplate);
  }
  entry->setWorker(overrides[worker], value);
  return true;
}

void Parameters::parseCommandLine(int& argc, char** argv) {
  CommandLineParser parser(*this, true);
  parser.parse(argc, argv);
  const std::vector<char*>& kept = parser.unrecognized();
  for (std::size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
  argc = static_cast<int>(kept.size());
}

void Parameters::parseCommandLineStrict(int argc, char** argv) {
  CommandLineParser parser(*this, false);
  parser.parse(argc, argv);
}

}  // namespace morvane
