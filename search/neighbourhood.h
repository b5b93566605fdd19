#pragma once
// What an LNS step frees of its start solution. Applying a neighbourhood at the root marks the
// intervals it relaxes (optionally narrowing their windows toward their place in the solution),
// gives every other interval the presence it has in the solution and imposes the solution's
// partial-order schedule with the relaxed intervals left out, so that the kept intervals keep
// their order and the repair search only has to place the relaxed ones.
//
// `Neighbourhood` is a plain value: one of seven kinds, the variant index being the kind's tag.
// The driver builds only `StructuralNH` (a connected region of the structure graph grown from
// random seeds) and `RelaxAllNH` (the whole problem, nothing fixed). The five others are complete
// for a driver that chooses them: every interval by a coin (`RandomNH`), the events around a
// random one in the solution's time order (`WindowNH`), intervals drawn by their criticality
// (`CriticalNH`) or by how many of their orderings another solution breaks (`SolutionDiffNH`),
// and the intervals of random resources (`ResourceNH`). A candidate is taken when a draw is at
// most trunc(probability * (2^32 - 1)): probability 1 always, 0 only on a draw of 0.
//
// The relaxed mark is bit 0 of the interval's word in the worker's `intervalCallbackPages_`
// (search/pos/imposer.h). It is written without the trail and `Neighbourhood::apply` clears
// every mark before it returns. A callback page change saves that word on the trail while marks
// are set, so an undo can bring a mark back: the driver clears the marks again after every undo
// (`clearRelaxedMarks`).
//
// Application fails (returns 1) when a restriction empties a present interval; what it changed
// stays for the caller's undo. Temporary memory is taken under a scope and released on return.
#include <cstdint>
#include <iosfwd>
#include <variant>

#include "engine/random.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct PartialOrderSchedule;

struct RandomNH {
  double probability;
  double freedom;
};
struct WindowNH {
  double probability;
  double freedom;
};
struct CriticalNH {
  double portion;
  double freedom;
};
struct ResourceNH {
  uint32_t resourceCount;
  double probability;
  double freedom;
};
struct SolutionDiffNH {
  const Solution* otherSolution;  // not owned
  double portion;
  double freedom;
};
struct StructuralNH {
  double portion;
  double freedom;
  uint32_t seedCount;
};
struct RelaxAllNH {};

struct Neighbourhood {
  using Kind = std::variant<RandomNH, WindowNH, CriticalNH, ResourceNH, SolutionDiffNH,
                            StructuralNH, RelaxAllNH>;
  Kind kind = RelaxAllNH{};

  bool relaxesAll() const { return std::holds_alternative<RelaxAllNH>(kind); }

  // 0 success, 1 failure. The caller holds a trail mark and undoes to it after the step; no
  // relaxed mark is left set, whatever the result.
  [[nodiscard]] int apply(const Solution& solution, PartialOrderSchedule* schedule, Random& random) const;
  // The kind's selection, then the presences of the kept intervals and the schedule.
  [[nodiscard]] int finishApply(const Solution& solution, PartialOrderSchedule* schedule,
                                Random& random) const;
  void print(std::ostream& out) const;
};

// Marks interval `index` relaxed and, below freedom 1, narrows its window toward its place
// [s, e] in the solution: startMin to s - round((s - startMin) * freedom) and endMax to
// e + round((endMax - e) * freedom) (halves away from zero). False when a present interval
// empties; an optional one becomes absent instead.
[[nodiscard]] bool relaxInterval(uint32_t index, const Solution& solution, double freedom);

// Each kind's selection has one signature, so that applying and printing a `Neighbourhood` is
// one `std::visit` over these overloads. A selection returns 0, or 1 when a `relaxInterval`
// failed; the kinds that do not read the schedule ignore it.
//
// StructuralNH grows a region of the structure graph from `seedCount` random seeds (at least one
// attempt) until trunc(portion * present intervals) are relaxed or 3n draws are spent. The
// window, critical, resource and solution-difference kinds read the schedule and build its lists
// on first use (event order, criticality or difference weights). RelaxAllNH selects nothing:
// `apply` returns before any selection for the whole problem.
[[nodiscard]] int selectRelaxed(const RandomNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const WindowNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const CriticalNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const ResourceNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const SolutionDiffNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const StructuralNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);
[[nodiscard]] int selectRelaxed(const RelaxAllNH& nh, const Solution& solution,
                                PartialOrderSchedule* schedule, Random& random);

// Each kind as `print` writes it: its name and its fields in declaration order.
std::ostream& operator<<(std::ostream& out, const RandomNH& nh);
std::ostream& operator<<(std::ostream& out, const WindowNH& nh);
std::ostream& operator<<(std::ostream& out, const CriticalNH& nh);
std::ostream& operator<<(std::ostream& out, const ResourceNH& nh);
std::ostream& operator<<(std::ostream& out, const SolutionDiffNH& nh);
std::ostream& operator<<(std::ostream& out, const StructuralNH& nh);
std::ostream& operator<<(std::ostream& out, const RelaxAllNH& nh);

// The positions [lo, hi] of a window of `below` events before and `above` after position `center`
// of `count` events: an overhang at one end shifts it toward the other, and it never leaves the
// list.
struct WindowRange {
  uint32_t lo;
  uint32_t hi;
};
WindowRange windowRange(uint32_t count, uint32_t center, uint32_t below, uint32_t above);

// How many intervals a weighted selection draws: h = intervals * portion, then trunc(0.95 h) +
// a draw below trunc(1.05 h) - trunc(0.95 h) + 1 when the two differ, else trunc(1.05 h).
uint32_t sampleTarget(uint32_t intervals, double portion, Random& random);
// Relaxes intervals drawn with probability proportional to `weights` (one per interval index, the
// total below 2^32) without replacement, as many as `sampleTarget` of all interval variables and
// `portion` says or until the weights run out: a weight of 0 is never drawn. 0, or 1 when a
// `relaxInterval` failed. The sum tree lives in temporary memory.
[[nodiscard]] int sampleWeightedIntervals(const uint32_t* weights, uint32_t count,
                                          const Solution& solution, double portion, double freedom,
                                          Random& random);

// Clears the relaxed mark of every interval variable.
void clearRelaxedMarks();

// The schedule's neighbour lists for the structural neighbourhood, built once: the interval pairs
// presolve found related (the worker's `structures_`, each {a in the low word, b in the high
// word}) and, both ways, every arc of the schedule between two interval nodes.
void buildStructureGraph(PartialOrderSchedule& schedule);

}  // namespace morvane::worker
