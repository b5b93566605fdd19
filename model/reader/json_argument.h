#pragma once
// The vocabulary shared by the readers of the model document.
//
// `Argument` is one evaluated argument of a model function as it reaches the function's builder:
// a JSON boolean, a number (an integer when it fits 32 signed bits, else a double), a node built
// from a sub-expression, the empty array [], or an integer written without fraction or exponent
// that does not fit 32 signed bits, whatever its size. The last is kept apart from the doubles so
// that an integer parameter refuses it with the range message (it is an integer, only too large),
// while a float parameter still takes its value. The node alternative does not own the node (the
// `Model` does); while a sub-expression is still being evaluated it holds null, and builders only
// ever see completed arguments.
//
// The checks here throw `MrvException` with whole-sentence messages. The layers above prepend
// their context to the same exception object ("parameter 2: ", the function name, "Error: "), so
// the text of a check is always the innermost part of what the user reads.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_members.h"

namespace morvane::model {

struct AstNode;

// The empty JSON array [] written as an argument.
struct EmptyArray {
  bool operator==(const EmptyArray&) const = default;
};

// An integer beyond 32 signed bits as the document writes it: its JSON value, which RapidJSON
// holds exactly up to 64 bits and as a double beyond, and then its text as the parse kept it
// (`BigIntegers`). Both live as long as the document. Beyond a double's range the value only
// keeps the integer's place: no float parameter takes it.
struct WideInteger {
  const rapidjson::Value* json;
  const std::string* beyond64Bits = nullptr;
  bool beyondDouble = false;

  bool operator==(const WideInteger&) const = default;
  // In decimal, as written.
  std::string text() const;
  // The number as a float parameter takes it; one beyond a double's range is refused as a
  // floating-point constant out of that range.
  double value() const;
};

// Alternatives in tag order: boolean 0, integer 1, double 2, node 3, empty array 4, wide
// integer 5.
using Argument = std::variant<bool, int32_t, double, AstNode*, EmptyArray, WideInteger>;

enum class ArgumentTag : uint8_t {
  Bool = 0,
  Int = 1,
  Double = 2,
  Node = 3,
  EmptyArray = 4,
  WideInteger = 5,
};

inline ArgumentTag argumentTag(const Argument& argument) {
  return static_cast<ArgumentTag>(argument.index());
}

// "boolean value true", "integer value 3" (also for a wide integer), "floating-point value 1.5",
// the node's result type name (IntExpr, IntervalVar, ...) or "an empty array []".
void describeArgument(std::ostream& out, const Argument& argument);
std::string describeArgument(const Argument& argument);

// Argument-count checks of the builders.
void checkArgumentCountRange(uint64_t count, uint32_t lo, uint32_t hi);
void checkOneArgument(uint64_t count);
void checkTwoArguments(uint64_t count);
void checkArgumentCount(uint64_t count, uint32_t expected);

// Throws "Expected <what>, got <description of the argument>.".
[[noreturn]] void throwTypeMismatch(std::string_view what, const Argument& argument);

}  // namespace morvane::model
