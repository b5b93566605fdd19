#pragma once
// What all passes of one presolve run share: the model under presolve, the parameters, the
// reporter, the deadline, the variable id maps and what the analyses found for the search. The
// context lives on the stack of `presolve` (or of `verifySolution`) for one run.
//
// The context owns the model under presolve until the driver hands it to the result; when the run
// ends in any other way (a status other than Ok, or an exception such as a parameter getter's
// error or an exhausted allocator), destroying the context frees the model.
//
// Id maps: one entry per index of the input model's numbering (integer and boolean variables
// share one, intervals have their own). An entry with bit 31 clear holds the presolved index; with
// bit 31 set it names, in bits 0-30, the input index of the variable it was merged into. Only the
// absent-variable merge and the renumbering write them.
//
// The deadline is a steady-clock time point owned by the caller; its largest value stands for no
// deadline, so nothing is ever added to it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/model.h"
#include "model/presolve/presolve_status.h"

namespace morvane {
struct Parameters;
class ObjectiveValue;
class Reporter;
class Solution;
}  // namespace morvane

namespace morvane::model {

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline NoDeadline = Deadline::max();
inline constexpr uint32_t MergedIdFlag = 0x80000000u;

class Transformer;
struct CheckLimit;

class PresolveContext {
public:
  // Identity maps sized by the model's two variable counters.
  PresolveContext(std::unique_ptr<Model> model, const Parameters& parameters, Reporter& reporter,
                  const Deadline* deadline);
  PresolveContext(const PresolveContext&) = delete;
  PresolveContext& operator=(const PresolveContext&) = delete;

  // Runs the pass once and maps its flags: Error, else Infeasible, else TimeLimit when the
  // deadline has passed, else Ok. The pass's name is appended to `passNames_`.
  PresolveStatus runPass(Transformer& pass);
  // Builds the pass on the stack, runs it through runPass and destroys it.
  template <class Pass>
  PresolveStatus runPassOf() {
    Pass pass(*this);
    return runPass(pass);
  }
  // The ten normalisation passes, each followed by a deadline test when it answers Ok.
  PresolveStatus runNormalization();
  // Imposes the solution on this context's model and checks it (see solution_checker.h), under
  // `limit` when given; on Ok `checked`, when given, receives the objective the values give.
  // `order`, when given, is the model's topological order, already known.
  PresolveStatus checkSolution(const Solution& solution, ObjectiveValue* checked = nullptr,
                               const CheckLimit* limit = nullptr,
                               const std::vector<AstNode*>* order = nullptr);

  // The owner may move the deadline from another thread (Ctrl-C): read it atomically.
  bool deadlinePassed() const {
    const Deadline deadline =
        std::atomic_ref<Deadline>(const_cast<Deadline&>(*deadline_)).load(std::memory_order_relaxed);
    return std::chrono::steady_clock::now() >= deadline;
  }

  std::unique_ptr<Model> model_;
  const Parameters* parameters_;
  Reporter* reporter_;
  const Deadline* deadline_;
  std::vector<uint32_t> intIdMap_;
  std::vector<uint32_t> intervalIdMap_;
  uint32_t intCount_;
  uint32_t intervalCount_;
  bool renumberPending_ = false;
  bool setTimesDominance_ = false;
  // Pairs {interval number (low half), related interval number}, filled by the structure
  // analysis for the structural LNS neighbourhood.
  std::vector<uint64_t> lnsStructures_;
  // The name of every pass run in this context, in order: the trace of the pass order.
  std::vector<std::string_view> passNames_;
  // The nodes whose overflow, which leaves them optional, has been reported: every later
  // evaluation finds it again.
  std::unordered_set<uint32_t> overflowReported_;
};

}  // namespace morvane::model
