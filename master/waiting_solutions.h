#pragma once
// Which of the workers' solutions waiting together in the master's inbox are handled. The master
// takes its inbox whole; of the workers' solutions in such a batch only the best is verified,
// reported and passed on, in the place of the batch's first one, and the others are dropped with
// their payloads: each would be reported only to be replaced at once, and verifying and logging
// every one of them let a worker that finds solutions faster than the master handles them hold
// the end of a solve far past its time limit.
//
// The best is the one strictly better than those before it (the first of equals stands); without
// objective the latest. Moving it forward to the first one's place only lets the master know it
// sooner: a solution is a fact whatever arrives after it, so no bound, proof or external solution
// handled after it is judged against anything untrue. External solutions (warm start, client)
// are never dropped: each is verified and answered on its own ("does not improve", refused).
#include <deque>

#include "engine/messages.h"
#include "engine/messages_fwd.h"

namespace morvane::master {

void keepBestWorkerSolution(std::deque<ToMasterMessage>& batch);

}  // namespace morvane::master
