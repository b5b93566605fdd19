/*
 * Builds the no-good of an abandoned FDS run. It reads FDS's history and then the completion's
 * steps as one path and picks the deepest entry to keep. It serialises the cut's literals followed
 * by the path's literals into temporary memory, sends that block and posts the decoded literals
 * here. Then it propagates the root again.
 */
#include "search/fds_no_goods.h"

#include <cstring>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/worker.h"
#include "propagators/interval/no_good.h"

namespace morvane::worker {

namespace {

// The value for an auxiliary variable found on no objective level.
constexpr uint32_t kNoLevel = 0xFFFFFFFF;

}  // namespace

StepResult postPathNoGood(const FdsHistoryEntry* history, uint32_t depth,
                          const CompletionStep* steps, uint32_t nbSteps, RestartNoGood kind,
                          PathEnd end) {
  const bool cutOnly = kind == RestartNoGood::RefutedProbe;
  const bool searched = !cutOnly && end == PathEnd::Searched;
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  const uint32_t length = depth + nbSteps;
  // Entry j of the path: FDS's choices first, then the completion's decisions as choices taken.
  const auto entry = [&](uint32_t j) {
    if (j < depth) return history[j].choice;
    const CompletionStep& step = steps[j - depth];
    FdsChoice c{};
    c.kind = uint8_t(step.kind);
    c.flags = step.refuted ? FirstRefuted : FirstOpen;
    c.var = step.var;
    c.value = step.value;
    return c;
  };
  // A last of -1 keeps no path entry, so a refuted probe sends its cut's literals alone.
  int64_t last = -1;
  if (searched) {
    // A searched path that is empty means the root itself is exhausted.
    if (length == 0) return StepFailure;
    last = int64_t(length) - 1;
  } else if (!cutOnly) {
    // The scan runs from the deepest entry up. For states open, FirstRefuted, open it stops at j =
    // 1, and the trailing open entry is left out.
    for (uint32_t j = length; j-- > 0;) {
      const FdsBranchState state = entry(j).state();
      if (state == FirstRefuted || (end == PathEnd::ClosedIsRefuted && state == BothRefuted)) {
        last = j;
        break;
      }
    }
    if (last < 0) return StepProgress;
  }
  {
    const TemporaryScope scope(w.temporaryAllocator_);
    SerializedLiteralList list;
    // The reserve covers the objective's levels plus last + 1 path literals, plus one record for
    // the negation that a refuted deepest choice adds.
    list.reserve(uint32_t(w.objective_.count + uint64_t(last + 2)));
    search.cut_.appendLiterals(!cutOnly, list);
    for (int64_t j = 0; j <= last; ++j) {
      const FdsChoice c = entry(uint32_t(j));
      const bool open = c.state() == FirstOpen;
      // The deepest choice of a searched path is refuted on the side taken: its first literal
      // when still open; when refuted already, its negation after it (both sides then are).
      const bool deepest = searched && j == last;
      // The second field is 1 only for a choice still open that is not the deepest of a searched
      // path.
      SerializedLiteral s{LiteralKind(c.kind), uint8_t(open && !deepest ? 1 : 0), 0, 0, c.value, 0};
      if (isIntLiteralKind(LiteralKind(c.kind))) {
        IntVar* x = w.intVarAt(c.var);
        if (x->header.has(FlagAuxiliary)) {
          // Only objective variables among the auxiliary ones receive choices; they travel by
          // objective level.
          uint32_t level = kNoLevel;
          // The scan keeps the last matching level; a variable on no level is skipped by the
          // continue below.
          for (uint32_t l = 0; l < w.objective_.count; ++l) {
            if (w.objective_.vars[l] == x) level = l;
          }
          if (level == kNoLevel) continue;
          s.onObjective = 1;
          s.index = level;
        } else {
          s.index = x->header.index;
        }
      } else {
        s.index = w.intervalVarAt(c.var)->header.index;
      }
      list.push(s);
      if (deepest && !open) {
        s.kind = negation(LiteralKind(c.kind));
        list.push(s);
      }
    }
    // The block is one count word followed by the records, 12 bytes each.
    auto* block = static_cast<uint32_t*>(w.temporaryAllocator_.allocate(4 + uint64_t(list.count) * 12));
    block[0] = list.count;
    if (list.count) std::memcpy(block + 1, list.records, uint64_t(list.count) * sizeof(SerializedLiteral));
    w.sendNoGood(block);
    auto* literals = static_cast<Literal*>(w.temporaryAllocator_.allocate(uint64_t(list.count) * sizeof(Literal)));
    for (uint32_t i = 0; i < list.count; ++i) literals[i] = Literal::decode(list.records[i]);
    NoGood::post(literals, list.count);
  }
  // The cut is dropped only after its literals went into the no-good.
  if (dropsCut(kind)) {
    search.cut_ = ObjectiveCut();
    search.cutGeneration_ = search.appliedGeneration_ = 0;
  }
  // When the start callbacks fail, the root counts as infeasible.
  if (!w.runStartCallbacks()) return StepFailure;
  return StepResult(w.propagate());
}

}  // namespace morvane::worker
