// Array, matrix and step-function literals. An array literal takes the type of its elements:
// interval variables, cumul expressions, float expressions, integer expressions, floating-point
// numbers or integers, in that order of precedence; every element is classified before any
// constant node is made. Integers that do not fit 32 bits make an array of integers a float
// array, noted with the reader so that an integer parameter refuses it with their range message.
// A matrix literal is read straight from the JSON: its elements are never expressions. Its
// numbers, and those of a step function, are 32-bit integers; one written as an integer beyond
// 32 bits gets the range message, as it does as an argument.
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_members.h"
#include "base/limits.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_nodes.h"

namespace morvane::model {

namespace {

enum class ElementClass : uint8_t {
  IntConst,
  WideIntConst,
  FloatConst,
  IntExpr,
  FloatExpr,
  IntervalVar,
  CumulExpr,
  NotAllowed,
};

ElementClass classify(const Argument& argument) {
  switch (argumentTag(argument)) {
    case ArgumentTag::Bool:
    case ArgumentTag::Int:
      return ElementClass::IntConst;
    case ArgumentTag::WideInteger:
      return ElementClass::WideIntConst;
    case ArgumentTag::Double:
      return ElementClass::FloatConst;
    case ArgumentTag::EmptyArray:
      return ElementClass::NotAllowed;
    case ArgumentTag::Node:
      break;
  }
  switch (std::get<AstNode*>(argument)->type) {
    case AstType::IntExpr:
    case AstType::BoolExpr:
    case AstType::Bool:
    case AstType::Int:
      return ElementClass::IntExpr;
    case AstType::FloatExpr:
      return ElementClass::FloatExpr;
    case AstType::IntervalVar:
      return ElementClass::IntervalVar;
    case AstType::CumulExpr:
      return ElementClass::CumulExpr;
    default:
      return ElementClass::NotAllowed;
  }
}

// The nodes of an array whose elements all are nodes of one class.
AstNode* nodeArray(Model& model, std::span<const Argument> arguments, AstKind kind,
                   AstType type) {
  std::vector<AstNode*> elements;
  elements.reserve(arguments.size());
  for (const Argument& argument : arguments) {
    elements.push_back(std::get<AstNode*>(argument));
  }
  return newArrayNode(model, kind, type, elements);
}

int32_t integerValue(const Argument& argument) {
  return argumentTag(argument) == ArgumentTag::Bool ? (std::get<bool>(argument) ? 1 : 0)
                                                    : std::get<int32_t>(argument);
}

double numberValue(const Argument& argument) {
  switch (argumentTag(argument)) {
    case ArgumentTag::Double:
      return std::get<double>(argument);
    case ArgumentTag::WideInteger:
      return std::get<WideInteger>(argument).value();
    default:
      return integerValue(argument);
  }
}

constexpr int32_t kInt32Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Highest = std::numeric_limits<int32_t>::max();

// A number of a matrix or a step function, read straight from the JSON: an integer within
// [lo, hi], where one written as an integer beyond them, whatever its size, gets the range
// message of `item`; any other value gets `otherwise`.
int32_t integerElement(const ModelReader& reader, const rapidjson::Value& value,
                       std::string_view item, int32_t lo, int32_t hi, const char* otherwise) {
  if (value.IsInt()) {
    requireWithin(item, value.GetInt(), lo, hi);
    return value.GetInt();
  }
  if (const std::optional<std::string> text = wideIntegerText(value, reader.bigIntegers())) {
    throwOutOfRange(item, *text, lo, hi);
  }
  throw MrvException(otherwise);
}

// The row count is held with the element count in 32 bits.
constexpr uint32_t kMaxMatrixRows = 65535;

}  // namespace

AstNode* buildArrayLiteral(ModelReader& reader, std::span<const Argument> arguments,
                           const rapidjson::Value&) {
  bool present[static_cast<int>(ElementClass::NotAllowed)] = {};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const ElementClass elementClass = classify(arguments[i]);
    if (elementClass == ElementClass::NotAllowed) {
      throw MrvException("Wrong type in an array (item " + std::to_string(i) +
                         "): " + describeArgument(arguments[i]));
    }
    present[static_cast<int>(elementClass)] = true;
  }
  auto has = [&](ElementClass c) { return present[static_cast<int>(c)]; };
  auto onlyOf = [&](ElementClass c) {
    for (const Argument& argument : arguments) {
      if (classify(argument) != c) {
        throw MrvException("Incompatible types in an array.");
      }
    }
  };
  Model& model = reader.model();

