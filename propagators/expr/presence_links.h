#pragma once
// Relations between the presences of two variables, posted as constraints: presence(a) ==
// presence(b), !=, or, nand and implies. Each relation is a pair of demons, one on each variable
// (its source), each reading only its source's presence bits and acting on the other variable
// (its target) through a pointer held in the record (the variable block never moves).
//
// The presence bits sit at the same place in an `IntVar` and an `IntervalVar`, so a demon depends
// on its target's type only: the names ItvTo... and VarTo... with the same target denote one
// function. A demon that finds its relation entailed switches itself off by a trailed write; a
// contradiction (the target already in the opposite state) is a return value of 1. Making a
// target present or absent marks and counts it as propagation, except an auxiliary `IntVar`.
#include <cstdint>

#include "engine/callbacks.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

struct PresenceLinkCallback {
  CallbackFn function;
  uint32_t next;
  uint32_t padding;
  VarHeader* other;  // the target
};
static_assert(sizeof(PresenceLinkCallback) == 24);

// presence(a) == presence(b)
struct PresenceEq {
  static int32_t propagateItvToItv(VarCallback* record, VarHeader* source);
  static int32_t propagateItvToVar(VarCallback* record, VarHeader* source);
  static constexpr CallbackFn propagateVarToItv = propagateItvToItv;
  static constexpr CallbackFn propagateVarToVar = propagateItvToVar;
  static void postItvItv(IntervalVar* a, IntervalVar* b);
  static void postItvVar(IntervalVar* a, IntVar* b);
  // The relation is symmetric: the interval goes first.
  static void postVarItv(IntVar* a, IntervalVar* b) { postItvVar(b, a); }
  static void postVarVar(IntVar* a, IntVar* b);
};

// presence(a) != presence(b)
struct PresenceNe {
  static int32_t propagateItvToItv(VarCallback* record, VarHeader* source);
  static int32_t propagateItvToVar(VarCallback* record, VarHeader* source);
  static constexpr CallbackFn propagateVarToItv = propagateItvToItv;
  static constexpr CallbackFn propagateVarToVar = propagateItvToVar;
  static void postItvItv(IntervalVar* a, IntervalVar* b);
  static void postItvVar(IntervalVar* a, IntVar* b);
  // The relation is symmetric: the interval goes first.
  static void postVarItv(IntVar* a, IntervalVar* b) { postItvVar(b, a); }
  static void postVarVar(IntVar* a, IntVar* b);
};

// presence(a) or presence(b)
struct PresenceOr {
  static int32_t propagateItvToItv(VarCallback* record, VarHeader* source);
  static int32_t propagateItvToVar(VarCallback* record, VarHeader* source);
  static constexpr CallbackFn propagateVarToItv = propagateItvToItv;
  static constexpr CallbackFn propagateVarToVar = propagateItvToVar;
  static void postItvItv(IntervalVar* a, IntervalVar* b);
  static void postItvVar(IntervalVar* a, IntVar* b);
  // The relation is symmetric: the interval goes first.
  static void postVarItv(IntVar* a, IntervalVar* b) { postItvVar(b, a); }
  static void postVarVar(IntVar* a, IntVar* b);
};

// not (presence(a) and presence(b))
struct PresenceNand {
  static int32_t propagateItvToItv(VarCallback* record, VarHeader* source);
  static int32_t propagateItvToVar(VarCallback* record, VarHeader* source);
  static constexpr CallbackFn propagateVarToItv = propagateItvToItv;
  static constexpr CallbackFn propagateVarToVar = propagateItvToVar;
  static void postItvItv(IntervalVar* a, IntervalVar* b);
  static void postItvVar(IntervalVar* a, IntVar* b);
  // The relation is symmetric: the interval goes first.
  static void postVarItv(IntVar* a, IntervalVar* b) { postItvVar(b, a); }
  static void postVarVar(IntVar* a, IntVar* b);
};

// presence(a) implies presence(b): forward demons sit on a (target b), backward ones on b (target a)
struct PresenceImplies {
  static int32_t forwardItvToItv(VarCallback* record, VarHeader* source);
  static int32_t forwardItvToVar(VarCallback* record, VarHeader* source);
  static int32_t backwardItvToItv(VarCallback* record, VarHeader* source);
  static int32_t backwardItvToVar(VarCallback* record, VarHeader* source);
  static constexpr CallbackFn forwardVarToItv = forwardItvToItv;
  static constexpr CallbackFn forwardVarToVar = forwardItvToVar;
  static constexpr CallbackFn backwardVarToItv = backwardItvToItv;
  static constexpr CallbackFn backwardVarToVar = backwardItvToVar;
  static void postItvItv(IntervalVar* a, IntervalVar* b);
  static void postItvVar(IntervalVar* a, IntVar* b);
  static void postVarItv(IntVar* a, IntervalVar* b);
  static void postVarVar(IntVar* a, IntVar* b);
};

// A relation between two presence literals given as references (low bit 1 an `IntVar`, 0 an
// `IntervalVar`, the variable at the reference with its tag bits cleared), posted by the kinds of
// the two variables.
template <class Relation>
void postPresenceLiterals(VarRef a, VarRef b) {
  Worker& w = thisWorker();
  const bool aVar = (a & 1) != 0;
  const bool bVar = (b & 1) != 0;
  if (aVar && bVar) {
    Relation::postVarVar(w.intVarAt(a), w.intVarAt(b));
  } else if (aVar) {
    Relation::postVarItv(w.intVarAt(a), w.intervalVarAt(b));
  } else if (bVar) {
    Relation::postItvVar(w.intervalVarAt(a), w.intVarAt(b));
  } else {
    Relation::postItvItv(w.intervalVarAt(a), w.intervalVarAt(b));
  }
}

}  // namespace morvane::worker
