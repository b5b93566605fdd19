#pragma once
// The builders of the scheduling functions of the model document whose node carries a payload
// or an optional argument: interval attributes, precedences, sequences and noOverlap, cumulative
// functions and their bounds, precedence energy, step-function range constraints and search
// decisions. The functions whose node is fully given by kind, type and converters use the
// generic `buildNode` (json_builder_templates.h) directly in the function table.
//
// Every builder checks its argument count first, converts its arguments from the last to the
// first and makes exactly one node; a failing call makes none. Templates are instantiated in
// json_functions_scheduling.cpp for the payload values the table uses.
#include <cstdint>
#include <span>

#include "model/ast_kind.h"
#include "model/reader/json_argument.h"
#include "model/reader/model_reader.h"

namespace morvane::model {

#define MORVANE_SCHEDULING_BUILDER(name)                                               \
  AstNode* name(ModelReader& reader, std::span<const Argument> arguments,              \
                const rapidjson::Value& call)

// startOf, endOf, lengthOf (0 start, 1 end, 2 length).
template <int32_t Attribute>
MORVANE_SCHEDULING_BUILDER(buildAttributeOf);
// startOr, endOr, lengthOr: the attribute, or the default value when the interval is absent.
template <int32_t Attribute>
MORVANE_SCHEDULING_BUILDER(buildAttributeOr);
// The eight precedences; `Type` is the 3-bit precedence code (bit 2 equality, bit 1 the first
// interval's start, bit 0 the second's start). The delay slot stays empty when not given.
template <int32_t Type>
MORVANE_SCHEDULING_BUILDER(buildPrecedence);

MORVANE_SCHEDULING_BUILDER(buildSequenceVar);
MORVANE_SCHEDULING_BUILDER(buildNoOverlap);

MORVANE_SCHEDULING_BUILDER(buildPulse);
template <int32_t AtEnd>
MORVANE_SCHEDULING_BUILDER(buildStepAtStartOrEnd);
MORVANE_SCHEDULING_BUILDER(buildStepAt);
MORVANE_SCHEDULING_BUILDER(buildCumulPlus);
MORVANE_SCHEDULING_BUILDER(buildCumulMinus);
MORVANE_SCHEDULING_BUILDER(buildCumulNeg);
MORVANE_SCHEDULING_BUILDER(buildCumulSum);
MORVANE_SCHEDULING_BUILDER(buildCumulLe);
MORVANE_SCHEDULING_BUILDER(buildCumulGe);
// precedenceEnergyBefore (0), precedenceEnergyAfter (1). The heights are read one per interval,
// so the two arrays must have the same length.
template <int32_t IsAfter>
MORVANE_SCHEDULING_BUILDER(buildPrecedenceEnergy);

MORVANE_SCHEDULING_BUILDER(buildStepFunctionSumInRange);
MORVANE_SCHEDULING_BUILDER(buildStepFunctionEvalInRange);
MORVANE_SCHEDULING_BUILDER(buildStepFunctionEvalNotInRange);

// decisionPresent/AbsentIntVar (on an integer expression) and decisionPresent/AbsentIntervalVar.
template <AstKind Kind, int32_t Variant>
MORVANE_SCHEDULING_BUILDER(buildDecision);
// The bound decisions, with a value: DecisionIntVarBound and DecisionIntervalVarBound.
template <AstKind Kind, int32_t Variant>
MORVANE_SCHEDULING_BUILDER(buildDecisionBound);

#undef MORVANE_SCHEDULING_BUILDER

}  // namespace morvane::model
