// The family of alternative and span mains that share a resource with their own members: the main,
// its options or covered intervals and sometimes one more task on one noOverlap (with or without
// transition times) or under one cumul of pulses. One member, or members that may all be absent
// but one, is the shape presolve is tempted to collapse into a single interval; the resource must
// still keep the main from overlapping its member unless one of them has length 0. Sometimes the
// document itself lists a task twice.
#include <random>
#include <vector>

#include "claims/claims_families.h"

namespace morvane::claims {

namespace {

int memberResourcesDraw(std::mt19937& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

}  // namespace

ClaimModel membersOnOneResource(std::mt19937& rng) {
  auto draw = [&](int lo, int hi) { return memberResourcesDraw(rng, lo, hi); };
  ClaimModel m;
  const bool alternativeKind = draw(0, 1) == 0;
  Interval main = m.interval(0, draw(1, 3), 0, draw(1, 2), draw(0, 2) == 0);
  std::vector<Interval> members;
  for (int k = 0, n = draw(0, 2) == 0 ? 2 : 1; k < n; ++k) {
    const int length = draw(0, 1);
    // A span's single member may be present; an alternative's options are optional.
    const bool optional = alternativeKind || n > 1 || draw(0, 1) == 0;
    members.push_back(m.interval(0, draw(1, 3), length, length + draw(0, 1), optional));
  }
  m.constrain(alternativeKind ? alternative(main, members) : span(main, members));
  // The resource holds the main and its members in a drawn order, and sometimes one more task.
  std::vector<Interval> tasks = members;
  tasks.insert(tasks.begin() + draw(0, int(tasks.size())), main);
  if (draw(0, 1) == 0) tasks.push_back(m.interval(0, 3, 1, 2, draw(0, 1) == 0));
  // A document may list one task twice: it is then two tasks that always coincide.
  if (draw(0, 3) == 0) tasks.push_back(tasks[size_t(draw(0, int(tasks.size()) - 1))]);
  std::vector<Expr> objective;
  switch (draw(0, 2)) {
    case 0:
      m.constrain(noOverlap(tasks));
      break;
    case 1: {
      // Two types: transition times from 0 to 2 between them, 0 within a type.
      std::vector<std::vector<int32_t>> matrix = {{0, draw(0, 2)}, {draw(0, 2), 0}};
      std::vector<int32_t> types;
      for (size_t k = 0; k < tasks.size(); ++k) types.push_back(draw(0, 1));
      m.constrain(noOverlap(tasks, matrix, types));
      break;
    }
    default: {
      // Pulses under a capacity that one pulse may fill or exceed.
      std::vector<Cumul> pulses;
      for (const Interval& t : tasks) pulses.push_back(pulse(t, constant(draw(1, 2))));
      m.constrain(cumulLe(cumulSum(pulses), draw(1, 3)));
      break;
    }
  }
  // Reward presence and length so that optima sit where the resource binds.
  for (const Interval& t : tasks) {
    objective.push_back(times(constant(draw(1, 3)), presenceOf(t)));
    objective.push_back(lengthOr(t, 0));
  }
  objective.push_back(neg(endOr(main, 0)));
  m.setObjective({{sum(objective)}, false, false});
  return m;
}

}  // namespace morvane::claims
