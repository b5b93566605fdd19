/*
 * Turns benchmark data files into model documents written as JSON text. benchDataRows reads a file
 * as rows of integers, which jobShopDocument and pattersonDocument walk while writing three
 * streams: the intervals (refs), the constraints between them (model) and their end expressions
 * (ends). benchDocument then wraps the three with the name and the objective. Constraints name an
 * interval by its position in refs. findBenchInstance stands apart: it only locates the file to
 * read.
 */
#pragma once
#ifndef CORVALA_SOURCE_DIR
#error "Define CORVALA_SOURCE_DIR (the path of the source tree), as bench/CMakeLists.txt does."
#endif
// Benchmark instances from the shared data folder as model documents: job shops in the
// OR-Library format (one interval per operation, precedences along each job, one noOverlap per
// machine) and project schedules in Patterson's format (one interval per activity, precedences to
// its successors, one cumulLe of pulses per resource), both minimising the largest end. Files are
// found under CORVALA_BENCH_DATA, else under shared/bench-data beside the repository or a folder
// above it; an empty path means not found.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvane::bench {

// `relative` as in "jsplib/instances/ft10" or "psplib/J30_1.txt".
inline std::string findBenchInstance(const std::string& relative) {
  namespace fs = std::filesystem;
  std::vector<fs::path> roots;
  if (const char* env = std::getenv("CORVALA_BENCH_DATA")) roots.emplace_back(env);
  // Roots are tried from the source folder upward: for a source folder /a/b the candidates are
  // /a/b/shared/bench-data, /a/shared/bench-data, then /shared/bench-data; the loop stops where a
  // path is its own parent.
  for (fs::path dir = fs::path(CORVALA_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
    roots.push_back(dir / "shared" / "bench-data");
    if (dir == dir.parent_path()) break;
  }
  for (const fs::path& root : roots) {
    const fs::path p = root / relative;
    // The first root holding the file wins, so the environment variable takes precedence.
    if (fs::exists(p)) return p.string();
  }
  return "";
}

// The numbers of a data file, line by line; empty lines and '#' comments skipped.
inline std::vector<std::vector<int>> benchDataRows(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<int>> rows;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<int> row;
    // Reading stops at the first token that is not an integer, so anything after it on the line is
    // dropped.
    for (int x; s >> x;) row.push_back(x);
    // Lines with no leading number are left out, so row indices count numeric lines only.
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

inline std::string intervalRef(int length) {
  return R"({"func":"intervalVar","args":[],"lengthMin":)" + std::to_string(length) +
         R"(,"lengthMax":)" + std::to_string(length) + "}";
}
inline std::string precedenceRef(int from, int to) {
  return R"({"func":"endBeforeStart","args":[{"ref":)" + std::to_string(from) +
         R"(},{"ref":)" + std::to_string(to) + "}]}";
}

inline std::string benchDocument(const std::string& name, const std::string& model,
                                 const std::string& refs, const std::string& ends) {
  return R"({"name":")" + name + R"(","model":[)" + model + R"(],"refs":[)" + refs +
         R"(],"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" + ends +
         "]]}]}}";
}

inline std::string jobShopDocument(const std::string& path, const std::string& name) {
  const std::vector<std::vector<int>> rows = benchDataRows(path);
  if (rows.empty() || rows[0].size() < 2) return "";
  const int jobs = rows[0][0];
  const int machines = rows[0][1];
  std::ostringstream model, refs, ends;
  std::vector<std::vector<int>> onMachine(size_t(machines > 0 ? machines : 0));
  int ref = 0;
  for (int j = 0; j < jobs && j + 1 < int(rows.size()); ++j) {
    const std::vector<int>& row = rows[size_t(j) + 1];
    for (int k = 0; k < machines; ++k) {
      // Each job row lists machine and duration pairs; with 10 machines, operation 3 of job 2 gets
      // ref 23.
      const int m = row[2 * size_t(k)];
      const int d = row[2 * size_t(k) + 1];
      if (ref) refs << ",";
      refs << intervalRef(d);
      onMachine[size_t(m)].push_back(ref);
      if (k) {
        if (model.tellp() > 0) model << ",";
        model << precedenceRef(ref - 1, ref);
      }
      ++ref;
    }
    if (j) ends << ",";
    // ref - 1 is the job's last operation, whose end enters the objective.
    ends << R"({"func":"endOf","args":[{"ref":)" << ref - 1 << "}]}";
  }
  for (const std::vector<int>& ops : onMachine) {
    // Every machine gets a noOverlap, an empty sequence if no operation uses it.
    model << R"(,{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)";
    for (size_t i = 0; i < ops.size(); ++i) model << (i ? "," : "") << R"({"ref":)" << ops[i] << "}";
    model << "]]}]}";
  }
  return benchDocument(name, model.str(), refs.str(), ends.str());
}

inline std::string pattersonDocument(const std::string& path, const std::string& name) {
  std::vector<int> tokens;
  for (const std::vector<int>& row : benchDataRows(path)) tokens.insert(tokens.end(), row.begin(), row.end());
  size_t at = 0;
  // Past the last token take yields 0, so a short file reads as zeros rather than out of range.
  auto take = [&] { return at < tokens.size() ? tokens[at++] : 0; };
  const int activities = take();
  const int resources = take();
  std::vector<int> capacity(size_t(resources > 0 ? resources : 0));
  for (int& c : capacity) c = take();
  std::vector<std::vector<int>> demands(capacity.size());
  std::ostringstream model, refs, ends;
  for (int a = 0; a < activities; ++a) {
    if (a) {
      refs << ",";
      ends << ",";
    }
    // Each activity reads its duration, one demand per resource, a successor count and that many
    // successors.
    refs << intervalRef(take());
    ends << R"({"func":"endOf","args":[{"ref":)" << a << "}]}";
    for (std::vector<int>& d : demands) d.push_back(take());
    const int successors = take();
    for (int k = 0; k < successors; ++k) {
      if (model.tellp() > 0) model << ",";
      // Successors are numbered from 1 in the file and become 0-based refs: successor 5 is ref 4.
      model << precedenceRef(a, take() - 1);
    }
  }
  for (size_t r = 0; r < capacity.size(); ++r) {
    std::string pulses;
    for (int a = 0; a < activities; ++a) {
      if (demands[r][size_t(a)] <= 0) continue;
      if (!pulses.empty()) pulses += ",";
      pulses += R"({"func":"pulse","args":[{"ref":)" + std::to_string(a) + "}," +
                std::to_string(demands[r][size_t(a)]) + "]}";
    }
    // A resource no activity demands gets no cumulLe.
    if (pulses.empty()) continue;
    model << R"(,{"func":"cumulLe","args":[{"func":"cumulSum","args":[[)" << pulses << "]]},"
          << capacity[r] << "]}";
  }
  return benchDocument(name, model.str(), refs.str(), ends.str());
}

}  // namespace morvane::bench
