#pragma once
// A run of the search engine inside another search: an LNS repair, one FDS run between restarts,
// the completion dive under an FDS node, SetTimes from the worker's root. Such a run lowers the
// engine's limits, puts its own strategy and solution tag in place and, when it starts above
// choice points of the caller, raises the stack bottom so that it never pops them.
//
// `NestedRun` saves the fail and solution limits, the strategy and the tag when it is made and
// puts them back when it goes out of scope, so that the caller's run goes on as before whatever
// the nested run did. A limit it sets only lowers the caller's: a budget counted from now,
// saturating, never above the saved limit. `runAboveTop` also puts back the stack top and bottom,
// since a stopped run leaves its records on the stack; `run` starts at the current bottom and
// leaves the stack as the run left it.
#include <algorithm>
#include <cstdint>

#include "base/saturating.h"
#include "engine/search_engine.h"

namespace morvane::worker {

class NestedRun {
public:
  explicit NestedRun(SearchEngine& search)
      : search_(search),
        failLimit_(search.failLimit_),
        solutionLimit_(search.solutionLimit_),
        strategy_(search.strategy_),
        tag_(search.tag_) {}
  ~NestedRun() {
    search_.failLimit_ = failLimit_;
    search_.solutionLimit_ = solutionLimit_;
    search_.strategy_ = strategy_;
    search_.tag_ = tag_;
  }
  NestedRun(const NestedRun&) = delete;
  NestedRun& operator=(const NestedRun&) = delete;

  // At most `fails` more fails from now.
  void limitFails(uint64_t fails) {
    search_.failLimit_ = std::min(failLimit_, saturatingAdd(search_.nbFails(), fails));
  }
  // At most `solutions` more solutions from now.
  void limitSolutions(uint64_t solutions) {
    search_.solutionLimit_ = std::min(solutionLimit_, saturatingAdd(search_.nbSolutions_, solutions));
  }

  // Runs `strategy` from the current stack bottom, its solutions tagged `tag`; true when its tree
  // was exhausted.
  bool run(SearchStrategy* strategy, SolutionTag tag) {
    search_.strategy_ = strategy;
    search_.tag_ = tag;
    return search_.run();
  }
  // The same from the current stack top, unable to pop the records below it; the stack is as
  // before afterwards.
  bool runAboveTop(SearchStrategy* strategy, SolutionTag tag) {
    const uint64_t top = search_.stackTop_;
    const uint64_t bottom = search_.stackBottom_;
    search_.stackBottom_ = top;
    const bool exhausted = run(strategy, tag);
    search_.stackTop_ = top;
    search_.stackBottom_ = bottom;
    return exhausted;
  }

private:
  SearchEngine& search_;
  const uint64_t failLimit_;
  const uint64_t solutionLimit_;
  SearchStrategy* const strategy_;
  const SolutionTag tag_;
};

}  // namespace morvane::worker
