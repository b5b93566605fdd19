/*
 * Posts relations between the presences of two variables as pairs of demons, one demon on each
 * variable. Each relation is a `Rule` that says, for each decided status of the source, what to do
 * to the target and whether the demon then switches itself off. `link` reads the source's
 * presence, applies the rule's action through `act`, and returns 1 when the target cannot take the
 * required state. The `post*` functions attach the demons through `attach`: the symmetric
 * relations aim the same demon at each side, while implies puts a forward demon on a and a
 * backward demon on b.
 */
#include "propagators/expr/presence_links.h"

#include "engine/worker_core.h"
#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

namespace {

// What a demon does to its target. None leaves the target untouched.
enum class Act : uint8_t { None, MakePresent, MakeAbsent };

// What a demon does for each decided status of its source; an optional source does nothing.
struct Rule {
  Act onPresent;
  bool disableOnPresent;
  Act onAbsent;
  bool disableOnAbsent;
};

// Eq and Ne each act on both decided statuses, and either decision fully settles the relation, so
// the demon switches off in both cases.
constexpr Rule kEq{Act::MakePresent, true, Act::MakeAbsent, true};
constexpr Rule kNe{Act::MakeAbsent, true, Act::MakePresent, true};
// For Or, a present source already satisfies the relation, so the demon only switches off. An
// absent source forces the target present, and the demon stays enabled.
constexpr Rule kOr{Act::None, true, Act::MakePresent, false};
constexpr Rule kNand{Act::MakeAbsent, true, Act::None, false};
// Forward sits on a: a present forces b present. Backward sits on b: b absent forces a absent, and
// b present entails the relation.
constexpr Rule kForward{Act::MakePresent, true, Act::None, false};
constexpr Rule kBackward{Act::None, true, Act::MakeAbsent, false};

template <class T>
bool act(Act a, VarHeader* target) {
  // The header pointer is treated as the whole variable of the target's type.
  T* t = reinterpret_cast<T*>(target);
  if (a == Act::MakePresent) return setVarPresent(t, kReasonChecked);
  if (a == Act::MakeAbsent) return t->setAbsent();
  return true;
}

template <const Rule& kRule, class Target>
int32_t link(VarCallback* record, VarHeader* source) {
  // An undecided (Optional) source returns 0 with no action and keeps the demon enabled for a
  // later decision.
  const unsigned status = source->presence();
  if (status == Optional) return 0;
  VarHeader* target = reinterpret_cast<PresenceLinkCallback*>(record)->other;
  const bool present = status == Present;
  // On failure the demon returns 1 before `disableSelf`, so a failing demon is never switched off.
  if (!act<Target>(present ? kRule.onPresent : kRule.onAbsent, target)) return 1;
  if (present ? kRule.disableOnPresent : kRule.disableOnAbsent) disableSelf(record);
  return 0;
}

template <class T>
void attach(T* var, CallbackFn demon, VarHeader* target) {
  // The next link starts as `kNoCallback` and `other` holds the target.
  PresenceLinkCallback record{demon, kNoCallback, 0, target};
  var->addCallback(&record, sizeof record);
}

}  // namespace

// Each entry instantiates `link` with its rule. The target type is `IntervalVar` for ...ToItv and
// `IntVar` for ...ToVar.
int32_t PresenceEq::propagateItvToItv(VarCallback* r, VarHeader* s) { return link<kEq, IntervalVar>(r, s); }
int32_t PresenceEq::propagateItvToVar(VarCallback* r, VarHeader* s) { return link<kEq, IntVar>(r, s); }
int32_t PresenceNe::propagateItvToItv(VarCallback* r, VarHeader* s) { return link<kNe, IntervalVar>(r, s); }
int32_t PresenceNe::propagateItvToVar(VarCallback* r, VarHeader* s) { return link<kNe, IntVar>(r, s); }
int32_t PresenceOr::propagateItvToItv(VarCallback* r, VarHeader* s) { return link<kOr, IntervalVar>(r, s); }
int32_t PresenceOr::propagateItvToVar(VarCallback* r, VarHeader* s) { return link<kOr, IntVar>(r, s); }
int32_t PresenceNand::propagateItvToItv(VarCallback* r, VarHeader* s) {
  return link<kNand, IntervalVar>(r, s);
}
int32_t PresenceNand::propagateItvToVar(VarCallback* r, VarHeader* s) { return link<kNand, IntVar>(r, s); }
int32_t PresenceImplies::forwardItvToItv(VarCallback* r, VarHeader* s) {
  return link<kForward, IntervalVar>(r, s);
}
int32_t PresenceImplies::forwardItvToVar(VarCallback* r, VarHeader* s) {
  return link<kForward, IntVar>(r, s);
}
int32_t PresenceImplies::backwardItvToItv(VarCallback* r, VarHeader* s) {
  return link<kBackward, IntervalVar>(r, s);
}
int32_t PresenceImplies::backwardItvToVar(VarCallback* r, VarHeader* s) {
  return link<kBackward, IntVar>(r, s);
}

// The symmetric relations: a gets the demon aimed at b, then b the one aimed at a.
#define MORVANE_PRESENCE_POSTS(Class)                                   \
  void Class::postItvItv(IntervalVar* a, IntervalVar* b) {              \
    attach(a, propagateItvToItv, &b->header);                           \
    attach(b, propagateItvToItv, &a->header);                           \
  }                                                                     \
  void Class::postItvVar(IntervalVar* a, IntVar* b) {                   \
    attach(a, propagateItvToVar, &b->header);                           \
    attach(b, propagateVarToItv, &a->header);                           \
  }                                                                     \
  void Class::postVarVar(IntVar* a, IntVar* b) {                        \
    attach(a, propagateVarToVar, &b->header);                           \
    attach(b, propagateVarToVar, &a->header);                           \
  }

// Expands the three post functions for each of the four symmetric relations.
MORVANE_PRESENCE_POSTS(PresenceEq)
MORVANE_PRESENCE_POSTS(PresenceNe)
MORVANE_PRESENCE_POSTS(PresenceOr)
MORVANE_PRESENCE_POSTS(PresenceNand)

#undef MORVANE_PRESENCE_POSTS

void PresenceImplies::postItvItv(IntervalVar* a, IntervalVar* b) {
  // Forward on a is aimed at b, and backward on b is aimed at a, so the two sides get different
  // demons.
  attach(a, forwardItvToItv, &b->header);
  attach(b, backwardItvToItv, &a->header);
}
void PresenceImplies::postItvVar(IntervalVar* a, IntVar* b) {
  attach(a, forwardItvToVar, &b->header);
  attach(b, backwardVarToItv, &a->header);
}
void PresenceImplies::postVarItv(IntVar* a, IntervalVar* b) {
  attach(a, forwardVarToItv, &b->header);
  attach(b, backwardItvToVar, &a->header);
}
void PresenceImplies::postVarVar(IntVar* a, IntVar* b) {
  attach(a, forwardVarToVar, &b->header);
  attach(b, backwardVarToVar, &a->header);
}

void ExprNode::postPresenceNand(const ExprNode* other) const {
  // The first word of each node is passed as its presence literal, and the tag bits of each
  // literal pick the post variant.
  postPresenceLiterals<PresenceNand>(words()[0], other->words()[0]);
}

}  // namespace morvane::worker
