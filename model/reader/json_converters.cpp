// Argument converters of the model functions. A converter accepts the argument forms its
// expected type allows, making constant or array nodes from literals where needed (fresh nodes
// on every call), and otherwise throws the mismatch message behind "parameter N: ".
//
// Integers: an integer parameter takes any 32-bit value; an integer that does not fit 32 bits
// gets the out-of-range message naming that range, never the float mismatch. A constant that
// becomes a value of the model must lie in the value range, except the operand of a comparison,
// integer or float, which is only compared: it may be any 32-bit value (`asComparedIntExpr`,
// `asComparedFloatExpr`).
#include <limits>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/limits.h"
#include "model/reader/json_builder_templates.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

namespace {

// Yields the node only for the node alternative and null for every other one, so callers test a
// single pointer for "not a node". A node alternative that still holds null, a sub-expression
// under evaluation, also gives null.
AstNode* nodeOf(const Argument& argument) {
  return argumentTag(argument) == ArgumentTag::Node ? std::get<AstNode*>(argument) : nullptr;
}

bool isEmptyArray(const Argument& argument) {
  return argumentTag(argument) == ArgumentTag::EmptyArray;
}

// Booleans count as integers here: a BoolExpr or Bool node is taken wherever an IntExpr is
// expected, and both integerExpr and floatExpr rely on this.
bool isIntegerType(AstType type) {
  return type == AstType::IntExpr || type == AstType::BoolExpr || type == AstType::Bool ||
         type == AstType::Int;
}

// Runs one conversion and puts the argument's position in front of its error.
template <class Convert>
auto atPosition(uint32_t position, Convert&& convert) -> decltype(convert()) {
  // The error is caught by non-const reference, so prepend edits the very object in flight and the
  // bare rethrow keeps its type. The user then reads, for example, "parameter 2: Expected IntExpr,
  // got floating-point value 1.5.". The return type follows the lambda's, so one wrapper serves
  // node, int32_t, bool and double conversions.
  try {
    return convert();
  } catch (MrvException& error) {
    error.prepend("parameter " + std::to_string(position) + ": ");
    throw;
  }
}

// These are the bounds named in the out-of-range message wherever a 32-bit integer is required, as
// distinct from kValueMin..kValueMax, which bound constants of the model.
constexpr int32_t kInt32Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Highest = std::numeric_limits<int32_t>::max();

// An integer beyond 32 bits where a 32-bit one is taken: refused as `item` out of that range.
[[noreturn]] void refuseBeyond32Bits(const WideInteger& value, std::string_view item) {
  // text() gives the integer in decimal as written, so the message quotes it exactly even beyond
  // 64 bits, where the JSON value is only a double.
  throwOutOfRange(item, value.text(), kInt32Lowest, kInt32Highest);
}

// The same where a constant must lie in the value range.
[[noreturn]] void refuseAsValue(const WideInteger& value) {
  throwOutOfRange("an integer constant", value.text(), kValueMin, kValueMax);
}

// An array of integers, one beyond a double's range, where floating-point numbers are taken.
void refuseBeyondDouble(const ModelReader& reader, const AstNode* node) {
  // Does nothing unless the reader reports an integer beyond a double's range for this array node.
  // Such an element is named by its written text, since no double can hold it.
  if (const WideInteger* beyond = reader.beyondDoubleIn(node)) {
    throwBeyondDouble("a floating-point array", beyond->text());
  }
}

// A literal boolean or integer as a constant node; null for any other argument. Only a compared
// constant may lie beyond the value range.
AstNode* integerLiteral(Model& model, const Argument& argument, bool compared) {
  // Boolean and 32-bit integer literals become constant nodes, and a wide integer always throws. A
  // double, node or empty array returns null, so the caller goes on to its node checks.
  switch (argumentTag(argument)) {
    case ArgumentTag::Bool:
      return newBoolConst(model, std::get<bool>(argument));
    case ArgumentTag::Int: {
      const int32_t value = std::get<int32_t>(argument);
      // Only the uncompared case goes through newWrittenIntConst; a comparison operand takes any
      // 32-bit value.
      return compared ? newIntConst(model, value) : newWrittenIntConst(model, value);
    }
    case ArgumentTag::WideInteger:
      // Both refusals are noreturn, so a wide integer never reaches the default. When compared it
      // gets the 32-bit range message, otherwise the value-range message.
      if (compared) refuseBeyond32Bits(std::get<WideInteger>(argument), "an integer constant");
      refuseAsValue(std::get<WideInteger>(argument));
    default:
      return nullptr;
  }
}

AstNode* integerExpr(ModelReader& reader, const Argument& argument, bool compared) {
  // Literals are tried first. A double falls through and is reported by the mismatch below, as
  // "Expected IntExpr, got floating-point value 1.5.".
  if (AstNode* constant = integerLiteral(reader.model(), argument, compared)) {
    return constant;
  }
  AstNode* node = nodeOf(argument);
  if (node == nullptr || !isIntegerType(node->type)) {
    throwTypeMismatch("IntExpr", argument);
  }
  // Only an operand that is merely compared skips requireValueOperand, matching the literal path
  // above.
  if (!compared) requireValueOperand(node);
  return node;
}

// A float parameter takes any number; an integer literal and an integer expression stay
// integers, held to the value range unless only compared.
AstNode* floatExpr(ModelReader& reader, const Argument& argument, bool compared) {
  // Doubles and wide integers become float constants first, so a wide integer here never reaches
  // integerLiteral and its range refusals. value() still refuses one beyond a double's range.
  switch (argumentTag(argument)) {
    case ArgumentTag::Double:
      return newFloatConst(reader.model(), std::get<double>(argument));
    case ArgumentTag::WideInteger:
      return newFloatConst(reader.model(), std::get<WideInteger>(argument).value());
    default:
      break;
  }
  // Boolean and 32-bit literals stay integer constants rather than becoming floats, under the same
  // compared rule as integerExpr.
  if (AstNode* constant = integerLiteral(reader.model(), argument, compared)) {
    return constant;
  }
  AstNode* node = nodeOf(argument);
  if (node == nullptr || !(isIntegerType(node->type) || node->type == AstType::Float ||
                           node->type == AstType::FloatExpr)) {
    throwTypeMismatch("FloatExpr", argument);
  }
  if (!compared) requireValueOperand(node);
  return node;
}

// A 32-bit integer, or false and true as 0 and 1; a wider integer is refused as `item`.
int32_t integerOf(const Argument& argument, std::string_view item) {
  // Accepts only literals: 7 gives 7, true gives 1 and false gives 0. Every other case throws, so
  // no return follows the switch.
  switch (argumentTag(argument)) {
    case ArgumentTag::Int:
      return std::get<int32_t>(argument);
    case ArgumentTag::Bool:
      return std::get<bool>(argument) ? 1 : 0;
    case ArgumentTag::WideInteger:
      // A wide integer is refused with the 32-bit range and the caller's item. Doubles, nodes and
      // the empty array fall to the mismatch against "int".
      refuseBeyond32Bits(std::get<WideInteger>(argument), item);
    default:
      throwTypeMismatch("int", argument);
  }
}

// A new integer expression array of constants, one per value of an IntArray node.
AstNode* constantsOfIntArray(Model& model, const AstNode* node) {
  // The IntArray node itself is left unchanged. A fresh IntExprArray is built from new constants,
  // so the values 3 and 5 give a two-element array of two constant nodes, each made like a written
  // integer constant.
  const AstIntArray* array = node->as<AstIntArray>();
  std::vector<AstNode*> elements(array->count);
  for (uint32_t i = 0; i < array->count; ++i) {
    elements[i] = newWrittenIntConst(model, array->values()[i]);
  }
  return newArrayNode(model, AstKind::IntExprArray, AstType::IntExprArray, elements);
}

AstNode* constantsOfFloatArray(Model& model, const AstNode* node) {
  const AstFloatArray* array = node->as<AstFloatArray>();
  std::vector<AstNode*> elements(array->count);
  for (uint32_t i = 0; i < array->count; ++i) {
    elements[i] = newFloatConst(model, array->values()[i]);
  }
  return newArrayNode(model, AstKind::FloatExprArray, AstType::FloatExprArray, elements);
}

// Node arguments accepted by their result type alone.
AstNode* requireType(const Argument& argument, AstType type, std::string_view what) {
  // Accepts any node whose result type equals `type`, whatever its kind.
  AstNode* node = nodeOf(argument);
  if (node == nullptr || node->type != type) {
    throwTypeMismatch(what, argument);
  }
  return node;
}

// Stricter than requireType: the node must be of exactly this kind, not merely yield the matching
// type.
AstNode* requireKind(const Argument& argument, AstKind kind, std::string_view what) {
  AstNode* node = nodeOf(argument);
  if (node == nullptr || node->kind != kind) {
    throwTypeMismatch(what, argument);
  }
  return node;
}

}  // namespace

