#pragma once
// Reading a solution object, {"values": [{"id", "value"}...], "objective": ...}, into a new
// `Solution`: the warm start of a model document, or a client's solution while a solve runs.
//
// Variables are named by the reference id under which the document declared them; the lookup
// maps ids to variable indices and sets the counts of the solution. A variable without an entry
// stays absent; values are not checked against domains. Every error is an MrvException whose
// text begins "Error parsing solution: "; nothing stays allocated after an error.
#include <string_view>

#include "base/json.h"
#include "model/reader/model_reader.h"

namespace morvane {
class Solution;
}

namespace morvane::model {

// Where the levels that messages quote stand, for the record of the parse (QuotedNumbers): the
// warm start's "objective" in a model document or a "solve" line, that of the "data" in a client's
// "solution" line, and a solution object's own read alone. No other number keeps its text.
inline constexpr std::string_view kWarmStartLevelPath[] = {"warmStart", "objective"};
inline constexpr std::string_view kClientSolutionLevelPath[] = {"data", "objective"};
inline constexpr std::string_view kSolutionLevelPath[] = {"objective"};
inline constexpr QuotedNumbers kWarmStartLevels{kWarmStartLevelPath};
inline constexpr QuotedNumbers kClientSolutionLevels{kClientSolutionLevelPath};
inline constexpr QuotedNumbers kSolutionLevels{kSolutionLevelPath};

// The caller owns the result. `minimize` is the sense recorded with an objective that is given;
// without "objective" the solution has no level and minimises. `bigIntegers` is what the parse of
// the object's document kept, or null: an objective level written as an integer beyond 64 bits
// is then known by its text only when given (the text quoted in messages, and a level beyond the
// range of a double refused), and so is a level written otherwise than its value shows (1.50, 6e8,
// -0) when the record kept the levels' texts.
Solution* readSolution(const rapidjson::Value& object, bool minimize,
                       const VariableIdLookup& lookup, const BigIntegers* bigIntegers = nullptr);

}  // namespace morvane::model
