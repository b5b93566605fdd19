// Reading a model document: a chain of N intervals (fixed lengths, an endBeforeStart between
// each one and the next, the largest end minimised), about 157 bytes of JSON per interval, built
// in memory once per size. Parse takes the text to a DOM; ReadModel builds the model from a
// parsed DOM; ReadFile does what the program does with --model: the file (written to a temporary
// folder) to a filled model. The Decimals cases add a float comparison of two decimals per
// interval. Bytes per second count the document's text.
//
// The Numbers cases read a small model beside a member the reader ignores that holds 10^6
// decimals, all written alike: `1.0` (as Python's json writes every integral float), `1.5` (the
// shortest form of its double) or `0.10000000000000001` (17 digits), as `--model` reads a file
// (ReadFileNumbers) and as the server reads a "solve" line (ReadLineNumbers), each with the
// record that keeps the warm start's levels as written. Besides the time, each gives the peak
// resident memory that one read adds to the process (peakMB: the kernel's high-water mark, reset
// before the read, over the resident set before it, with freed heap returned first).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/json.h"
#include "model/model.h"
#include "model/reader/model_reader.h"
#include "model/reader/solution_reader.h"
#include "params/parameters.h"
#include "instance_documents.h"
#include "peak_memory.h"

namespace {

using namespace morvane;

std::string chainDocument(int n) {
  std::string model;
  std::string refs;
  std::string ends;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      refs += ',';
      ends += ',';
    }
    refs += bench::intervalRef(1 + i % 10);
    ends += R"({"func":"endOf","args":[{"ref":)" + std::to_string(i) + "}]}";
    if (i + 1 < n) {
      if (i > 0) model += ',';
      model += bench::precedenceRef(i, i + 1);
    }
  }
  return bench::benchDocument("chain", model, refs, ends);
}

// The chain with decimals: each interval's start, scaled, is also bounded by a float comparison,
// `start * a <= b` with a and b written as a shortest-form writer writes doubles (about half
// with 16 or 17 significant digits, the others everyday decimals such as 113.0355).
std::string decimalChainDocument(int n) {
  std::string text = chainDocument(n);
  std::string comparisons;
  uint64_t state = 86;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 11;
  };
  auto decimal = [&](bool everyday) {
    const double x = everyday ? double(next() % 100000000) / 10000.0
                              : double(next()) / double(uint64_t(1) << 53) * 1000.0;
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
  };
  for (int i = 0; i < n; ++i) {
    comparisons += R"(,{"func":"floatLe","args":[{"func":"floatTimes","args":[{"func":"startOf",)"
                   R"("args":[{"ref":)" +
                   std::to_string(i) + "}]}," + decimal(i % 2 == 0) + "]}," +
                   decimal(i % 2 == 0) + "]}";
  }
  const size_t modelEnd = text.find(R"(],"refs")");
  text.insert(modelEnd, comparisons);
  return text;
}

// The document of `n` intervals, with decimals or without, built once.
const std::string& cachedChain(int n, bool decimals = false) {
  static std::map<std::pair<int, bool>, std::string> documents;
  auto [it, inserted] = documents.try_emplace({n, decimals});
  if (inserted) it->second = decimals ? decimalChainDocument(n) : chainDocument(n);
  return it->second;
}

// That document in a temporary file, written once and removed at exit.
const std::string& cachedChainFile(int n, bool decimals = false) {
  struct Files {
    std::map<std::pair<int, bool>, std::string> paths;
    ~Files() {
      for (const auto& [n, path] : paths) std::filesystem::remove(path);
    }
  };
  static Files files;
  auto [it, inserted] = files.paths.try_emplace({n, decimals});
  if (inserted) {
    it->second = (std::filesystem::temp_directory_path() /
                  ("corvala_read_bench_" + std::string(decimals ? "decimals_" : "") +
                   std::to_string(n) + ".json"))
                     .string();
    std::ofstream(it->second, std::ios::binary) << cachedChain(n, decimals);
  }
  return it->second;
}

void readInto(const rapidjson::Document& document, benchmark::State& state) {
  Parameters parameters;
  model::Model model;
  model::VariableIds ids;
  model::readModel(document, model, parameters, ids);
  if (model.nodes().empty()) state.SkipWithError("empty model");
}

