#include "model/reader/solution_reader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/mrv_exception.h"
#include "model/solution.h"

namespace morvane::model {

namespace {

constexpr const char* kPrefix = "Error parsing solution: ";

[[noreturn]] void fail(const char* text) { throw MrvException(std::string(kPrefix) + text); }

struct Entry {
  uint32_t id;
  const rapidjson::Value* value;
};

struct SolutionDeleter {
  void operator()(Solution* solution) const { Solution::destroy(solution); }
};

constexpr const char* kObjectivePlace = "the 'objective' field in the 'solution' message";

// One level of "objective", element `item` of its array (-1: "objective" is the number itself),
// as a double. A level that is no 32-bit integer, or -0, keeps its text in `written`, for the
// messages that quote it: its double may show as another number (1e+17 for 99999999999999999,
// 1.5 for 1.50, six digits for 600000002.5, 0 for -0). An integer beyond the range of a double is
// refused, never read as the largest double.
double readLevel(const rapidjson::Value& level, const BigIntegers* bigIntegers, int64_t item,
                 std::string& written) {
  if (const std::string* beyond =
          bigIntegers != nullptr ? bigIntegers->findBeyondDouble(level) : nullptr) {
    const std::string place =
        item < 0 ? kObjectivePlace : "item " + std::to_string(item) + " of " + kObjectivePlace;
    throw MrvException(std::string(kPrefix) + "Value " + *beyond + " of " + place +
                       " is beyond the range of a double.");
  }
  const bool kept = bigIntegers != nullptr && bigIntegers->findWritten(level) != nullptr;
  if (!level.IsInt() || kept) written = writtenNumber(level, bigIntegers);
  return level.GetDouble();
}

struct ReadObjective {
  ObjectiveValue value;
  std::vector<std::string> written;  // one text per level, or none when no level needs one
};

ReadObjective readObjective(const rapidjson::Value& object, bool minimize,
                            const BigIntegers* bigIntegers) {
  const rapidjson::Value* objective = findMember(object, "objective");
  if (objective == nullptr) return {ObjectiveValue::none(true), {}};
  ReadObjective read;
  if (objective->IsNumber()) {
    read.written.resize(1);
    read.value = ObjectiveValue::single(
        readLevel(*objective, bigIntegers, -1, read.written[0]), minimize);
  } else if (objective->IsNull()) {
    // The absent objective as a solution message writes it: the one absent level of [null].
    read.value = ObjectiveValue::single(ObjectiveValue::absentLevel(), minimize);
  } else {
    if (!objective->IsArray()) fail("invalid 'objective' field in the 'solution' message.");
    std::vector<double> levels;
    levels.reserve(objective->Size());
    read.written.resize(objective->Size());
    for (const rapidjson::Value& level : objective->GetArray()) {
      if (level.IsNumber()) {
        const size_t item = levels.size();
        levels.push_back(readLevel(level, bigIntegers, int64_t(item), read.written[item]));
      } else if (level.IsNull()) {
        levels.push_back(ObjectiveValue::absentLevel());
      } else {
        fail("invalid 'objective' field in the 'solution' message.");
      }
    }
    read.value = ObjectiveValue::levels(levels, minimize);
  }
  const bool anyWritten = std::any_of(read.written.begin(), read.written.end(),
                                      [](const std::string& text) { return !text.empty(); });
  if (!anyWritten) read.written.clear();
  return read;
}

void storeIntValue(Solution& solution, uint32_t index, const rapidjson::Value& value) {
  if (value.IsNull()) {
    solution.setIntValue(index, Solution::AbsentIntValue);
  } else if (value.IsInt()) {
    solution.setIntValue(index, value.GetInt());
  } else {
    fail("invalid value for integer variable in 'solution' message.");
  }
}

void storeInterval(Solution& solution, uint32_t index, const rapidjson::Value& value) {
  if (value.IsNull()) {
    solution.setInterval(index, Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd);
    return;
  }
  if (!value.IsObject()) fail("invalid value for interval variable in 'solution' message.");
  const rapidjson::Value* start = findMember(value, "start");
  if (start == nullptr || !start->IsInt()) {
    fail("invalid value for interval variable in 'solution' message (start field).");
  }
  const rapidjson::Value* end = findMember(value, "end");
  if (end == nullptr || !end->IsInt()) {
    fail("invalid value for interval variable in 'solution' message (end field).");
  }
  solution.setInterval(index, start->GetInt(), end->GetInt());
}

}  // namespace

Solution* readSolution(const rapidjson::Value& object, bool minimize,
                       const VariableIdLookup& lookup, const BigIntegers* bigIntegers) {
  // A value that is no object has no "values" either.
  const rapidjson::Value* values = object.IsObject() ? findMember(object, "values") : nullptr;
  if (values == nullptr || !values->IsArray()) {
    fail("'values' field in the 'solution' message is missing or is not an array.");
  }

  std::vector<Entry> entries;
  entries.reserve(values->Size());
  for (const rapidjson::Value& element : values->GetArray()) {
    const rapidjson::Value* id = element.IsObject() ? findMember(element, "id") : nullptr;
    if (id == nullptr || !id->IsUint()) {
      fail("invalid 'values' field in the 'solution' message (id field).");
    }
    const rapidjson::Value* value = findMember(element, "value");
    if (value == nullptr) fail("invalid 'values' field in the 'solution' message (value field).");
    entries.push_back({id->GetUint(), value});
  }
  // Sorted by id, the entries meet the two sorted lists of the lookup in one forward walk. The
  // document stays as it is: the order is kept on the side.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });

  ReadObjective objective = readObjective(object, minimize, bigIntegers);
  std::unique_ptr<Solution, SolutionDeleter> solution(Solution::create(
      static_cast<uint32_t>(lookup.intVars.size()),
      static_cast<uint32_t>(lookup.intervalVars.size()), std::move(objective.value)));
  if (!objective.written.empty()) solution->setWrittenLevels(std::move(objective.written));

  auto intCursor = lookup.intVars.begin();
  auto intervalCursor = lookup.intervalVars.begin();
  for (const Entry& entry : entries) {
    while (intCursor != lookup.intVars.end() && intCursor->refId < entry.id) ++intCursor;
    if (intCursor != lookup.intVars.end() && intCursor->refId == entry.id) {
      storeIntValue(*solution, intCursor->varIndex, *entry.value);
      continue;
    }
    while (intervalCursor != lookup.intervalVars.end() && intervalCursor->refId < entry.id) {
      ++intervalCursor;
    }
    if (intervalCursor != lookup.intervalVars.end() && intervalCursor->refId == entry.id) {
      storeInterval(*solution, intervalCursor->varIndex, *entry.value);
      continue;
    }
    fail("invalid id of a variable in solution message.");
  }
  return solution.release();
}

}  // namespace morvane::model