AstNode* asIntExpr(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return integerExpr(reader, argument, false); });
}

AstNode* asComparedIntExpr(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return integerExpr(reader, argument, true); });
}

// Only the boolean literal or a BoolExpr or Bool node passes. An integer literal such as 1 is
// refused with the BoolExpr mismatch, even though integer parameters take booleans.
AstNode* asBoolExpr(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    if (argumentTag(argument) == ArgumentTag::Bool) {
      return newBoolConst(reader.model(), std::get<bool>(argument));
    }
    AstNode* node = nodeOf(argument);
    if (node == nullptr || (node->type != AstType::BoolExpr && node->type != AstType::Bool)) {
      throwTypeMismatch("BoolExpr", argument);
    }
    return node;
  });
}

AstNode* asFloatExpr(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return floatExpr(reader, argument, false); });
}

AstNode* asComparedFloatExpr(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return floatExpr(reader, argument, true); });
}

// Checks in this order: the literal [] makes a new empty array node, an IntExprArray node passes
// unchanged, an IntArray literal is rebuilt as constants, and anything else throws.
AstNode* asIntExprArray(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    Model& model = reader.model();
    if (isEmptyArray(argument)) {
      return newArrayNode(model, AstKind::IntExprArray, AstType::IntExprArray, {});
    }
    AstNode* node = nodeOf(argument);
    if (node != nullptr && node->type == AstType::IntExprArray) {
      return node;
    }
    if (node != nullptr && node->kind == AstKind::IntArray) {
      return constantsOfIntArray(model, node);
    }
    // When the reader reports an integer beyond 32 bits in this argument, the refusal names the
    // value range rather than the type.
    if (const WideInteger* wide = reader.wideIntegerIn(node)) refuseAsValue(*wide);
    throwTypeMismatch("IntExprArray", argument);
  });
}

