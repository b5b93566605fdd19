#pragma once
// cost == the weight of the present option of an alternative, 0 when its main interval is absent.
// Which option carries out main is the alternative's business; this only ties the cost variable to
// the presences of main and of the options. The cost variable is present from posting on.
//
// Two families, chosen by main's presence at posting: with a present main the cost is one of the
// weights still possible; with an optional (or absent) main 0 stays possible until main is
// present, and a cost range without 0 makes main present. A run scans the options once in list
// order: the first present option fixes the cost to its weight and ends the scan, an optional
// option whose weight lies outside the cost range is made absent, the others bound the cost.
// Several options present at once are the alternative's failure to find, not this one's.
//
// Up to seven options every callback carries the list inline (`AlternativeCostData`: the cost's
// and the options' callbacks hold the same words under different functions); beyond seven one
// `AlternativeCostArray` in the constraint block is shared and never changes after posting. The
// option callbacks (also on an optional main) react to presence only and switch themselves off,
// by a trailed write, once their interval is present; the cost callbacks stay on. Nothing is
// queued and nothing allocated. Weights and cost bounds are only compared, never added, so no sum
// can overflow. Callbacks return 0 ok and 1 failure; changes made before a failure stay for the
// undo to take back.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"

namespace morvane::worker {

struct IntVar;
struct IntervalVar;

inline constexpr uint32_t kMaxInlineCostOptions = 7;

struct AlternativeCostOption {
  VarRef option;
  int32_t weight;
};

// The inline record; `main` is kNoVar in the present-main family. Copied without its unused
// option slots: 24 + 8n bytes.
struct AlternativeCostData {
  CallbackFn function;
  uint32_t next;
  uint32_t count;
  VarRef cost;
  VarRef main;
  AlternativeCostOption options[kMaxInlineCostOptions];
};
static_assert(sizeof(AlternativeCostData) == 80);
static_assert(sizeof(AlternativeCostData) <= kMaxCallbackRecordSize);

constexpr uint32_t alternativeCostRecordSize(uint32_t n) { return 24 + 8 * n; }

// The shared list of more than seven options; the options follow the header.
struct AlternativeCostArray {
  uint32_t count;
  VarRef cost;
  VarRef main;
  AlternativeCostOption* options() { return reinterpret_cast<AlternativeCostOption*>(this + 1); }
};
static_assert(sizeof(AlternativeCostArray) == 12);

struct AlternativeCostArrayData {
  CallbackFn function;
  uint32_t next;
  AlternativeCostArray* array;
};
static_assert(sizeof(AlternativeCostArrayData) == 24);

struct IntAlternativeCost {
  // Makes an optional cost present (throws `InfeasibilityException` on an absent one), then
  // attaches the cost callback to the cost, the option callback to each option in order and, in
  // the optional-main family, to main. No propagation.
  static void post(IntVar* cost, IntervalVar* main, IntervalVar* const* options, uint32_t n,
                   const int32_t* weights);

  // P: main present at posting, O: optional or absent; I: inline record, A: shared array.
  static int32_t propagateFromCost_PI(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption_PI(VarCallback* record, VarHeader* var);
  static int32_t propagateFromCost_PA(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption_PA(VarCallback* record, VarHeader* var);
  static int32_t propagateFromCost_OI(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption_OI(VarCallback* record, VarHeader* var);
  static int32_t propagateFromCost_OA(VarCallback* record, VarHeader* var);
  static int32_t propagateFromOption_OA(VarCallback* record, VarHeader* var);
};

}  // namespace morvane::worker
