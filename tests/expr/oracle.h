#pragma once
// A brute-force oracle for expression demons. One demon is posted through its post function over
// engine variables with small domains (values -3..3), and two properties are checked against a
// plain relation:
//  - soundness: for every combination of starting domains (ranges and presence statuses), the
//    propagation to a fixpoint fails only when no assignment in the domains satisfies the
//    relation, and otherwise keeps every value and presence of every satisfying assignment;
//  - decision: with every variable fixed (present with a value, or absent), propagation fails
//    exactly when the relation is false.
// Interval operands are intervals whose start is in the tested range and whose length is 0 or 1.
// When the combinations exceed a budget, a seeded sample of them is tested; the seed and the
// failing instance are printed.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "propagators/expr/expr_node.h"

namespace morvane::worker::oracle {

enum class OperandKind : uint8_t {
  Var,      // an IntVar
  Const,    // a constant word
  Attr,     // an attribute of an interval (`value` holds 0 start, 1 end, 2 length)
  PresInt,  // the presence literal of an IntVar
  PresItv,  // the presence literal of an interval
};

struct Operand {
  OperandKind kind;
  // The variable may be optional or absent; otherwise it is always present. Presence literals
  // take all three statuses whatever this says, being present booleans.
  bool optional = false;
  int32_t value = 0;
  // Values the variable ranges over (booleans use 0..1).
  int32_t lo = -3;
  int32_t hi = 3;
};

inline Operand var(bool optional = false) { return {OperandKind::Var, optional}; }
inline Operand optVar() { return var(true); }
// An IntVar over lo..hi, a window of at most 7 values that may lie anywhere in the value range
// (at its ends, where sums leave it).
inline Operand varIn(int32_t lo, int32_t hi, bool optional = false) {
  return {OperandKind::Var, optional, 0, lo, hi};
}
inline Operand boolVar(bool optional = false) { return {OperandKind::Var, optional, 0, 0, 1}; }
inline Operand constant(int32_t c) { return {OperandKind::Const, false, c}; }
inline Operand attr(unsigned a, bool optional = false) {
  return {OperandKind::Attr, optional, int32_t(a)};
}
inline Operand presInt() { return {OperandKind::PresInt}; }
inline Operand presItv() { return {OperandKind::PresItv}; }

// One operand's value in an assignment: an absent variable has `present` false; a presence
// literal is always present with value 0 or 1.
struct Value {
  bool present;
  int64_t v;
};

using Relation = std::function<bool(const std::vector<Value>& values)>;
// The value of an expression from its operands' values; nullopt where it is undefined.
using ValueFn = std::function<std::optional<int64_t>(const std::vector<int64_t>& args)>;

// r == f(operands 1..n): r is present with f's value when every optional operand is present, and
// absent when one of them is absent.
Relation rootRelation(std::vector<Operand> operands, ValueFn f);

// Builds and posts the demons of a case over the operands' words (variable references with their
// tags, constants as their values), in the order of `operands`.
using BuildFn = std::function<void(const std::vector<uint32_t>& words)>;

struct OracleCase {
  std::string name;
  ExprPostFn post;
  std::vector<Operand> operands;  // in the order of the node's words
  std::vector<uint8_t> bytes;     // the node's bytes after its words
  Relation relation;              // over all operands, in the same order
  // When set, called in place of posting `post` over a node laid out from the words and bytes:
  // the operands are then in the order the builder takes them.
  BuildFn build = nullptr;
  // Each check also wakes every variable the build made (auxiliary ones included), as the first
  // propagation of a converted model does; otherwise only the operands' variables are queued.
  bool wakeAll = false;
};

// A case whose relation is y = f(other operands), the first operand being y (`rootRelation`).
inline OracleCase root(std::string name, ExprPostFn post, std::vector<Operand> ops, ValueFn f,
                       std::vector<uint8_t> bytes = {}) {
  Relation rel = rootRelation(ops, std::move(f));
  return {std::move(name), post, std::move(ops), std::move(bytes), std::move(rel)};
}

// Test parameters print as their name.
inline void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }
// Names parameterised tests after their case: `INSTANTIATE_TEST_SUITE_P(..., CaseName())`.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// Runs both checks, reporting each violation (up to a few) as a test failure.
void checkOracle(const OracleCase& c);

}  // namespace morvane::worker::oracle
