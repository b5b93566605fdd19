/*
 * Tests the disjunctive pass of a pulse cumul on pairs of tasks whose heights may be too tall to
 * overlap under the capacity. Each row builds two tasks at propagation level 3, runs
 * `Cumul::disjunctivePass` once and checks three things: the verdict, the sorted deductions as
 * (op, task, value), and whether the pass cleared the `DirtyEndMin` bit that `runPass` had set.
 */
#include <gtest/gtest.h>

#include "cumul_fixture.h"
#include "engine/interval_var.h"

namespace morvane::worker {
namespace {

class CumulDisjunctiveTest : public CumulFixture {};

TEST_F(CumulDisjunctiveTest, PairsTooHighToOverlap) {
  struct Row {
    const char* name;
    int32_t capacity;
    std::vector<CumulTask> tasks;  // e first, s second
    bool ok;
    std::vector<Deduction> items;
    bool walked;  // the pass got past its early returns (it refreshed the endMin order)
  };
  const CumulTask e{Present, 0, 4, 4, 4, 6};
  // Worked row: heights 6 + 5 = 11 > 10, so the two tasks cannot overlap. s is 5 long and cannot
  // end by e's latest start, 4. So s starts at or after e's earliest end, 0 + 4 = 4, which gives
  // (OpStartMin, 1, 4).
  const CumulTask s{Present, 0, 20, 5, 5, 5};
  const Row rows[] = {
      {"heights 6 and 5 on capacity 10: s follows e", 10, {e, s}, true, {{OpStartMin, 1, 4}}, true},
      {"capacity 11: they may overlap", 11, {e, s}, true, {}, true},
      {"heights at most 5: returns before the candidates", 10, {{Present, 0, 4, 4, 4, 5}, s}, true, {}, false},
      {"e of length 0 pushes nothing: no candidate", 10, {{Present, 0, 4, 0, 0, 6}, s}, true, {}, false},
      {"s of length 0 is not pushed", 10, {e, {Present, 0, 20, 0, 0, 5}}, true, {}, true},
      {"an optional e pushes nothing", 10, {{Optional, 0, 4, 4, 4, 6}, s}, true, {}, false},
      {"an optional s is pushed", 10, {e, {Optional, 0, 20, 5, 5, 5}}, true, {{OpStartMin, 1, 4}}, true},
      {"a present s whose startMax lies before e's end fails", 10, {e, {Present, 0, 3, 5, 5, 5}}, false, {}, true},
      {"an e with a compulsory part pushes nothing", 10, {{Present, 0, 2, 4, 4, 6}, s}, true, {}, false},
      {"an s with a compulsory part is pushed", 10, {e, {Present, 2, 6, 5, 5, 5}}, true, {{OpStartMin, 1, 4}}, true},
      {"the mirrored half: s must end before e starts", 10, {{Present, 10, 14, 4, 4, 6}, {Present, 0, 12, 5, 5, 5}},
       true, {{OpEndMax, 1, 14}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Resets the worker and the index counters, so each row's tasks are again tasks 0 and 1.
    restartCumul(3);
    Resource* r = build(row.tasks, row.capacity);
    finish();
    const PassOutcome out = runPass(Cumul::disjunctivePass, r);
    EXPECT_EQ(out.ok, row.ok);
    EXPECT_EQ(out.items, row.items);
    // `runPass` sets every dirty bit before the call, so a cleared `DirtyEndMin` shows the pass
    // got past its early returns.
    EXPECT_EQ((r->dirty_ & DirtyEndMin) == 0, row.walked);
  }
}

}  // namespace
}  // namespace morvane::worker
