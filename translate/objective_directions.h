#pragma once
// Which way each integer variable pushes the objective, for the search's value order.
//
// The objective's expression is walked from its root with a sign: sums, plus, min and max keep
// it, minus flips it on its right operand, negation flips it, a product or a quotient keeps or
// flips it by the sign of the other operand's (divisor's) range, a linear expression by each
// coefficient's. Any other operator stops the walk below it: the objective reads those
// variables, but not monotonically as far as this walk can tell. Each variable reached is marked
// with the direction that improves the objective under its sense (`FlagObjectiveUp` or
// `FlagObjectiveDown`); one reached both ways gets both marks, which mean no direction.
//
// The marks only order search decisions (the completion stage tries the improving side first),
// so a missed or a wrong mark costs time, never a solution. The walk uses an explicit stack and
// visits a shared node at most once per sign.
#include "model/ast_node.h"

namespace morvane::worker {

class ModelConverter;

// Marks the variables that the objective node (Optimize or OptimizeConsecutively, already
// converted) reads monotonically.
void markObjectiveDirections(ModelConverter& converter, const model::AstNode* objective, bool minimize);

}  // namespace morvane::worker
