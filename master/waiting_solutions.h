#pragma once
// Which of the workers' solutions waiting together in the master's inbox are handled. The master
// takes its inbox whole; of the workers' solutions with objective in such a batch only the best of
// each run (the solutions between two external ones) is verified, reported and passed on, in the
// place of the run's first one, and the others are dropped with their payloads: each would be
// reported only to be replaced at once, and verifying and logging every one of them let a worker
// that finds solutions faster than the master handles them hold the end of a solve far past its
// time limit.
//
// The best is the one strictly better than those before it in its run (the first of equals
// stands). Moving it forward to the run's first worker solution only lets the master know it
// sooner: a solution is a fact whatever arrives after it, so no bound or proof handled after it is
// judged against anything untrue. It never moves ahead of an external solution (a warm start),
// which is judged against what arrived before it only. A server's client's solutions are never in
// a batch: they wait in a lane of their own (`Master::nextMessage`). External solutions are never
// dropped: each is verified and answered on its own ("does not improve", refused). Without
// objective no solution supersedes another: each is an answer of its own, and all are kept.
#include <deque>

#include "engine/messages.h"
#include "engine/messages_fwd.h"

namespace morvane::master {

void keepBestWorkerSolution(std::deque<ToMasterMessage>& batch);

}  // namespace morvane::master
