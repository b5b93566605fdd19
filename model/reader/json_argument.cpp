/*
 * Implements the helpers the JSON reader uses to describe and check builder arguments: wide
 * integers keep their literal text for messages, an argument is described by which variant
 * alternative it holds, and wrong argument counts or types throw MrvException with a message built
 * from these descriptions.
 */
#include "model/reader/json_argument.h"

#include <ostream>
#include <sstream>

#include "base/json_members.h"
#include "model/ast_node.h"

namespace morvane::model {

std::string WideInteger::text() const {
  // An integer too wide for 64 bits keeps its own text; any other comes from wideIntegerText over
  // the JSON value.
  if (beyond64Bits != nullptr) return *beyond64Bits;
  return *wideIntegerText(*json, nullptr);
}

double WideInteger::value() const {
  // A value that does not fit a double throws with its literal text instead of returning a double.
  if (beyondDouble) throwBeyondDouble("a floating-point constant", *beyond64Bits);
  return json->GetDouble();
}

void describeArgument(std::ostream& out, const Argument& argument) {
  switch (argumentTag(argument)) {
    case ArgumentTag::Bool:
      out << "boolean value " << (std::get<bool>(argument) ? "true" : "false");
      return;
    case ArgumentTag::Int:
      out << "integer value " << std::get<int32_t>(argument);
      return;
    case ArgumentTag::Double:
      out << "floating-point value " << std::get<double>(argument);
      return;
    case ArgumentTag::Node: {
      const AstNode* node = std::get<AstNode*>(argument);
      // A builder never sees an unfinished node argument; say something sane if one leaks.
      out << (node != nullptr ? astTypeName(node->type) : "unevaluated expression");
      return;
    }
    case ArgumentTag::EmptyArray:
      out << "an empty array []";
      return;
    case ArgumentTag::WideInteger:
      out << "integer value " << std::get<WideInteger>(argument).text();
      return;
  }
}

std::string describeArgument(const Argument& argument) {
  std::ostringstream out;
  describeArgument(out, argument);
  return out.str();
}

void checkArgumentCountRange(uint64_t count, uint32_t lo, uint32_t hi) {
  // Both bounds are inclusive: lo 1 and hi 3 accept 1, 2 and 3, and a count of 4 gives "Expected 1
  // to 3, received 4."
  if (count < lo || count > hi) {
    throw MrvException("Invalid number of arguments. Expected " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", received " + std::to_string(count) + ".");
  }
}

void checkArgumentCount(uint64_t count, uint32_t expected) {
  if (count != expected) {
    throw MrvException("Invalid number of arguments. Expected " + std::to_string(expected) +
                       ", received " + std::to_string(count) + ".");
  }
}

void checkOneArgument(uint64_t count) { checkArgumentCount(count, 1); }

void checkTwoArguments(uint64_t count) { checkArgumentCount(count, 2); }

void throwTypeMismatch(std::string_view what, const Argument& argument) {
  throw MrvException("Expected " + std::string(what) + ", got " + describeArgument(argument) +
                     ".");
}

}  // namespace morvane::model
