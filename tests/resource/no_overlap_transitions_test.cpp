// noOverlap with transition times: the direction a matrix entry is read in, optional tasks that
// cannot fit, and the partner list across an undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interval_var.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"
#include "resource_fixture.h"

namespace morvane::worker {
namespace {

class TransitionTest : public ResourceFixture {
protected:
  struct Task {
    PresenceStatus presence;
    int32_t startMin, startMax, length, type;
  };
  // Posts the tasks under the t × t matrix (row by row: a followed by b) and propagates.
  int postAndPropagate(const std::vector<Task>& tasks, int32_t t, const std::vector<int32_t>& matrix) {
    vars_.clear();
    std::vector<int32_t> types;
    for (const Task& k : tasks) {
      vars_.push_back(interval(k.presence, k.startMin, k.startMax, k.length));
      types.push_back(k.type);
    }
    Resource* r = createSequenceResource(vars_.data(), uint32_t(vars_.size()), types.data(), uint32_t(types.size()));
    NoOverlap::post(r, makeTransitionMatrix(t, matrix.data()));
    w().finishModel();
    return runInitialPropagation();
  }
  TransitionTaskRecord* recordOf(IntervalVar* v) {
    return w().callbackAllocator_.at<TransitionCallbackData>(v->header.firstCallback)->record();
  }
  std::vector<IntervalVar*> vars_;
};

TEST_F(TransitionTest, MatrixDirectionAndOptionalTasksThatCannotFit) {
  struct Row {
    const char* name;
    std::vector<Task> tasks;
    std::vector<int32_t> matrix;
    int result;
    // The last task afterwards: absent, or its startMin.
    bool lastAbsent;
    int32_t lastStartMin;
  };
  const std::vector<Row> rows = {
      // a [0, 5) must come first: the gap is the entry for a's type followed by b's.
      {"type 0 then type 1", {{Present, 0, 0, 5, 0}, {Present, 0, 20, 4, 1}}, {0, 3, 2, 0}, 0, false, 8},
      {"type 1 then type 0", {{Present, 0, 0, 5, 1}, {Present, 0, 20, 4, 0}}, {0, 3, 2, 0}, 0, false, 7},
      // An optional follower that cannot start by its startMax after the gap becomes absent.
      {"optional follower cannot fit", {{Present, 0, 0, 5, 0}, {Optional, 0, 7, 4, 1}}, {0, 3, 2, 0}, 0, true, 0},
      {"present follower cannot fit", {{Present, 0, 0, 5, 0}, {Present, 0, 7, 4, 1}}, {0, 3, 2, 0}, 1, false, 0},
      // Between [0, 5) and [10, 15) an optional task of length 3 needs 3 on both sides: absent.
      {"optional task fits nowhere",
       {{Present, 0, 0, 5, 0}, {Present, 10, 10, 5, 0}, {Optional, 0, 10, 3, 1}}, {0, 3, 3, 0}, 0, true, 0},
      {"the same with gaps of 1 fits", {{Present, 0, 0, 5, 0}, {Present, 10, 10, 5, 0}, {Optional, 0, 10, 3, 1}},
       {0, 1, 1, 0}, 0, false, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    restart(2);
    ASSERT_EQ(postAndPropagate(row.tasks, 2, row.matrix), row.result);
    if (row.result != 0) continue;
    const IntervalVar* last = vars_.back();
    EXPECT_EQ(last->isAbsent(), row.lastAbsent);
    if (!row.lastAbsent) {
      EXPECT_EQ(last->startMin, row.lastStartMin);
    }
  }
}

TEST_F(TransitionTest, UndoRestoresDroppedPartners) {
  ASSERT_EQ(postAndPropagate({{Present, 0, 20, 2, 0}, {Present, 0, 20, 2, 1}}, 2, {0, 3, 2, 0}), 0);
  IntervalVar* a = vars_[0];
  IntervalVar* b = vars_[1];
  TransitionTaskRecord* onA = recordOf(a);
  ASSERT_EQ(onA->liveCount, 1u);

  // b placed far behind a can no longer meet it: a's record drops it.
  TrailMark m = w().pushChoice();
  ASSERT_EQ(a->setAttributeRange(AttrStart, packRange(0, 0), Present, kReasonSearch), 1);
  ASSERT_EQ(b->setAttributeRange(AttrStart, packRange(15, 20), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(onA->liveCount, 0u);
  w().undoTo(m);
  EXPECT_EQ(onA->liveCount, 1u);

  // The restored partner still pushes: a at 0 forces b after it with the gap of 3.
  m = w().pushChoice();
  ASSERT_EQ(a->setAttributeRange(AttrStart, packRange(0, 0), Present, kReasonSearch), 1);
  ASSERT_EQ(b->setAttributeRange(AttrStart, packRange(0, 4), Present, kReasonSearch), 1);
  EXPECT_EQ(w().propagate(), 1);
  w().undoTo(m);
  ASSERT_EQ(a->setAttributeRange(AttrStart, packRange(0, 0), Present, kReasonSearch), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(b->startMin, 5);
}

}  // namespace
}  // namespace morvane::worker
