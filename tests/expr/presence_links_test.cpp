/*
 * Tests the presence links between two operands (equal, not equal, or, nand, implies) over integer
 * variables, intervals and auxiliary variables. Each case builds a and b with given statuses,
 * posts one relation and runs start(), then may apply one search decision through decide() and
 * propagate(). It checks the result and both statuses. It also checks whether each side's first
 * callback record still holds a function, and how far the worker's changed-variable counter moved.
 * Separate tests check that undoing a choice brings back a switched-off demon, and that some demon
 * names refer to one shared function.
 */
#include "propagators/expr/presence_links.h"

#include "engine/model_building.h"
#include "expr_fixture.h"

namespace morvane::worker {
namespace {

// AuxVar is an integer variable made by createAuxIntVar; the table rows show that changes to it
// are not counted.
enum class Kind { Var, Itv, AuxVar };

// Used only on headers whose kind matches the cast, since each case pairs its Kind values with the
// post lambda written for them.
IntVar* asVar(VarHeader* h) { return reinterpret_cast<IntVar*>(h); }
IntervalVar* asItv(VarHeader* h) { return reinterpret_cast<IntervalVar*>(h); }

using PostPair = void (*)(VarHeader* a, VarHeader* b);

// kNoDecision in decideOn means no decision follows start(). kNotChecked in changed appears only
// in rows without a decision, where the counter is not compared.
constexpr int kNoDecision = -1;
constexpr int kNotChecked = -1;

// One relation between a and b: starting statuses, an optional search decision on one side (0 a,
// 1 b) after the first propagation, and the outcome: result, statuses, which demons still run,
// and how many variables the demons counted as changed.
struct LinkCase {
  const char* what;
  PostPair post;
  Kind a;
  Kind b;
  unsigned aStart;
  unsigned bStart;
  int decideOn;
  unsigned decision;
  int result;
  unsigned aAfter;
  unsigned bAfter;
  bool aActive;
  bool bActive;
  int changed;
};

class PresenceLinksTest : public ExprFixture {
protected:
  // An absent interval comes from createAbsentIntervalVar rather than from interval() with an
  // Absent status; every other variable gets the range [0, 5].
  VarHeader* make(Kind k, unsigned status) {
    if (k == Kind::Itv) {
      if (status == Absent) return &w().createAbsentIntervalVar(w().nextIntervalId_++, nullptr)->header;
      return &interval(0, 5, 1, 1, PresenceStatus(status))->header;
    }
    IntVar* v = k == Kind::AuxVar ? createAuxIntVar(uint64_t(5) << 32, PresenceStatus(status))
                                  : var(0, 5, status);
    return &v->header;
  }
  // The search's own change of presence: saved and queued, never counted.
  void decide(VarHeader* h, unsigned status) {
    if (h->isInterval()) {
      asItv(h)->saveAndEnqueue();
    } else {
      asVar(h)->saveAndEnqueue();
    }
    // The status is written directly after saving and queuing, which leaves nbChangedVars_
    // untouched, so a case's count measures only what the demons change.
    h->setPresence(status);
  }
  // A switched-off demon has its record's function set to null, so this tells whether the first
  // demon on the variable still runs.
  bool active(VarHeader* h) { return firstRecord(*h)->function != nullptr; }
};

TEST_F(PresenceLinksTest, EachRelationActsOnItsTargetAndSwitchesOffWhenEntailed) {
  constexpr unsigned O = Optional, P = Present, A = Absent;
  const PostPair eqVarVar = [](VarHeader* a, VarHeader* b) { PresenceEq::postVarVar(asVar(a), asVar(b)); };
  const PostPair eqItvItv = [](VarHeader* a, VarHeader* b) { PresenceEq::postItvItv(asItv(a), asItv(b)); };
  const PostPair eqItvVar = [](VarHeader* a, VarHeader* b) { PresenceEq::postItvVar(asItv(a), asVar(b)); };
  const PostPair neVarVar = [](VarHeader* a, VarHeader* b) { PresenceNe::postVarVar(asVar(a), asVar(b)); };
  const PostPair neItvVar = [](VarHeader* a, VarHeader* b) { PresenceNe::postItvVar(asItv(a), asVar(b)); };
  const PostPair orItvVar = [](VarHeader* a, VarHeader* b) { PresenceOr::postItvVar(asItv(a), asVar(b)); };
  const PostPair orItvItv = [](VarHeader* a, VarHeader* b) { PresenceOr::postItvItv(asItv(a), asItv(b)); };
  const PostPair nandVarVar = [](VarHeader* a, VarHeader* b) { PresenceNand::postVarVar(asVar(a), asVar(b)); };
  const PostPair nandItvItv = [](VarHeader* a, VarHeader* b) { PresenceNand::postItvItv(asItv(a), asItv(b)); };
  const PostPair impVarVar = [](VarHeader* a, VarHeader* b) { PresenceImplies::postVarVar(asVar(a), asVar(b)); };
  const PostPair impItvItv = [](VarHeader* a, VarHeader* b) { PresenceImplies::postItvItv(asItv(a), asItv(b)); };
  const PostPair impVarItv = [](VarHeader* a, VarHeader* b) { PresenceImplies::postVarItv(asVar(a), asItv(b)); };
  const PostPair impItvVar = [](VarHeader* a, VarHeader* b) { PresenceImplies::postItvVar(asItv(a), asVar(b)); };
  // Reading a row: in "or: a present switches off a's demon only", a's presence satisfies the or,
  // so a's record is cleared while b's stays. b is untouched and the decision itself is not
  // counted, hence 0 changes. In "eq: auxiliary target not counted", b still becomes present, but
  // the count stays 0 because b is auxiliary.
  const LinkCase cases[] = {
      {"eq: a present makes b present", eqItvItv, Kind::Itv, Kind::Itv, O, O, 0, P, 0, P, P, false, false, 1},
      {"eq: present at load", eqVarVar, Kind::Var, Kind::Var, P, O, kNoDecision, 0, 0, P, P, false, false, kNotChecked},
      {"eq: absent and present", eqItvVar, Kind::Itv, Kind::Var, A, P, kNoDecision, 0, 1, 0, 0, false, false, kNotChecked},
      {"eq: auxiliary target not counted", eqVarVar, Kind::Var, Kind::AuxVar, O, O, 0, P, 0, P, P, false, false, 0},
      {"eq: b absent makes a absent", eqItvVar, Kind::Itv, Kind::Var, O, O, 1, A, 0, A, A, false, false, 1},
      {"ne: both present", neVarVar, Kind::Var, Kind::Var, P, P, kNoDecision, 0, 1, 0, 0, false, false, kNotChecked},
      {"ne: a absent makes b present", neItvVar, Kind::Itv, Kind::Var, O, O, 0, A, 0, A, P, false, false, 1},
      {"ne: b present makes a absent", neItvVar, Kind::Itv, Kind::Var, O, O, 1, P, 0, A, P, false, false, 1},
      {"or: a absent makes b present", orItvVar, Kind::Itv, Kind::Var, O, O, 0, A, 0, A, P, true, false, 1},
      {"or: both absent", orItvItv, Kind::Itv, Kind::Itv, A, A, kNoDecision, 0, 1, 0, 0, false, false, kNotChecked},
      {"or: a present switches off a's demon only", orItvItv, Kind::Itv, Kind::Itv, O, O, 0, P, 0, P, O, false, true, 0},
      {"nand: a absent changes nothing", nandVarVar, Kind::Var, Kind::Var, O, O, 0, A, 0, A, O, true, true, 0},
      {"nand: then b present", nandVarVar, Kind::Var, Kind::Var, A, O, 1, P, 0, A, P, true, false, 0},
      {"nand: a present makes b absent", nandItvItv, Kind::Itv, Kind::Itv, O, O, 0, P, 0, P, A, false, true, 1},
      {"nand: both present", nandItvItv, Kind::Itv, Kind::Itv, P, P, kNoDecision, 0, 1, 0, 0, false, false, kNotChecked},
      {"implies: b absent makes a absent", impVarVar, Kind::Var, Kind::Var, O, O, 1, A, 0, A, A, true, true, 1},
      {"implies: a present, b absent", impItvItv, Kind::Itv, Kind::Itv, P, A, kNoDecision, 0, 1, 0, 0, false, false, kNotChecked},
      {"implies: a absent does nothing", impVarItv, Kind::Var, Kind::Itv, O, O, 0, A, 0, A, O, true, true, 0},
      {"implies: a present makes b present", impItvVar, Kind::Itv, Kind::Var, O, O, 0, P, 0, P, P, false, false, 1},
      {"implies: auxiliary consequent not counted", impItvVar, Kind::Itv, Kind::AuxVar, O, O, 0, P, 0, P, P, false, false, 0},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    VarHeader* a = make(c.a, c.aStart);
    VarHeader* b = make(c.b, c.bStart);
    c.post(a, b);
    int result = start();
    // Without a decision, the result of start() is the one checked below.
    if (c.decideOn != kNoDecision) {
      ASSERT_EQ(result, 0);
      w().pushChoice();
      // The counter is sampled after start(), so only changes made after the decision are
      // measured.
      const uint32_t before = w().nbChangedVars_;
      decide(c.decideOn == 0 ? a : b, c.decision);
      result = w().propagate();
      if (result == 0) {
        EXPECT_EQ(int(w().nbChangedVars_ - before), c.changed);
      }
    }
    ASSERT_EQ(result, c.result);
    if (result == 0) {
      EXPECT_EQ(a->presence(), c.aAfter);
      EXPECT_EQ(b->presence(), c.bAfter);
      EXPECT_EQ(active(a), c.aActive);
      EXPECT_EQ(active(b), c.bActive);
    }
    // Each case gets a new worker, so the statuses and demons of one case cannot reach the next.
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

// Making a present satisfies the equality and switches off the demons on both sides. undoTo(m)
// must bring a's demon back, which the second branch proves by making a absent and seeing b
// follow.
TEST_F(PresenceLinksTest, BacktrackRestoresASwitchedOffDemon) {
  IntVar* a = var(0, 5, Optional);
  IntervalVar* b = interval(0, 5, 1, 1, Optional);
  PresenceEq::postItvVar(b, a);
  ASSERT_EQ(start(), 0);
  const TrailMark m = w().pushChoice();
  ASSERT_TRUE(setVarPresent(a, kReasonChecked));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(b->isPresent());
  EXPECT_FALSE(active(&a->header));
  EXPECT_FALSE(active(&b->header));
  w().undoTo(m);
  EXPECT_TRUE(active(&a->header));
  w().pushChoice();
  ASSERT_TRUE(a->setAbsent());
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(b->isAbsent());
}

// For each pair checked, the two names with the same target type compare equal as function
// pointers. Posting implies from a variable to an interval puts the forward demon on a and the
// backward demon on b.
TEST_F(PresenceLinksTest, NamesOfOneTargetTypeShareTheirDemon) {
  EXPECT_EQ(PresenceEq::propagateVarToItv, &PresenceEq::propagateItvToItv);
  EXPECT_EQ(PresenceNand::propagateVarToVar, &PresenceNand::propagateItvToVar);
  EXPECT_EQ(PresenceImplies::backwardVarToItv, &PresenceImplies::backwardItvToItv);
  IntVar* a = var(0, 5, Optional);
  IntervalVar* b = interval(0, 5, 1, 1, Optional);
  PresenceImplies::postVarItv(a, b);
  EXPECT_EQ(firstRecord(a->header)->function, PresenceImplies::forwardVarToItv);
  EXPECT_EQ(firstRecord(b->header)->function, PresenceImplies::backwardItvToVar);
}

}  // namespace
}  // namespace morvane::worker
