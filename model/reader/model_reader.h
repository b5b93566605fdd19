#pragma once
// Reading a model document (a parsed JSON object) into the expression graph of a `Model`.
//
// `ModelReader` holds the state of one read. Every expression is evaluated by an iterative
// evaluator with an explicit stack, so the nesting of a document is limited by memory only.
// Shared sub-expressions ("refs") are built lazily, once, where the evaluation first reaches
// them; a reference reached again while its own arguments are being evaluated is a cycle.
// Arguments are evaluated from the last to the first, so node ids and variable numbering follow
// that order. Each call's `FunctionBuilder` receives the evaluated `Argument`s and makes one node.
//
// Every error is an `MrvException`. The evaluator puts the name of the function being evaluated
// in front of the message once, however deep the failing expression lies. Nothing is rolled back:
// nodes made before an error stay in the model, which the caller then discards.
//
// The reader keeps pointers into the DOM only while it runs; names are copied into the model.
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "model/reader/json_argument.h"

namespace morvane {
struct Parameters;
}

namespace morvane::model {

class Model;
class ModelReader;

// Client reference ids of the numbered variables, in numbering order: entry i of `intVars` is
// the id of the "refs" element that declared the integer or boolean variable with index i, and
// likewise for interval variables.
struct VariableIds {
  std::vector<uint32_t> intVars;
  std::vector<uint32_t> intervalVars;
};

struct VariableIdPair {
  uint32_t refId;
  uint32_t varIndex;
};

// The same as `VariableIds`, as (reference id, variable index) pairs sorted by reference id, for
// looking variables up by the ids that solution objects use.
struct VariableIdLookup {
  std::vector<VariableIdPair> intVars;
  std::vector<VariableIdPair> intervalVars;

  explicit VariableIdLookup(const VariableIds& ids);
};

// Makes the node of one model function from its evaluated arguments and the JSON value of the
// call (the call object, or the array of a literal). Throws `MrvException` on any error.
using FunctionBuilder = AstNode* (*)(ModelReader& reader, std::span<const Argument> arguments,
                                     const rapidjson::Value& call);

// One element of "refs".
struct RefSlot {
  uint32_t id;
  const rapidjson::Value* json;
  AstNode* node;    // null until built
  bool inProgress;  // its arguments are being evaluated
};

class ModelReader {
public:
  // `bigIntegers` is the record the document's parse kept, or null: integers beyond 64 bits are
  // then read as doubles.
  ModelReader(Model& model, Parameters& parameters, const BigIntegers* bigIntegers);

  Model& model() { return *model_; }
  const BigIntegers* bigIntegers() const { return bigIntegers_; }
  Parameters& parameters() { return *parameters_; }
  VariableIds& variableIds() { return variableIds_; }

  // One slot per element of "refs"; each must be an object or an array. Called once per read.
  void buildReferenceTable(const rapidjson::Value& refs);

  // Evaluates one top-level expression (an element of "model", or "objective").
  AstNode* readExpression(const rapidjson::Value& value);

  // Id of the "refs" element whose own call is being built; numbered variables exist only there.
  uint32_t currentRefId() const;

  // An array literal of integers one of which does not fit 32 bits is a float array, which a
  // float parameter takes; the first such integer is noted, so that an integer parameter refuses
  // the array with that integer's range message rather than as a float array.
  void noteWideInteger(const AstNode* array, WideInteger first) {
    wideIntegerArrays_.emplace(array, first);
  }
  const WideInteger* wideIntegerIn(const AstNode* array) const {
    const auto it = wideIntegerArrays_.find(array);
    return it == wideIntegerArrays_.end() ? nullptr : &it->second;
  }
  // Such an array may hold an integer beyond a double's range too, which a float parameter
  // refuses: the first one is noted apart.
  void noteBeyondDouble(const AstNode* array, WideInteger first) {
    beyondDoubleArrays_.emplace(array, first);
  }
  const WideInteger* beyondDoubleIn(const AstNode* array) const {
    const auto it = beyondDoubleArrays_.find(array);
    return it == beyondDoubleArrays_.end() ? nullptr : &it->second;
  }

private:
  struct StackItem {
    const rapidjson::Value* json;
    std::vector<Argument> arguments;
    std::string_view name;  // as written in "func", or "Array" / "Matrix"
    FunctionBuilder builder;
    Argument* target;  // a slot of the parent's arguments, or the result of readExpression
    RefSlot* ref;      // the reference this item builds, or null
    bool ready;        // arguments complete: build next
  };

  // Writes an already built node into `target`, or pushes an item for `value` (an object or a
  // non-empty array).
  void beginExpression(const rapidjson::Value& value, Argument* target);
  // One step of the evaluation loop on the top item.
  void step();
  void expand(StackItem& item);
  void build(StackItem& item);
  void reserveStack(size_t extra);
  // Pops the top item; its argument list goes to the spares, emptied, with its capacity.
  void popItem();
  // A spare argument list, or a new one: a read of millions of calls allocates about as many
  // lists as its expressions nest deep.
  std::vector<Argument> takeArguments();

  Model* model_;
  Parameters* parameters_;
  const BigIntegers* bigIntegers_;
  std::vector<StackItem> stack_;
  std::vector<std::vector<Argument>> spareArguments_;
  std::vector<RefSlot> refs_;
  RefSlot* currentRef_ = nullptr;
  VariableIds variableIds_;
  std::unordered_map<const AstNode*, WideInteger> wideIntegerArrays_;
  std::unordered_map<const AstNode*, WideInteger> beyondDoubleArrays_;
};

// Fills `model` from `document` and reports which reference ids became numbered variables.
// Throws `MrvException` for every error in the document. `bigIntegers` is what the document's
// parse kept of its integers beyond 64 bits; without it such an integer is read as the double
// RapidJSON holds, and an integer parameter refuses it as a floating-point value.
void readModel(const rapidjson::Value& document, Model& model, Parameters& parameters,
               VariableIds& variableIds, const BigIntegers* bigIntegers = nullptr);

}  // namespace morvane::model