AstNode* asFloatExprArray(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    Model& model = reader.model();
    if (isEmptyArray(argument)) {
      return newArrayNode(model, AstKind::FloatExprArray, AstType::FloatExprArray, {});
    }
    AstNode* node = nodeOf(argument);
    // Integer expression arrays pass unchanged, and an IntArray literal becomes integer constants,
    // so integer elements stay integers inside a float array.
    if (node != nullptr &&
        (node->type == AstType::IntExprArray || node->type == AstType::FloatExprArray)) {
      return node;
    }
    if (node != nullptr && node->kind == AstKind::IntArray) {
      return constantsOfIntArray(model, node);
    }
    if (node != nullptr && node->kind == AstKind::FloatArray) {
      refuseBeyondDouble(reader, node);
      return constantsOfFloatArray(model, node);
    }
    throwTypeMismatch("FloatExprArray", argument);
  });
}

AstNode* asIntArray(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    if (isEmptyArray(argument)) {
      return newIntArray(reader.model(), {});
    }
    // The wide-integer check comes before the kind check, so an array with an integer beyond 32
    // bits reports the 32-bit range for "an integer array" instead of a type mismatch.
    if (const WideInteger* wide = reader.wideIntegerIn(nodeOf(argument))) {
      refuseBeyond32Bits(*wide, "an integer array");
    }
    return requireKind(argument, AstKind::IntArray, "IntArray");
  });
}

AstNode* asFloatArray(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    if (isEmptyArray(argument)) {
      return newFloatArray(reader.model(), {});
    }
    AstNode* node = nodeOf(argument);
    if (node != nullptr && node->kind == AstKind::FloatArray) {
      refuseBeyondDouble(reader, node);
      return node;
    }
    // An integer array literal is copied into a new FloatArray; each 32-bit value converts to a
    // double exactly.
    if (node != nullptr && node->kind == AstKind::IntArray) {
      const AstIntArray* ints = node->as<AstIntArray>();
      std::vector<double> values(ints->values(), ints->values() + ints->count);
      return newFloatArray(reader.model(), values);
    }
    // This message is written out here rather than through throwTypeMismatch, yet as an
    // MrvException it still receives the "parameter N: " prefix from atPosition.
    throw MrvException("Expected array of floating-point numbers, got " +
                       describeArgument(argument) + ".");
  });
}

// From here the converters ignore the reader and accept only an existing node, matched by kind or
// by result type; the two array converters also accept [].
AstNode* asIntervalVar(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position,
                    [&] { return requireKind(argument, AstKind::IntervalVar, "IntervalVar"); });
}

AstNode* asIntervalVarArray(ModelReader& reader, const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> AstNode* {
    if (isEmptyArray(argument)) {
      return newArrayNode(reader.model(), AstKind::IntervalVarArray, AstType::IntervalVarArray,
                          {});
    }
    return requireType(argument, AstType::IntervalVarArray, "IntervalVarArray");
  });
}

