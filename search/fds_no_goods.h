#pragma once
// The no-good FDS records when it abandons a run. The path of the run is the history below
// `depth`, then, at a node where FDS had nothing left to decide, the completion stage's decisions
// below it (search/completion.h); every choice whose first literal was refuted left its negation
// as the branch taken. The no-good forbids the path up to the last refuted choice under the cut
// in force: the cut's literals, then each choice's literal as taken (the first literal of a
// choice still open, the negation of a refuted one). Auxiliary integer variables travel by
// objective level, since only objective variables among them receive choices; any other is left
// out. The completion decides model variables only, none of them auxiliary.
//
// The no-good is sent to the other workers and posted here, then the root propagates again.
// Building it takes temporary memory only.
#include <cstdint>

#include "engine/step_result.h"
#include "search/completion.h"
#include "search/fds_choice.h"

namespace morvane::worker {

// What the no-good of a restart holds and what becomes of the cut in force.
enum class RestartNoGood : uint8_t {
  // A plain restart: the abandoned path under the cut; the cut stays.
  PathUnderCut,
  // A restart of a lower-bound probe that was not refuted: the abandoned path under the probe's
  // cut; the probe is dropped afterwards.
  PathUnderProbe,
  // A refuted lower-bound probe: its cut alone, without the path; the probe is dropped.
  RefutedProbe,
};

inline bool dropsCut(RestartNoGood kind) { return kind != RestartNoGood::PathUnderCut; }

// What the end of the abandoned path adds to the choices refuted on it.
enum class PathEnd : uint8_t {
  // Nothing: the run was cut off somewhere below the last refuted choice.
  Open,
  // A choice refuted on both sides (the last one, whose second failure ended the run) counts as
  // refuted too.
  ClosedIsRefuted,
  // The run ended (without objective) on the fail that closed the node of its path: a solution
  // recorded there, or the second side of its deepest choice refuted. Nothing below that node is
  // left to search, and whatever it held was reported: the deepest choice counts as refuted on
  // the side taken too (on both sides when it was refuted already), so that no later run reaches
  // its solutions again. An empty path leaves nothing to search: the root is exhausted.
  Searched,
};

// Sends and posts the no-good of the path `history[0, depth)` followed by the completion's
// `steps[0, nbSteps)` that `kind` names, drops the cut when `kind` says so, and propagates at the
// root: 0 go on, 1 the root is infeasible, 2 stop. Without a refuted choice on the path (and a
// probe not refuted, and a path not `Searched`) there is nothing to record.
StepResult postPathNoGood(const FdsHistoryEntry* history, uint32_t depth,
                          const CompletionStep* steps, uint32_t nbSteps, RestartNoGood kind,
                          PathEnd end);

}  // namespace morvane::worker
