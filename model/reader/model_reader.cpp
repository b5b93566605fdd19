/*
 * Reads a JSON model document into the Model without recursion. `readExpression` pushes the top
 * call as a stack item. `step` then either reuses a finished reference, expands an item by pushing
 * one child item per nested argument, or builds the item once its children have written their
 * nodes into its argument list. Each element of "refs" is a RefSlot that keeps its built node for
 * later uses and marks itself in progress while expanding, which catches cycles. `readModel` reads
 * the name and reference table, then the top-level expressions, objective and parameters, then the
 * variable ids the warm start maps against.
 */
#include "model/reader/model_reader.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/escaped_text.h"
#include "model/ast_node.h"
#include "model/model.h"
#include "model/reader/json_builders.h"
#include "model/reader/json_function_table.h"
#include "model/reader/json_nodes.h"
#include "model/reader/solution_reader.h"
#include "params/json_parameters.h"

namespace morvane::model {

namespace {

// These names head the errors of array and matrix literal items, since `readExpression` prepends
// the top item's name.
constexpr std::string_view kArrayName = "Array";
constexpr std::string_view kMatrixName = "Matrix";

std::string_view stringOf(const rapidjson::Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

// Applies the rule for the node of an element of "model": boolean expressions become root
// constraints, constraints and variable declarations stand as they are, anything else is refused.
void acceptTopLevel(AstNode* node) {
  if (node->type == AstType::BoolExpr || node->type == AstType::Bool) {
    node->setFlag(AstNode::RootFlag);
    return;
  }
  if (node->type == AstType::Constraint) {
    return;
  }
  // A BoolVar declaration has type BoolExpr, so it is made a root by the first test rather than
  // accepted here.
  if (node->kind == AstKind::IntVar || node->kind == AstKind::IntervalVar ||
      node->kind == AstKind::SequenceVar) {
    return;
  }
  throw MrvException("Invalid expression on the top level: " +
                     std::string(astTypeName(node->type)) + ".");
}

}  // namespace

// Each ref id is paired with its position in the family and the pairs are ordered by ref id; for
// example, intVars {7, 3} gives (3, 1) then (7, 0).
VariableIdLookup::VariableIdLookup(const VariableIds& ids) {
  auto fill = [](const std::vector<uint32_t>& refIds, std::vector<VariableIdPair>& pairs) {
    pairs.reserve(refIds.size());
    for (uint32_t index = 0; index < refIds.size(); ++index) {
      pairs.push_back({refIds[index], index});
    }
    std::sort(pairs.begin(), pairs.end(), [](const VariableIdPair& a, const VariableIdPair& b) {
      return a.refId < b.refId;
    });
  };
  fill(ids.intVars, intVars);
  fill(ids.intervalVars, intervalVars);
}

ModelReader::ModelReader(Model& model, Parameters& parameters, const BigIntegers* bigIntegers)
    : model_(&model), parameters_(&parameters), bigIntegers_(bigIntegers) {}

// Each element gets its position as id and no node yet; its contents are read only when some "ref"
// names it, and anything other than an object or an array is refused here.
void ModelReader::buildReferenceTable(const rapidjson::Value& refs) {
  refs_.clear();
  refs_.reserve(refs.Size());
  for (rapidjson::SizeType i = 0; i < refs.Size(); ++i) {
    const rapidjson::Value& element = refs[i];
    if (!element.IsObject() && !element.IsArray()) {
      throw MrvException("Invalid type of a reference.");
    }
    refs_.push_back({i, &element, nullptr, false});
  }
}

// Only `build` sets `currentRef_`, and only around the builder call, so a declaration met directly
// rather than through a "refs" element has none and is refused.
uint32_t ModelReader::currentRefId() const {
  if (currentRef_ == nullptr) {
    throw MrvException("JSON format error: variable not passed as a reference.");
  }
  return currentRef_->id;
}

void ModelReader::reserveStack(size_t extra) {
  size_t needed = stack_.size() + extra;
  // For example, with size 8, capacity 8 and one extra item, 16 is reserved rather than 9.
  if (needed > stack_.capacity()) {
    // Geometric growth: a deep chain of single-argument calls reserves one item per level.
    stack_.reserve(std::max(needed, 2 * stack_.capacity()));
  }
}

AstNode* ModelReader::readExpression(const rapidjson::Value& value) {
  if (value.IsBool()) {
    return newBoolConst(*model_, value.GetBool());
  }
  if (!value.IsObject()) {
    throw MrvException("Wrong type of top level object.");
  }
  // The bottom item's target points here, so building the top call writes the finished root node
  // into it.
  Argument result = static_cast<AstNode*>(nullptr);
  // Errors of the top-level call itself (a misspelt function, a bad reference) carry no prefix.
  beginExpression(value, &result);
  while (!stack_.empty()) {
    std::string_view name = stack_.back().name;
    try {
      step();
    } catch (MrvException& error) {
      // Items below the top are not on the call stack, so one prefix is added per error.
      error.prepend(std::string(name) + ": ");
      // Dropping the remaining items and the current reference lets a later call start from an
      // empty stack, without targets pointing into a failed read.
      stack_.clear();
      currentRef_ = nullptr;
      throw;
    }
  }
  return std::get<AstNode*>(result);
}

void ModelReader::step() {
  StackItem& item = stack_.back();
  if (item.ref != nullptr && item.ref->node != nullptr) {
    // Another use of the same reference was built meanwhile: it serves this one too.
    *item.target = item.ref->node;
    popItem();
    return;
  }
  if (item.ready) {
    build(item);
    return;
  }
  // This test comes after `ready` because the item that set `inProgress` in `expand` returns ready
  // to build. Reaching here means an item still being expanded is reached again through its own
  // arguments, for example a ref 0 whose args contain ref 0.
  if (item.ref != nullptr && item.ref->inProgress) {
    throw MrvException("Circular reference.");
  }
  expand(item);
}

void ModelReader::build(StackItem& item) {
  // The builder reads the reference's id through `currentRefId` while it runs; it is reset right
  // after.
  currentRef_ = item.ref;
  AstNode* node = item.builder(*this, item.arguments, *item.json);
  currentRef_ = nullptr;
  if (item.json->IsObject()) {
    if (const rapidjson::Value* name = findMember(*item.json, "name")) {
      if (!name->IsString()) {
        throw MrvException("Field 'name' is not a string.");
      }
      model_->setNodeName(node, stringOf(*name));
    }
  }
  if (item.ref != nullptr) {
    // Constraints are kept as built, while other nodes pass through `makeReusable` first; the slot
    // keeps the returned node, which every later use of the reference receives.
    if (node->type != AstType::Constraint) {
      node = model_->makeReusable(node);
    }
    item.ref->node = node;
  }
  *item.target = node;
  popItem();
}

void ModelReader::popItem() {
  // This must be the top item, and `item` in the callers is no longer valid after the pop. A list
  // that never got capacity is not kept; others are emptied and kept for `takeArguments`.
  std::vector<Argument>& arguments = stack_.back().arguments;
  if (arguments.capacity() != 0) {
    arguments.clear();
    spareArguments_.push_back(std::move(arguments));
  }
  stack_.pop_back();
}

std::vector<Argument> ModelReader::takeArguments() {
  if (spareArguments_.empty()) return {};
  std::vector<Argument> arguments = std::move(spareArguments_.back());
  spareArguments_.pop_back();
  return arguments;
}

void ModelReader::expand(StackItem& top) {
  if (top.ref != nullptr) {
    top.ref->inProgress = true;
  }
  // An array literal's item refers to the JSON array itself, while a call takes the array in its
  // "args" member.
  const rapidjson::Value& args =
      top.json->IsArray() ? *top.json : requireArrayMember(*top.json, "args");
  const rapidjson::SizeType count = args.Size();
  // Room for every argument and every child item first: targets point into this item's
  // argument list, and neither the list nor the item may move while children are pushed.
  reserveStack(count);
  const size_t index = stack_.size() - 1;
  // Taken here rather than at the push: siblings wait on the stack without a list, so the
  // spares number no more than the items being evaluated at once.
  stack_[index].arguments = takeArguments();
  stack_[index].arguments.reserve(count);
  for (rapidjson::SizeType i = 0; i < count; ++i) {
    const rapidjson::Value& arg = args[i];
    std::vector<Argument>& arguments = stack_[index].arguments;
    if (arg.IsBool()) {
      arguments.emplace_back(arg.GetBool());
    } else if (arg.IsInt()) {
      arguments.emplace_back(static_cast<int32_t>(arg.GetInt()));
    } else if (arg.IsInt64() || arg.IsUint64()) {
      // An integer that fits 64 bits but not 32, for example 3000000000, is kept as its JSON value
      // for the builder to judge.
      arguments.emplace_back(WideInteger{&arg});
    } else if (arg.IsNumber()) {
      // A number beyond 64 bits is a double to the JSON reader; when `bigIntegers_` holds its
      // written integer text, it becomes a WideInteger with that text instead of a plain double.
      const std::string* big = bigIntegers_ != nullptr ? bigIntegers_->find(arg) : nullptr;
      if (big != nullptr) {
        const bool beyondDouble = bigIntegers_->findBeyondDouble(arg) != nullptr;
        arguments.emplace_back(WideInteger{&arg, big, beyondDouble});
      } else {
        arguments.emplace_back(arg.GetDouble());
      }
    } else if (arg.IsArray() && arg.Empty()) {
      arguments.emplace_back(EmptyArray{});
    } else if (arg.IsObject() || arg.IsArray()) {
      // A null placeholder is filled when the child item builds; its address stays valid because
      // both this list and the stack were reserved above.
      arguments.emplace_back(static_cast<AstNode*>(nullptr));
      beginExpression(arg, &arguments.back());
    } else if (arg.IsString()) {
      throw MrvException("Unexpected argument of type string");
    } else {
      throw MrvException("Unexpected argument of type null");
    }
  }
  // The children sit above this item, so it is built only after every one of them has popped.
  stack_[index].ready = true;
}

void ModelReader::beginExpression(const rapidjson::Value& value, Argument* target) {
  const rapidjson::Value* json = &value;
  RefSlot* ref = nullptr;
  if (json->IsObject()) {
    if (const rapidjson::Value* id = findMember(*json, "ref")) {
      if (!id->IsUint()) {
        throw MrvException("Invalid type of field ref.");
      }
      const uint32_t refId = id->GetUint();
      if (refId >= refs_.size()) {
        throw MrvException("Invalid reference id " + std::to_string(refId) + ".");
      }
      ref = &refs_[refId];
      if (ref->node != nullptr) {
        *target = ref->node;
        return;
      }
      // From here on, the element of "refs" is read in place of the referring object.
      json = ref->json;
    }
  }
  if (json->IsArray()) {
    // Only an element of "refs" can be an empty array here: [] as an argument is EmptyArray.
    // There is no first element to tell an array from a matrix, and no type for the node.
    if (json->Empty()) {
      throw MrvException("Invalid type of reference " +
                         std::to_string(ref != nullptr ? ref->id : 0) + " (empty array).");
    }
    reserveStack(1);
    // A matrix item is ready at once because `buildIntMatrix` reads the numbers from the JSON
    // itself and takes no arguments.
    if ((*json)[0].IsArray()) {
      stack_.push_back({json, {}, kMatrixName, &buildIntMatrix, target, ref, true});
    } else {
      stack_.push_back({json, {}, kArrayName, &buildArrayLiteral, target, ref, false});
    }
    return;
  }
  if (const rapidjson::Value* inner = findMember(*json, "arg")) {
    if (!inner->IsObject()) {
      throw MrvException("Field 'arg' is not an object.");
    }
    // From here on, the inner object supplies "func" and "args", and `build` also reads "name"
    // from it rather than from the outer object.
    json = inner;
  }
  const rapidjson::Value& func = requireMember(*json, "func");
  if (!func.IsString()) {
    throw MrvException("Field 'func' is not a string.");
  }
  const JsonFunctionEntry* entry = findJsonFunction(stringOf(func));
  if (entry == nullptr) {
    throw MrvException("Unknown function '" + quotedText(stringOf(func)) + "'.");
  }
  reserveStack(1);
  stack_.push_back({json, {}, entry->view(), entry->builder, target, ref, false});
}

void readModel(const rapidjson::Value& document, Model& model, Parameters& parameters,
               VariableIds& variableIds, const BigIntegers* bigIntegers) {
  if (!document.IsObject()) {
    throw MrvException("Invalid type of the model document (expecting object).");
  }
  ModelReader reader(model, parameters, bigIntegers);

  if (const rapidjson::Value* name = findMember(document, "name")) {
    if (!name->IsString()) {
      throw MrvException("Invalid type of field name (expecting string).");
    }
    model.setName(stringOf(*name));
  } else {
    model.setName(nullptr);
  }

  const rapidjson::Value& expressions = requireArrayMember(document, "model");
  const rapidjson::Value& refs = requireArrayMember(document, "refs");
  // The table must exist before any expression is read, since `beginExpression` resolves every
  // "ref" against it; "refs" is required even when no reference is used.
  reader.buildReferenceTable(refs);

  for (const rapidjson::Value& element : expressions.GetArray()) {
    // Each element is read as a separate expression, and its root node is then checked against the
    // top-level rule.
    acceptTopLevel(reader.readExpression(element));
  }
  if (const rapidjson::Value* objective = findMember(document, "objective")) {
    // The objective builders mark their own node.
    reader.readExpression(*objective);
  }
  if (const rapidjson::Value* settings = findMember(document, "parameters")) {
    readParameters(*settings, parameters, bigIntegers);
  }

  // The ids are moved out only after every declaration in the model and objective has recorded its
  // ref id.
  variableIds = std::move(reader.variableIds());

  if (const rapidjson::Value* warmStart = findMember(document, "warmStart")) {
    const std::optional<int32_t> sense = model.objectiveSense();
    // Sense 0 is minimize, per `newObjective`'s header; without an objective the flag is false.
    model.setWarmStart(readSolution(*warmStart, sense.has_value() && *sense == 0,
                                    VariableIdLookup(variableIds), bigIntegers));
  }
}

}  // namespace morvane::model