  if (has(ElementClass::IntervalVar)) {
    onlyOf(ElementClass::IntervalVar);
    return nodeArray(model, arguments, AstKind::IntervalVarArray, AstType::IntervalVarArray);
  }
  if (has(ElementClass::CumulExpr)) {
    onlyOf(ElementClass::CumulExpr);
    return nodeArray(model, arguments, AstKind::CumulExprArray, AstType::CumulExprArray);
  }
  if (has(ElementClass::FloatExpr) || has(ElementClass::IntExpr)) {
    const bool isFloat = has(ElementClass::FloatExpr);
    // An integer expression array has no element to hold a double; without a float expression
    // that would turn the array into a float expression array, the mix is refused.
    if (!isFloat && has(ElementClass::FloatConst)) {
      throw MrvException(
          "Incompatible types in an array: integer expressions with floating-point values.");
    }
    std::vector<AstNode*> elements;
    elements.reserve(arguments.size());
    for (const Argument& argument : arguments) {
      switch (argumentTag(argument)) {
        case ArgumentTag::Bool:
          elements.push_back(newBoolConst(model, std::get<bool>(argument)));
          break;
        case ArgumentTag::Int:
          elements.push_back(newWrittenIntConst(model, std::get<int32_t>(argument)));
          break;
        case ArgumentTag::WideInteger:
          // An integer expression array holds values of the model, a float one takes the number.
          if (!isFloat) {
            throwOutOfRange("an integer constant", std::get<WideInteger>(argument).text(),
                            kValueMin, kValueMax);
          }
          [[fallthrough]];
        case ArgumentTag::Double:
          elements.push_back(newFloatConst(model, numberValue(argument)));
          break;
        default:
          requireValueOperand(std::get<AstNode*>(argument));
          elements.push_back(std::get<AstNode*>(argument));
          break;
      }
    }
    return isFloat ? newArrayNode(model, AstKind::FloatExprArray, AstType::FloatExprArray,
                                  elements)
                   : newArrayNode(model, AstKind::IntExprArray, AstType::IntExprArray, elements);
  }
  if (has(ElementClass::FloatConst) || has(ElementClass::WideIntConst)) {
    // Written as integers only, the array may still go to an integer parameter, which refuses it
    // with its own range message: an integer beyond a double's range waits for its place. Among
    // floating-point numbers it can only be refused.
    const bool integersOnly = !has(ElementClass::FloatConst);
    std::vector<double> values;
    values.reserve(arguments.size());
    const WideInteger* firstWide = nullptr;
    const WideInteger* firstBeyondDouble = nullptr;
    for (const Argument& argument : arguments) {
      if (argumentTag(argument) == ArgumentTag::WideInteger) {
        const WideInteger& wide = std::get<WideInteger>(argument);
        if (firstWide == nullptr) firstWide = &wide;
        if (integersOnly && wide.beyondDouble) {
          if (firstBeyondDouble == nullptr) firstBeyondDouble = &wide;
          values.push_back(wide.json->GetDouble());
          continue;
        }
      }
      values.push_back(numberValue(argument));
    }
    AstNode* array = newFloatArray(model, values);
    if (integersOnly) reader.noteWideInteger(array, *firstWide);
    if (firstBeyondDouble != nullptr) reader.noteBeyondDouble(array, *firstBeyondDouble);
    return array;
  }
  std::vector<int32_t> values;
  values.reserve(arguments.size());
  for (const Argument& argument : arguments) {
    values.push_back(integerValue(argument));
  }
  return newIntArray(model, values);
}

AstNode* buildIntMatrix(ModelReader& reader, std::span<const Argument>,
                        const rapidjson::Value& call) {
  const rapidjson::SizeType n = call.Size();
  if (n > kMaxMatrixRows) {
    throw MrvException("JSON format error: matrix has " + std::to_string(n) +
                       " rows, more than the 65535 allowed.");
  }
  std::vector<int32_t> values;
  for (rapidjson::SizeType r = 0; r < n; ++r) {
    const rapidjson::Value& row = call[r];
    if (!row.IsArray()) {
      throw MrvException("JSON format error: not a matrix.");
    }
    if (row.Size() != n) {
      throw MrvException("JSON format error: not a square matrix.");
    }
    for (const rapidjson::Value& element : row.GetArray()) {
      values.push_back(integerElement(reader, element, "an integer matrix", kInt32Lowest,
                                      kInt32Highest, "JSON format error: not an integer matrix."));
    }
  }
  return reader.model().createIntMatrix(n, values);
}

AstNode* buildIntStepFunction(ModelReader& reader, std::span<const Argument> arguments,
                              const rapidjson::Value& call) {
  checkArgumentCount(arguments.size(), 0);
  const rapidjson::Value* steps = findMember(call, "values");
  if (steps == nullptr) {
    throw MrvException("JSON format error: step function doesn't have 'values' field.");
  }
  if (!steps->IsArray()) {
    throw MrvException("values format error: step function 'values' field is not an array.");
  }
  std::vector<StepPoint> points;
  points.reserve(steps->Size());
  for (const rapidjson::Value& step : steps->GetArray()) {
    if (!step.IsArray()) {
      throw MrvException("values format error: step is not an array.");
    }
    if (step.Size() != 2) {
      throw MrvException("values format error: step function item don't have 2 values.");
    }
    // The x values are read as any 32-bit value, which the model check compares with the value
    // range; the y values are integers of the model.
    constexpr const char* notInteger = "values format error: not an integer step function.";
    const int32_t x =
        integerElement(reader, step[0], "a step function", kInt32Lowest, kInt32Highest, notInteger);
    const int32_t y =
        integerElement(reader, step[1], "a step function", kValueMin, kValueMax, notInteger);
    points.push_back({x, y});
  }
  return reader.model().createStepFunction(points);
}

}  // namespace morvane::model
