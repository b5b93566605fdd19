#pragma once
// r == max(x0, ..., xn-1) and r == min(x0, ..., xn-1) over optional operands: the value is the
// largest (smallest) value among the present operands; r is absent exactly when every operand is,
// present as soon as one is. Operands are `IntVar`s or attributes of `IntervalVar`s (tagged
// references); r is always an auxiliary `IntVar`.
//
// Watched candidates (told for the maximum; the minimum mirrors every bound). A candidate is an
// operand that may still give r its value: not absent and max >= r.min. Candidates live in the
// prefix operands[0 .. candidateCount - 1]; a scan drops non-candidates by swapping them past the
// prefix end. Only `candidateCount` is trailed (once per stamp), never the slot order: every swap
// stays inside the prefix, so a restored count gives back a prefix with the same operands.
// Three watches are kept: the outer one (a candidate whose max equals r.max), a second one (another
// candidate) and, when some operand was not present at posting, the inner one (a candidate whose
// range holds r.min). An operand change that breaks no watch costs constant time. Once a single
// candidate is left, r and that candidate are tied by the two last-candidate demons and the watch
// machinery stops.
//
// The record lives in `constraintAllocator_`; the callbacks it names by offset live in the callback
// block, which compaction rewrites: posting registers every such word. Every change of a watch, of
// a role, of a demon pointer and of `lastBound` is trailed. Demons return 0, or 1 at the first
// failing narrowing; they never allocate and never throw.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/int_var.h"
#include "propagators/expr/expr_node.h"

namespace morvane::worker {

// Role bits of an operand record: which watch slots name it.
enum NaryRole : uint8_t { OuterWatch = 1, SecondWatch = 2, InnerWatch = 4 };

inline constexpr uint32_t kNaryNoWatchVar = 0xFFFFFFFF;
inline constexpr uint32_t kNaryNoWatchAttr = 0xFFFFFFF8;

struct NaryOperandRef {
  uint32_t var;       // the operand's reference (tagged for an attribute)
  uint32_t callback;  // offset of its `NaryOperandCallback` in the callback block
};

struct NaryMinMaxRecord {
  // The worker's stamp when `candidateCount` was last saved; not trailed.
  uint64_t stamp;
  uint32_t candidateCount;
  uint32_t resultCallback;
  uint32_t operandCount;
  NaryOperandRef outerWatch;
  NaryOperandRef secondWatch;
  NaryOperandRef innerWatch;
  uint8_t hasInnerWatch;
  uint8_t padding[3];

  // `operandCount` slots follow the header.
  NaryOperandRef* operands() { return reinterpret_cast<NaryOperandRef*>(this + 1); }
};
static_assert(sizeof(NaryMinMaxRecord) == 48);

// One per operand, on the operand's variable (the interval of an attribute).
struct NaryOperandCallback {
  CallbackFn function;
  uint32_t next;
  uint32_t result;  // r's `VarRef`
  uint32_t record;  // offset of the `NaryMinMaxRecord` in `constraintAllocator_`
  uint32_t operand;
  uint8_t roles;    // `NaryRole` bits; read only while `function` is the class's operand demon
  uint8_t padding[3];
};
static_assert(sizeof(NaryOperandCallback) == 32);

// One per posted node, on r.
struct NaryResultCallback {
  CallbackFn function;
  uint32_t next;
  // r's outer bound at the last full scan; a move past it makes the next scan a full one.
  int32_t lastBound;
  uint32_t record;
  // Copies of the watch slots' `var`: the result demon tests the watches without the record.
  uint32_t outerVar;
  uint32_t secondVar;
  uint32_t innerVar;
  uint8_t hasInnerWatch;
  uint8_t padding[7];
};
static_assert(sizeof(NaryResultCallback) == 40);

// The six operations of each class: `propagateOnResult` on r, `propagateOnOperand` on every
// operand, `operandPresentImpliesResult` (one-shot, for an optional operand that can no longer give
// r its value while r is optional), the two last-candidate demons, and `switchWatch`, which moves
// the second watch (called by the scan only). `post` takes the new result r (range
// [-1073741823, 1073741823], optional), the operand leaf nodes (word 0: the operand's reference)
// and their count (at least 2); it throws `mrv_bad_alloc` when a block cannot grow.
// r == max(x0, ..., xn-1), operands `IntVar`s
struct NaryMaxRVar {
  static int32_t propagateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t propagateOnOperand(VarCallback* record, VarHeader* changed);
  static int32_t operandPresentImpliesResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnOperand(VarCallback* record, VarHeader* changed);
  static void switchWatch(NaryMinMaxRecord* record);
  static void post(IntVar* r, const ExprNode* const* operands, uint32_t n);
};

// r == min(x0, ..., xn-1), operands `IntVar`s
struct NaryMinRVar {
  static int32_t propagateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t propagateOnOperand(VarCallback* record, VarHeader* changed);
  static int32_t operandPresentImpliesResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnOperand(VarCallback* record, VarHeader* changed);
  static void switchWatch(NaryMinMaxRecord* record);
  static void post(IntVar* r, const ExprNode* const* operands, uint32_t n);
};

// r == max(a0, ..., an-1), operands interval attributes
struct NaryMaxRItv {
  static int32_t propagateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t propagateOnOperand(VarCallback* record, VarHeader* changed);
  static int32_t operandPresentImpliesResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnOperand(VarCallback* record, VarHeader* changed);
  static void switchWatch(NaryMinMaxRecord* record);
  static void post(IntVar* r, const ExprNode* const* operands, uint32_t n);
};

// r == min(a0, ..., an-1), operands interval attributes
struct NaryMinRItv {
  static int32_t propagateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t propagateOnOperand(VarCallback* record, VarHeader* changed);
  static int32_t operandPresentImpliesResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnResult(VarCallback* record, VarHeader* changed);
  static int32_t lastCandidateOnOperand(VarCallback* record, VarHeader* changed);
  static void switchWatch(NaryMinMaxRecord* record);
  static void post(IntVar* r, const ExprNode* const* operands, uint32_t n);
};

// The record of the node whose result callback sits first on r's chain (tests and traces).
NaryMinMaxRecord* naryRecordOfResult(const IntVar* r);

}  // namespace morvane::worker