void BM_ReadParse(benchmark::State& state) {
  const std::string& text = cachedChain(int(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    if (!parseJson(document, text)) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(document.MemberCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadModel(benchmark::State& state) {
  const std::string& text = cachedChain(int(state.range(0)));
  rapidjson::Document document;
  if (!parseJson(document, text)) state.SkipWithError("parse error");
  for (auto _ : state) readInto(document, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadFile(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string& path = cachedChainFile(n);
  for (auto _ : state) {
    JsonFile file;
    if (file.read(path) != JsonFileStatus::Ok) state.SkipWithError("read error");
    readInto(file.document(), state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cachedChain(n).size()));
}
BENCHMARK(BM_ReadFile)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same with a float comparison of two decimals per interval.
void BM_ReadParseDecimals(benchmark::State& state) {
  const std::string& text = cachedChain(int(state.range(0)), true);
  for (auto _ : state) {
    rapidjson::Document document;
    if (!parseJson(document, text)) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(document.MemberCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadParseDecimals)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadFileDecimals(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string& path = cachedChainFile(n, true);
  for (auto _ : state) {
    JsonFile file;
    if (file.read(path) != JsonFileStatus::Ok) state.SkipWithError("read error");
    readInto(file.document(), state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cachedChain(n, true).size()));
}
BENCHMARK(BM_ReadFileDecimals)->Arg(100000)->Unit(benchmark::kMillisecond);

constexpr int kNumbers = 1000000;
const char* const kNumberTexts[] = {"1.0", "1.5", "0.10000000000000001"};

// A one-interval model and 10^6 copies of decimal `kind` in a member the reader ignores.
const std::string& cachedNumbers(int kind) {
  static std::map<int, std::string> documents;
  auto [it, inserted] = documents.try_emplace(kind);
  if (inserted) {
    std::string numbers;
    numbers.reserve(size_t(kNumbers) * (std::strlen(kNumberTexts[kind]) + 1));
    for (int i = 0; i < kNumbers; ++i) {
      if (i > 0) numbers += ',';
      numbers += kNumberTexts[kind];
    }
    it->second = R"({"msg":"solve","model":[{"ref":0}],"refs":[)" + bench::intervalRef(3) +
                 R"(],"ignored":[)" + numbers + "]}";
  }
  return it->second;
}

const std::string& cachedNumbersFile(int kind) {
  struct Files {
    std::map<int, std::string> paths;
    ~Files() {
      for (const auto& [kind, path] : paths) std::filesystem::remove(path);
    }
  };
  static Files files;
  auto [it, inserted] = files.paths.try_emplace(kind);
  if (inserted) {
    it->second = (std::filesystem::temp_directory_path() /
                  ("corvala_read_bench_numbers_" + std::to_string(kind) + ".json"))
                     .string();
    std::ofstream(it->second, std::ios::binary) << cachedNumbers(kind);
  }
  return it->second;
}

void BM_ReadFileNumbers(benchmark::State& state) {
  const int kind = int(state.range(0));
  const std::string& path = cachedNumbersFile(kind);
  auto read = [&] {
    JsonFile file(model::kWarmStartLevels);
    if (file.read(path) != JsonFileStatus::Ok) state.SkipWithError("read error");
    readInto(file.document(), state);
  };
  state.counters["peakMB"] = bench::peakMegabytes(read);
  for (auto _ : state) read();
  state.SetLabel(kNumberTexts[kind]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cachedNumbers(kind).size()));
}
BENCHMARK(BM_ReadFileNumbers)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ReadLineNumbers(benchmark::State& state) {
  const int kind = int(state.range(0));
  const std::string& text = cachedNumbers(kind);
  auto read = [&] {
    rapidjson::Document document;
    BigIntegers bigIntegers(model::kWarmStartLevels);
    if (!parseJsonBytes(document, text.data(), text.size(), &bigIntegers)) {
      state.SkipWithError("parse error");
    }
    benchmark::DoNotOptimize(document.MemberCount());
  };
  state.counters["peakMB"] = bench::peakMegabytes(read);
  for (auto _ : state) read();
  state.SetLabel(kNumberTexts[kind]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadLineNumbers)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