AstNode* asSequenceVar(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position,
                    [&] { return requireKind(argument, AstKind::SequenceVar, "SequenceVar"); });
}

AstNode* asCumulExpr(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position,
                    [&] { return requireType(argument, AstType::CumulExpr, "CumulExpr"); });
}

AstNode* asCumulExprArray(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] {
    return requireType(argument, AstType::CumulExprArray, "CumulExprArray");
  });
}

AstNode* asIntStepFunction(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] {
    return requireKind(argument, AstKind::StepFunction, "IntStepFunction");
  });
}

AstNode* asIntMatrix(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position,
                    [&] { return requireType(argument, AstType::IntMatrix, "IntMatrix"); });
}

AstNode* asSearchDecisionArray(ModelReader&, const Argument& argument, uint32_t position) {
  return atPosition(position, [&] {
    return requireType(argument, AstType::SearchDecisionArray, "SearchDecisionArray");
  });
}

// asInt and asComparedConstant differ only in the item named when a wide integer is refused.
int32_t asInt(const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return integerOf(argument, "an integer"); });
}

int32_t asComparedConstant(const Argument& argument, uint32_t position) {
  return atPosition(position, [&] { return integerOf(argument, "an integer constant"); });
}

int32_t asIntValue(const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> int32_t {
    // The wide-integer test comes first, so an oversized integer reports the value range rather
    // than the 32-bit range that integerOf would name.
    if (argumentTag(argument) == ArgumentTag::WideInteger) {
      refuseAsValue(std::get<WideInteger>(argument));
    }
    return writtenValue(integerOf(argument, "an integer constant"));
  });
}

bool asBool(const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> bool {
    // Only a JSON boolean passes; 0 and 1 are refused here, unlike in integerOf.
    if (argumentTag(argument) != ArgumentTag::Bool) {
      throwTypeMismatch("bool", argument);
    }
    return std::get<bool>(argument);
  });
}

double asFloat(const Argument& argument, uint32_t position) {
  return atPosition(position, [&]() -> double {
    // Any number literal passes: an integer widens exactly, a boolean gives 1.0 or 0.0, and a wide
    // integer goes through value(). A node is refused.
    switch (argumentTag(argument)) {
      case ArgumentTag::Double:
        return std::get<double>(argument);
      case ArgumentTag::WideInteger:
        return std::get<WideInteger>(argument).value();
      case ArgumentTag::Int:
        return std::get<int32_t>(argument);
      case ArgumentTag::Bool:
        return std::get<bool>(argument) ? 1.0 : 0.0;
      default:
        throwTypeMismatch("floating-point number", argument);
    }
  });
}

// The run-time dispatch behind buildNode: each Conv in its template arguments selects a converter
// here, and the position is passed on for the error prefix.
AstNode* convertArgument(Conv conv, ModelReader& reader, const Argument& argument,
                         uint32_t position) {
  switch (conv) {
    case Conv::IntExpr:
      return asIntExpr(reader, argument, position);
    case Conv::ComparedIntExpr:
      return asComparedIntExpr(reader, argument, position);
    case Conv::BoolExpr:
      return asBoolExpr(reader, argument, position);
    case Conv::FloatExpr:
      return asFloatExpr(reader, argument, position);
    case Conv::ComparedFloatExpr:
      return asComparedFloatExpr(reader, argument, position);
    case Conv::IntExprArray:
      return asIntExprArray(reader, argument, position);
    case Conv::FloatExprArray:
      return asFloatExprArray(reader, argument, position);
    case Conv::IntArray:
      return asIntArray(reader, argument, position);
    case Conv::FloatArray:
      return asFloatArray(reader, argument, position);
    case Conv::IntervalVar:
      return asIntervalVar(reader, argument, position);
    case Conv::IntervalVarArray:
      return asIntervalVarArray(reader, argument, position);
    case Conv::SequenceVar:
      return asSequenceVar(reader, argument, position);
    case Conv::CumulExpr:
      return asCumulExpr(reader, argument, position);
    case Conv::CumulExprArray:
      return asCumulExprArray(reader, argument, position);
    case Conv::IntStepFunction:
      return asIntStepFunction(reader, argument, position);
    case Conv::IntMatrix:
      return asIntMatrix(reader, argument, position);
    case Conv::SearchDecisionArray:
      return asSearchDecisionArray(reader, argument, position);
  }
  // Reached only for a value outside the listed enumerators, since every listed one returns above.
  return nullptr;
}

}  // namespace morvane::model
