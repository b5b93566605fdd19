/*
 * Maps each function name of the model document to its builder through a constant table and a
 * perfect hash built at compile time. Each row pairs a name and its length with a builder: either
 * one written by hand or an instance of buildNode, whose template arguments give the node's kind,
 * type, set-up and argument converters. buildPerfectHash places every row name in a slot of its
 * own. findJsonFunction repeats the same two hashes at run time and then compares the row's name,
 * so an unknown name yields null. jsonFunctions exposes the rows in table order.
 */
#include "model/reader/json_function_table.h"

#include <array>

#include "model/reader/json_builder_templates.h"
#include "model/reader/json_builders_scheduling.h"

namespace morvane::model {

namespace {

// Takes the name's length from the string literal's array size. Length counts the terminating
// null, so row("span", ...) records 4.
template <size_t Length>
constexpr JsonFunctionEntry row(const char (&name)[Length], FunctionBuilder builder) {
  return {name, static_cast<uint32_t>(Length - 1), builder};
}

using K = AstKind;
using T = AstType;
using S = Setup;
using C = Conv;

// Rows in the order of the model language's function list. The scheduling functions (interval
// attributes, precedences, resources, step-function constraints, search decisions) go after
// "maximizeConsecutively".
constexpr JsonFunctionEntry jsonFunctionTable[] = {
    row("_boolVar", &buildAuxBoolVar),
    row("_intVar", &buildAuxIntVar),
    row("_intervalVar", &buildAuxIntervalVar),
    row("boolConst", &buildBoolConst),
    row("intConst", &buildIntConst),
    row("floatConst", &buildFloatConst),
    row("boolVar", &buildBoolVar),
    row("intVar", &buildIntVar),
    row("intervalVar", &buildIntervalVar),
    row("intStepFunction", &buildIntStepFunction),
    row("reusableBoolExpr", &buildNode<K::ReusableBoolExpr, T::BoolExpr, S::Int, C::BoolExpr>),
    row("reusableIntExpr", &buildNode<K::ReusableIntExpr, T::IntExpr, S::Int, C::IntExpr>),
    row("reusableFloatExpr",
        &buildNode<K::ReusableFloatExpr, T::FloatExpr, S::Float, C::FloatExpr>),
    row("boolNot", &buildNode<K::BoolNot, T::BoolExpr, S::Int, C::BoolExpr>),
    row("boolOr", &buildNode<K::BoolOr, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("boolAnd", &buildNode<K::BoolAnd, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("boolImplies",
        &buildNode<K::BoolImplies, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("boolEq", &buildNode<K::BoolEq, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("boolNe", &buildNode<K::BoolNe, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("boolNand", &buildNode<K::BoolNand, T::BoolExpr, S::Int, C::BoolExpr, C::BoolExpr>),
    row("intPresenceOf", &buildNode<K::IntPresenceOf, T::BoolExpr, S::IntPresent, C::IntExpr>),
    row("intGuard", &buildIntGuard),
    row("intNeg", &buildNode<K::IntNeg, T::IntExpr, S::Int, C::IntExpr>),
    row("intPlus", &buildNode<K::IntPlus, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intMinus", &buildNode<K::IntMinus, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intTimes", &buildNode<K::IntTimes, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intDiv", &buildNode<K::IntDiv, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("modulo", &buildNode<K::Modulo, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intIdentity",
        &buildNode<K::IntIdentity, T::Constraint, S::Constraint, C::IntExpr, C::IntExpr>),
    row("intEq",
        &buildNode<K::IntEq, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intNe",
        &buildNode<K::IntNe, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intLt",
        &buildNode<K::IntLt, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intLe",
        &buildNode<K::IntLe, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intGt",
        &buildNode<K::IntGt, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intGe",
        &buildNode<K::IntGe, T::BoolExpr, S::Int, C::ComparedIntExpr, C::ComparedIntExpr>),
    row("intInRange", &buildIntInRange),
    row("intNotInRange", &buildIntNotInRange),
    row("intAbs", &buildNode<K::IntAbs, T::IntExpr, S::Int, C::IntExpr>),
    row("intMin2", &buildNode<K::IntMin2, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intMax2", &buildNode<K::IntMax2, T::IntExpr, S::Int, C::IntExpr, C::IntExpr>),
    row("intSquare", &buildNode<K::IntSquare, T::IntExpr, S::Int, C::IntExpr>),
    row("intSum", &buildNode<K::IntSum, T::IntExpr, S::IntPresent, C::IntExprArray>),
    row("intMax", &buildNode<K::IntMax, T::IntExpr, S::Int, C::IntExprArray>),
    row("intMin", &buildNode<K::IntMin, T::IntExpr, S::Int, C::IntExprArray>),
    row("intPresentLinearExpr", &buildIntPresentLinearExpr),
    row("intOptionalLinearExpr", &buildIntOptionalLinearExpr),
    row("intCount", &buildIntCount),
    row("intElement", &buildNode<K::IntElement, T::IntExpr, S::Int, C::IntArray, C::IntExpr>),
    row("intExprElement",
        &buildNode<K::IntExprElement, T::IntExpr, S::Int, C::IntExprArray, C::IntExpr>),
    row("floatNeg", &buildNode<K::FloatNeg, T::FloatExpr, S::Float, C::FloatExpr>),
    row("floatPlus",
        &buildNode<K::FloatPlus, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatMinus",
        &buildNode<K::FloatMinus, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatTimes",
        &buildNode<K::FloatTimes, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatDiv", &buildNode<K::FloatDiv, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatEq", &buildNode<K::FloatEq, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatNe", &buildNode<K::FloatNe, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatLt", &buildNode<K::FloatLt, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatLe", &buildNode<K::FloatLe, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatGt", &buildNode<K::FloatGt, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatGe", &buildNode<K::FloatGe, T::BoolExpr, S::Int, C::ComparedFloatExpr,
                               C::ComparedFloatExpr>),
    row("floatAbs", &buildNode<K::FloatAbs, T::FloatExpr, S::Float, C::FloatExpr>),
    row("floatSquare", &buildNode<K::FloatSquare, T::FloatExpr, S::Float, C::FloatExpr>),
    row("floatMin2",
        &buildNode<K::FloatMin2, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatMax2",
        &buildNode<K::FloatMax2, T::FloatExpr, S::Float, C::FloatExpr, C::FloatExpr>),
    row("floatSum", &buildNode<K::FloatSum, T::FloatExpr, S::Float, C::FloatExprArray>),
    row("floatMax", &buildNode<K::FloatMax, T::FloatExpr, S::Float, C::FloatExprArray>),
    row("floatMin", &buildNode<K::FloatMin, T::FloatExpr, S::Float, C::FloatExprArray>),
    row("floatPresentLinearExpr", &buildFloatPresentLinearExpr),
    row("floatOptionalLinearExpr", &buildFloatOptionalLinearExpr),
    row("floatElement",
        &buildNode<K::FloatElement, T::FloatExpr, S::Float, C::FloatArray, C::IntExpr>),
    row("intLexLe",
        &buildNode<K::IntLexLe, T::Constraint, S::Constraint, C::IntExprArray, C::IntExprArray>),
    row("intLexLt",
        &buildNode<K::IntLexLt, T::Constraint, S::Constraint, C::IntExprArray, C::IntExprArray>),
    row("intLexGe",
        &buildNode<K::IntLexGe, T::Constraint, S::Constraint, C::IntExprArray, C::IntExprArray>),
    row("intLexGt",
        &buildNode<K::IntLexGt, T::Constraint, S::Constraint, C::IntExprArray, C::IntExprArray>),
    row("minimize", &buildMinimize),
    row("maximize", &buildMaximize),
    row("minimizeConsecutively", &buildMinimizeConsecutively),
    row("maximizeConsecutively", &buildMaximizeConsecutively),
    // Scheduling: intervals, precedences, resources, step functions, search decisions.
    row("intervalPresenceOf",
        &buildNode<K::IntervalPresenceOf, T::BoolExpr, S::IntPresent, C::IntervalVar>),
    row("startOf", &buildAttributeOf<0>),
    row("endOf", &buildAttributeOf<1>),
    row("lengthOf", &buildAttributeOf<2>),
    row("startOr", &buildAttributeOr<0>),
    row("endOr", &buildAttributeOr<1>),
    row("lengthOr", &buildAttributeOr<2>),
    row("overlapLength",
        &buildNode<K::OverlapLength, T::IntExpr, S::Int, C::IntervalVar, C::IntervalVar>),
    row("intAlternativeCost", &buildNode<K::AlternativeCost, T::IntExpr, S::IntPresent,
                                         C::IntervalVar, C::IntervalVarArray, C::IntArray>),
    row("endBeforeEnd", &buildPrecedence<0>),
    row("endBeforeStart", &buildPrecedence<1>),
    row("startBeforeEnd", &buildPrecedence<2>),
    row("startBeforeStart", &buildPrecedence<3>),
    row("endAtEnd", &buildPrecedence<4>),
    row("endAtStart", &buildPrecedence<5>),
    row("startAtEnd", &buildPrecedence<6>),
    row("startAtStart", &buildPrecedence<7>),
    row("alternative", &buildNode<K::Alternative, T::Constraint, S::Constraint, C::IntervalVar,
                                  C::IntervalVarArray>),
    row("span",
        &buildNode<K::Span, T::Constraint, S::Constraint, C::IntervalVar, C::IntervalVarArray>),
    row("sequenceVar", &buildSequenceVar),
    row("noOverlap", &buildNoOverlap),
    row("pulse", &buildPulse),
    row("stepAtStart", &buildStepAtStartOrEnd<0>),
    row("stepAtEnd", &buildStepAtStartOrEnd<1>),
    row("stepAt", &buildStepAt),
    row("cumulPlus", &buildCumulPlus),
    row("cumulMinus", &buildCumulMinus),
    row("cumulNeg", &buildCumulNeg),
    row("cumulSum", &buildCumulSum),
    row("cumulLe", &buildCumulLe),
    row("cumulGe", &buildCumulGe),
    row("precedenceEnergyBefore", &buildPrecedenceEnergy<0>),
    row("precedenceEnergyAfter", &buildPrecedenceEnergy<1>),
    row("intStepFunctionSum", &buildNode<K::StepFunctionSum, T::IntExpr, S::Int,
                                         C::IntStepFunction, C::IntervalVar>),
    row("intStepFunctionSumInRange", &buildStepFunctionSumInRange),
    row("intStepFunctionEval", &buildNode<K::StepFunctionEval, T::IntExpr, S::Int,
                                          C::IntStepFunction, C::IntExpr>),
    row("intStepFunctionEvalInRange", &buildStepFunctionEvalInRange),
    row("intStepFunctionEvalNotInRange", &buildStepFunctionEvalNotInRange),
    row("forbidExtent", &buildNode<K::ForbidExtent, T::Constraint, S::Constraint, C::IntervalVar,
                                   C::IntStepFunction>),
    row("forbidStart", &buildNode<K::ForbidStart, T::Constraint, S::Constraint, C::IntervalVar,
                                  C::IntStepFunction>),
    row("forbidEnd", &buildNode<K::ForbidEnd, T::Constraint, S::Constraint, C::IntervalVar,
                                C::IntStepFunction>),
    row("decisionPresentIntVar", &buildDecision<K::DecisionIntVar, 0>),
    row("decisionAbsentIntVar", &buildDecision<K::DecisionIntVar, 1>),
    row("decisionPresentIntervalVar", &buildDecision<K::DecisionIntervalVar, 0>),
    row("decisionAbsentIntervalVar", &buildDecision<K::DecisionIntervalVar, 1>),
    row("decisionPresentLE", &buildDecisionBound<K::DecisionIntVarBound, 0>),
    row("decisionOptionalGT", &buildDecisionBound<K::DecisionIntVarBound, 1>),
    row("decisionPresentGE", &buildDecisionBound<K::DecisionIntVarBound, 2>),
    row("decisionOptionalLT", &buildDecisionBound<K::DecisionIntVarBound, 3>),
    row("decisionPresentStartLE", &buildDecisionBound<K::DecisionIntervalVarBound, 0>),
    row("decisionOptionalStartGT", &buildDecisionBound<K::DecisionIntervalVarBound, 1>),
    row("decisionPresentStartGE", &buildDecisionBound<K::DecisionIntervalVarBound, 2>),
    row("decisionOptionalStartLT", &buildDecisionBound<K::DecisionIntervalVarBound, 3>),
    row("decisionPresentEndLE", &buildDecisionBound<K::DecisionIntervalVarBound, 4>),
    row("decisionOptionalEndGT", &buildDecisionBound<K::DecisionIntervalVarBound, 5>),
    row("decisionPresentEndGE", &buildDecisionBound<K::DecisionIntervalVarBound, 6>),
    row("decisionOptionalEndLT", &buildDecisionBound<K::DecisionIntervalVarBound, 7>),
    row("noGood",
        &buildNode<K::NoGood, T::Constraint, S::Constraint, C::SearchDecisionArray>),
};

// The number of rows. It sizes the per-row arrays of the hash build and is bounded by the
// static_assert below.
constexpr uint32_t kRowCount = std::size(jsonFunctionTable);

// Two-level perfect hash over the row names: the first level picks a bucket, whose seed makes
// the second-level hash send every name of the bucket to a slot of its own. Built at compile
// time; a name set without such seeds fails the build.
constexpr uint32_t kBuckets = 64;
// Both sizes are powers of two, so `% kBuckets` and `% kSlots` keep only the low 6 and 9 bits of a
// hash.
constexpr uint32_t kSlots = 512;
// Keeps the slot array at most half full, so each bucket can find a fitting seed. It also keeps
// every row index well inside int16_t.
static_assert(kRowCount <= kSlots / 2, "grow kSlots with the table");

// It is constexpr so that buildPerfectHash at compile time and findJsonFunction at run time
// compute identical values. A change here changes both sides together.
constexpr uint32_t hashName(std::string_view name, uint32_t seed) {
  // The seed alters only the starting state, so each seed spreads a bucket's names differently.
  // Seed 0 is the one used to choose the bucket.
  uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (char c : name) {
    // Bytes are cast to unsigned first, so characters above 127 mix the same way whether char is
    // signed or not.
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  // The closing shifts and multiply fold the high bits into the low bits, which are the only ones
  // the modulo keeps.
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

// `seeds` holds one seed per bucket. `rows` maps a slot to a table index, or -1 when the slot is
// empty.
struct PerfectHash {
  std::array<uint32_t, kBuckets> seeds{};
  std::array<int16_t, kSlots> rows{};
};

// consteval makes every call happen during compilation, so the throw below becomes a compile error
// rather than a run-time exception.
consteval PerfectHash buildPerfectHash() {
  PerfectHash hash;
  for (int16_t& slot : hash.rows) {
    slot = -1;
  }
  // bucketOf remembers each row's bucket, so the seed search need not rehash each name with seed
  // 0.
  std::array<uint32_t, kRowCount> bucketOf{};
  std::array<uint32_t, kBuckets> bucketSize{};
  for (uint32_t r = 0; r < kRowCount; ++r) {
    bucketOf[r] = hashName(jsonFunctionTable[r].view(), 0) % kBuckets;
    ++bucketSize[bucketOf[r]];
  }
  std::array<bool, kBuckets> done{};
  // Each round places exactly one bucket, so all kBuckets buckets are visited once.
  for (uint32_t round = 0; round < kBuckets; ++round) {
    // Largest remaining bucket first: it is the hardest to place.
    uint32_t bucket = 0;
    bool found = false;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      // The strict comparison keeps the lowest-numbered of several equally large buckets, so the
      // placement order is deterministic.
      if (!done[b] && (!found || bucketSize[b] > bucketSize[bucket])) {
        bucket = b;
        found = true;
      }
    }
    done[bucket] = true;
    // An empty bucket keeps seed 0. A lookup landing in it still works, because its slot is either
    // empty or holds a row whose name fails the final comparison.
    if (bucketSize[bucket] == 0) {
      continue;
    }
    // Seeds start at 1 and rise until every name of the bucket lands on a slot that is free of
    // earlier buckets and of the bucket's other names.
    for (uint32_t seed = 1;; ++seed) {
      if (seed > 1000000) {
        throw "no perfect hash seed found";
      }
      // `taken` is reset for each candidate seed, because it tracks only that seed's own
      // collisions.
      std::array<bool, kSlots> taken{};
      bool fits = true;
      for (uint32_t r = 0; r < kRowCount && fits; ++r) {
        if (bucketOf[r] != bucket) {
          continue;
        }
        uint32_t slot = hashName(jsonFunctionTable[r].view(), seed) % kSlots;
        // `rows` marks the slots claimed by buckets already placed; `taken` marks those claimed by
        // this bucket under the current seed.
        if (hash.rows[slot] >= 0 || taken[slot]) {
          fits = false;
        } else {
          taken[slot] = true;
        }
      }
      if (!fits) {
        continue;
      }
      // The seed is stored and the slots filled only once the whole bucket fits, so a failed
      // candidate leaves no trace.
      hash.seeds[bucket] = seed;
      for (uint32_t r = 0; r < kRowCount; ++r) {
        if (bucketOf[r] == bucket) {
          hash.rows[hashName(jsonFunctionTable[r].view(), seed) % kSlots] = static_cast<int16_t>(r);
        }
      }
      break;
    }
  }
  return hash;
}

constexpr PerfectHash kHash = buildPerfectHash();

}  // namespace

// Returns the rows in table order, for callers that walk every function.
std::span<const JsonFunctionEntry> jsonFunctions() { return jsonFunctionTable; }

const JsonFunctionEntry* findJsonFunction(std::string_view name) {
  // Applies the same two hashes as the build: seed 0 picks the bucket, and the bucket's stored
  // seed picks the slot.
  const uint32_t seed = kHash.seeds[hashName(name, 0) % kBuckets];
  const int16_t index = kHash.rows[hashName(name, seed) % kSlots];
  // An empty slot means no row can have this name.
  if (index < 0) {
    return nullptr;
  }
  const JsonFunctionEntry& entry = jsonFunctionTable[index];
  // Any string lands on some slot, so an unknown or misspelt name may reach a real row's slot.
  // Only the full name comparison tells them apart.
  return entry.view() == name ? &entry : nullptr;
}

}  // namespace morvane::model
