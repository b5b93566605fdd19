#pragma once
// Precedence energy: tasks that share a resource of capacity `cap`, each with a fixed height, all
// run before a target starts (Before) or after it ends (After). The tasks cannot all run at once,
// so the target's startMin is raised to a lower bound of the earliest time by which all present
// tasks can be done, given their startMins and lengthMins (After, mirrored: its endMax is lowered
// to an upper bound of the latest time from which all can still end by their endMaxs). It is a
// redundant constraint: it changes only the target, never a task, and runs in callbacks on the
// tasks alone (nothing on the target, nothing queued). Optional tasks count once present.
//
// Posting picks one of sixteen variants (eight per direction) by the heights:
//   exclusive tasks (2h > cap: no two fit together) run one after another: the disjunctive bound,
//     max over i of s_i + the lengths of the tasks with s_j >= s_i; inline for 2 to 5 tasks (each
//     task's record lists the others, the last task moved into its own place), over one shared
//     `DisjunctiveTaskArray` from 6;
//   three tasks of which every two fit: min s + (sum of l - largest l); three of which some two do
//     not fit (then the tallest, F, fits with neither other): min s + l_F + max(l_X, l_Y);
//   anything else, over one shared `PrecedenceEnergyArray`: the energy bound, s + (energy of the
//     tasks starting at or after s) / cap rounded up, and a disjunctive part over the exclusive
//     tasks with the longest task of exactly half the capacity.
// When the light tasks all together fit beside the smallest exclusive one and at least two
// exclusive tasks remain, the light tasks are left out; a lone tallest light task that fits beside
// no exclusive one is promoted to exclusive first. A task of height <= 0 needs no capacity and
// runs beside anything: it is left out at posting. With no positive capacity every remaining task
// is exclusive, so the energy bound never divides by it.
//
// The shared arrays keep the order of their last sort (not trailed, so the next insertion sort
// starts nearly sorted) and a trailed count: entries at and beyond it are absent tasks, and the
// first `count` entries are always a permutation of those that were there when count was last set,
// so an undo of the count restores a valid list. Energies and bounds are 64-bit: energy saturates
// at 2^62, far beyond any time times any capacity, and a bound past the time range makes an
// optional target absent or fails on a present one, never wraps. Callbacks return 0 ok, 1 failure.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/var_header.h"
#include "model/precedence_energy_rules.h"

namespace morvane::worker {

struct IntervalVar;

inline constexpr uint32_t kMaxInlineEnergyTasks = 5;

// The inline record of the disjunctive variants (the other k - 1 tasks), of the three-task
// variant (the other two) and of the three-task conflict variant (F, X, Y: the same in all three
// records). Copied without its unused slots.
struct PrecedenceEnergyData {
  CallbackFn function;
  uint32_t next;
  VarRef target;
  VarRef tasks[kMaxInlineEnergyTasks - 1];
};
static_assert(sizeof(PrecedenceEnergyData) == 32);

constexpr uint32_t precedenceEnergyRecordSize(uint32_t taskSlots) { return (16 + 4 * taskSlots + 7) / 8 * 8; }

// The exclusive tasks of a set of six or more; the task references follow the header.
struct DisjunctiveTaskArray {
  uint32_t count;
  VarRef target;
  VarRef* tasks() { return reinterpret_cast<VarRef*>(this + 1); }
};
static_assert(sizeof(DisjunctiveTaskArray) == 8);

struct PrecedenceEnergyTask {
  VarRef task;
  int32_t height;
};

struct PrecedenceEnergyArray {
  uint32_t count;
  VarRef target;
  int32_t capacity;
  PrecedenceEnergyTask* tasks() { return reinterpret_cast<PrecedenceEnergyTask*>(this + 1); }
};
static_assert(sizeof(PrecedenceEnergyArray) == 12);

// The record of the array variants on every task.
struct PrecedenceEnergyArrayData {
  CallbackFn function;
  uint32_t next;
  void* array;
};
static_assert(sizeof(PrecedenceEnergyArrayData) == 24);

// The plan of posting (which variant, which tasks) lives with the bound rules in the model layer,
// where the solution checker reads the same rules on full assignments.
using model::PrecedenceEnergyPlan;
using model::PrecedenceEnergyShape;
using model::planPrecedenceEnergy;

// Posts one constraint: `before` 1 for Before, 0 for After. Reads neither list afterwards;
// changes no variable, attaches nothing to the target and runs no propagation.
void postPrecedenceEnergy(bool before, IntervalVar* target, IntervalVar* const* tasks, uint32_t n,
                          const int32_t* heights, int32_t capacity);

// The callbacks of one direction: Before raises the target's startMin, After lowers its endMax.
template <bool After>
struct PrecedenceEnergyCallbacks {
  static int32_t propagateDisjunctive2(VarCallback* record, VarHeader* var);
  static int32_t propagateDisjunctive3(VarCallback* record, VarHeader* var);
  static int32_t propagateDisjunctive4(VarCallback* record, VarHeader* var);
  static int32_t propagateDisjunctive5(VarCallback* record, VarHeader* var);
  static int32_t propagateDisjunctive(VarCallback* record, VarHeader* var);
  static int32_t propagateTriple(VarCallback* record, VarHeader* var);
  static int32_t propagateTripleConflict(VarCallback* record, VarHeader* var);
  static int32_t propagate(VarCallback* record, VarHeader* var);
};
extern template struct PrecedenceEnergyCallbacks<false>;
extern template struct PrecedenceEnergyCallbacks<true>;
using PrecedenceEnergyBefore = PrecedenceEnergyCallbacks<false>;
using PrecedenceEnergyAfter = PrecedenceEnergyCallbacks<true>;

}  // namespace morvane::worker
