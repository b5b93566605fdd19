/*
 * Tests a constraint's propagation against brute-force enumeration on small interval and integer
 * variables. Runner builds domain instances, either from per-variable menus (exhaustively or
 * sampled) or as random windows around a solution found by rejection sampling. Each instance is
 * propagated through an Engine, and the result is compared with the case's `holds` predicate over
 * the enumerated assignments: failure must mean that no solution exists, and no solution may be
 * pruned. Runner also fixes whole assignments to check that propagation fails exactly on violated
 * ones, and runs a depth-first search that must reach every solution. With `postOnDomains` an
 * Engine is built per instance; otherwise one Engine, built on the widest domains, is narrowed
 * under a choice point for each instance and then undone.
 */
#include "oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"
#include "test_scale.h"

namespace morvane::worker::interval_oracle {

// Tightens start, end and length against each other through end = start + length, repeating until
// no bound moves, for at most eight rounds. It returns false only when a present domain empties;
// an emptied optional domain becomes absent. Example: start [0,5], length [2,2], end [0,4] gives
// startMax min(5, 4-2) = 2 and endMin max(0, 0+2) = 2. The second round changes nothing, which
// leaves start [0,2] and end [2,4].
bool normalise(IntervalDomain& d) {
  if (d.status == Absent) return true;
  // After eight rounds the loop stops even if a bound moved in the last one.
  for (int round = 0; round < 8; ++round) {
    IntervalDomain o = d;
    d.startMin = std::max(d.startMin, d.endMin - d.lengthMax);
    d.startMax = std::min(d.startMax, d.endMax - d.lengthMin);
    d.endMin = std::max(d.endMin, d.startMin + d.lengthMin);
    d.endMax = std::min(d.endMax, d.startMax + d.lengthMax);
    d.lengthMin = std::max(d.lengthMin, d.endMin - d.startMax);
    d.lengthMax = std::min(d.lengthMax, d.endMax - d.startMin);
    if (o.startMin == d.startMin && o.startMax == d.startMax && o.endMin == d.endMin &&
        o.endMax == d.endMax && o.lengthMin == d.lengthMin && o.lengthMax == d.lengthMax) {
      break;
    }
  }
  if (d.startMin <= d.startMax && d.endMin <= d.endMax && d.lengthMin <= d.lengthMax) return true;
  if (d.status == Present) return false;
  // Absent domains keep all bounds at zero, the same form as every other absent domain built in
  // this file.
  d = {Absent, 0, 0, 0, 0, 0, 0};
  return true;
}

namespace {

// Once the report holds this many messages, stop() ends the generating loops; violation() still
// counts any later violations.
constexpr int kMaxMessages = 5;
// Number of sampled assignments per instance when known solutions are given, as for random
// instances; otherwise the case's enumerationLimit applies.
constexpr uint32_t kRandomSamplesPerInstance = 60;
// Number of draws allowed to find an accepted solution before a random instance is skipped.
constexpr uint32_t kRejectionTries = 5000;
// Instances searched have at most this many assignments.
constexpr double kSearchLeaves = 20000;

// The end range is the sum of the start and length ranges, with no tightening. Example: start
// [2,5] and length [1,3] give end [3,8].
IntervalDomain windowDomain(PresenceStatus status, int32_t sLo, int32_t sHi, int32_t lLo, int32_t lHi) {
  return {status, sLo, sHi, sLo + lLo, sHi + lHi, lLo, lHi};
}

// The values a variable takes within its domain, absence first.
std::vector<IntervalValue> valuesOf(const IntervalDomain& d) {
  // Lists every (start, length) pair whose end lies in the end range. Example: an optional domain
  // with start [0,1], length [1,1] and end [1,1] yields absent and (0,1); (1,1) is dropped because
  // it ends at 2.
  std::vector<IntervalValue> out;
  if (d.status != Present) out.push_back({false, 0, 0});
  if (d.status == Absent) return out;
  for (int32_t s = d.startMin; s <= d.startMax; ++s) {
    for (int32_t l = d.lengthMin; l <= d.lengthMax; ++l) {
      if (s + l >= d.endMin && s + l <= d.endMax) out.push_back({true, s, l});
    }
  }
  return out;
}
std::vector<IntValue> valuesOf(const IntDomain& d) {
  std::vector<IntValue> out;
  if (d.status != Present) out.push_back({false, 0});
  if (d.status == Absent) return out;
  for (int32_t v = d.min; v <= d.max; ++v) out.push_back({true, v});
  return out;
}

// Calls `visit(a)` on every assignment picking one value per list, or on `limit` random ones when
// there are more; stops when `visit` returns false.
template <class F>
void forEachAssignment(const std::vector<std::vector<IntervalValue>>& iv,
                       const std::vector<std::vector<IntValue>>& nv, uint64_t limit, uint32_t seed,
                       F visit) {
  // The product is taken in double so that large counts cannot overflow. A zero product means some
  // list is empty, so no assignment exists and `visit` is never called.
  Assignment a;
  a.intervals.resize(iv.size());
  a.ints.resize(nv.size());
  double total = 1;
  for (const auto& l : iv) total *= double(l.size());
  for (const auto& l : nv) total *= double(l.size());
  if (total == 0) return;
  // Exhaustive mode works like an odometer over the index vector, and the first list changes
  // fastest.
  if (total <= double(limit)) {
    std::vector<size_t> idx(iv.size() + nv.size(), 0);
    for (;;) {
      for (size_t i = 0; i < iv.size(); ++i) a.intervals[i] = iv[i][idx[i]];
      for (size_t i = 0; i < nv.size(); ++i) a.ints[i] = nv[i][idx[iv.size() + i]];
      if (!visit(a)) return;
      // The first index that does not wrap ends the increment. If every index wraps, all
      // assignments have been visited.
      size_t k = 0;
      for (; k < idx.size(); ++k) {
        size_t size = k < iv.size() ? iv[k].size() : nv[k - iv.size()].size();
        if (++idx[k] < size) break;
        idx[k] = 0;
      }
      if (k == idx.size()) return;
    }
  }
  // Sampled mode draws `limit` assignments with replacement, so repeats can occur; the same seed
  // gives the same sequence.
  std::mt19937 rng(seed);
  for (uint64_t n = 0; n < limit; ++n) {
    for (size_t i = 0; i < iv.size(); ++i) a.intervals[i] = iv[i][rng() % iv[i].size()];
    for (size_t i = 0; i < nv.size(); ++i) a.ints[i] = nv[i][rng() % nv[i].size()];
    if (!visit(a)) return;
  }
}

// A part of the run: its variable counts and the widest domains its instances lie within.
struct Frame {
  uint32_t nIntervals;
  uint32_t nInts;
  // Start windows lie in [timeLo, timeHi]; ends can reach timeHi plus the case's largest length.
  int32_t timeLo;
  int32_t timeHi;
};

// Creates a worker in its constructor and destroys it in its destructor; copying is deleted so
// that the worker is destroyed only once. Every method reaches the worker through thisWorker().
class Engine {
public:
  // Builds the worker, the variables on `domains` and the case's constraints.
  Engine(const Case& c, const Instance& domains) {
    createWorker(0, c.params, nullptr, nullptr, nullptr, nullptr);
    Worker& w = thisWorker();
    for (const IntervalDomain& d : domains.intervals) {
      intervals_.push_back(w.createIntervalVar(w.nextIntervalId_++, d.status, d.startMin, d.startMax,
                                               d.endMin, d.endMax, d.lengthMin, d.lengthMax, nullptr));
    }
    for (const IntDomain& d : domains.ints) {
      // Only absent integers need a separate call; otherwise the presence is passed as a flag that
      // is true for present and false for optional.
      IntVar* v = d.status == Absent ? w.createAbsentIntVar(w.nextIntId_++, nullptr)
                                     : w.createIntVar(w.nextIntId_++, d.status == Present, d.min, d.max, nullptr);
      ints_.push_back(v);
    }
    // Constraints are posted once all variables exist, and finishModel closes the model before any
    // propagation.
    c.post(intervals_, ints_);
    w.finishModel();
  }
  ~Engine() { destroyWorker(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The first propagation: start callbacks, then every variable's callbacks.
  int initial() {
    Worker& w = thisWorker();
    // A failing start callback counts as failure (1), and propagation is skipped.
    if (!w.runStartCallbacks()) return 1;
    return w.propagate();
  }

  // Narrows (or widens) every variable to the instance under a choice point and propagates.
  int run(const Instance& in) {
    Worker& w = thisWorker();
    // Each call overwrites mark_, so calls to run and undo must alternate. Bounds are written
    // directly after saveAndEnqueue, which records the old bounds for undo and queues the
    // variable's callbacks for propagate.
    mark_ = w.pushChoice();
    for (size_t i = 0; i < intervals_.size(); ++i) {
      IntervalVar* v = intervals_[i];
      const IntervalDomain& d = in.intervals[i];
      v->saveAndEnqueue();
      v->header.setPresence(d.status);
      if (d.status == Absent) {
        v->writeAbsentBounds();
      } else {
        v->startMin = d.startMin;
        v->startMax = d.startMax;
        v->endMin = d.endMin;
        v->endMax = d.endMax;
        v->lengthMin = d.lengthMin;
        v->lengthMax = d.lengthMax;
      }
    }
    for (size_t i = 0; i < ints_.size(); ++i) {
      IntVar* v = ints_[i];
      const IntDomain& d = in.ints[i];
      v->saveAndEnqueue();
      v->header.setPresence(d.status);
      // Absent integers take the sentinel bounds instead of the instance's zeros.
      v->min = d.status == Absent ? kIntAbsentMin : d.min;
      v->max = d.status == Absent ? kIntAbsentMax : d.max;
    }
    return w.propagate();
  }
  void undo() { thisWorker().undoTo(mark_); }

  // Fixes interval i (or int i - nIntervals) to its value in `a` under a new choice point and
  // propagates; returns the propagation result and the mark to undo to.
  int fix(size_t i, const Assignment& a, TrailMark& mark) {
    Worker& w = thisWorker();
    // The mark goes into the caller's slot so that search can undo each depth on its own.
    mark = w.pushChoice();
    if (i < intervals_.size()) {
      IntervalVar* v = intervals_[i];
      const IntervalValue& x = a.intervals[i];
      v->saveAndEnqueue();
      if (!x.present) {
        v->header.setPresence(FlagAbsent);
        v->writeAbsentBounds();
      } else {
        v->header.setPresence(FlagPresent);
        v->startMin = v->startMax = x.start;
        v->lengthMin = v->lengthMax = x.length;
        v->endMin = v->endMax = x.end();
      }
    } else {
      IntVar* v = ints_[i - intervals_.size()];
      const IntValue& x = a.ints[i - intervals_.size()];
      v->saveAndEnqueue();
      v->header.setPresence(x.present ? FlagPresent : FlagAbsent);
      v->min = x.present ? x.value : kIntAbsentMin;
      v->max = x.present ? x.value : kIntAbsentMax;
    }
    return w.propagate();
  }
  // Whether variable i (intervals, then ints) still allows its value in `a`.
  bool allows(size_t i, const Assignment& a) const { return excludedFrom(i, a) < 0; }

  // Index of the first variable (intervals, then ints) whose domain excludes its part of `a`.
  int excluded(const Assignment& a) const { return excludedFrom(SIZE_MAX, a); }
  // The same over one variable (`only`), or all (SIZE_MAX).
  int excludedFrom(size_t only, const Assignment& a) const {
    // Indices follow the combined order, with intervals first and integers offset by the interval
    // count; with two intervals, int 0 is index 2. A present value must fit all three ranges of a
    // variable that is not absent. An absent value is allowed unless the variable is present.
    for (size_t i = 0; i < intervals_.size(); ++i) {
      if (only != SIZE_MAX && only != i) continue;
      const IntervalVar* v = intervals_[i];
      const IntervalValue& x = a.intervals[i];
      bool ok = x.present ? !v->isAbsent() && x.start >= v->startMin && x.start <= v->startMax &&
                                x.length >= v->lengthMin && x.length <= v->lengthMax &&
                                x.end() >= v->endMin && x.end() <= v->endMax
                          : !v->isPresent();
      if (!ok) return int(i);
    }
    for (size_t i = 0; i < ints_.size(); ++i) {
      if (only != SIZE_MAX && only != intervals_.size() + i) continue;
      const IntVar* v = ints_[i];
      const IntValue& x = a.ints[i];
      bool ok = x.present ? !v->isAbsent() && x.value >= v->min && x.value <= v->max : !v->isPresent();
      if (!ok) return int(intervals_.size() + i);
    }
    return -1;
  }

  // Same layout as describe(Instance), but built from the live bounds after propagation, for
  // violation messages.
  std::string state() const {
    std::ostringstream s;
    for (size_t i = 0; i < intervals_.size(); ++i) {
      const IntervalVar* v = intervals_[i];
      s << "\n    interval " << i << ": ";
      if (v->isAbsent()) {
        s << "absent";
        continue;
      }
      s << (v->isPresent() ? "present" : "optional") << " s[" << v->startMin << ',' << v->startMax
        << "] e[" << v->endMin << ',' << v->endMax << "] l[" << v->lengthMin << ',' << v->lengthMax
        << ']';
    }
    for (size_t i = 0; i < ints_.size(); ++i) {
      const IntVar* v = ints_[i];
      s << "\n    int " << i << ": ";
      if (v->isAbsent()) {
        s << "absent";
        continue;
      }
      s << (v->isPresent() ? "present" : "optional") << " [" << v->min << ',' << v->max << ']';
    }
    return s.str();
  }

private:
  std::vector<IntervalVar*> intervals_;
  std::vector<IntVar*> ints_;
  TrailMark mark_ = 0;
};

class Runner {
public:
  // A zero seed falls back to a hash of the case name, so each case gets its own fixed seed.
  explicit Runner(const Case& c)
      : c_(c), seed_(c.seed ? c.seed : uint32_t(std::hash<std::string>{}(c.name))) {}

  Report run() {
    // The small frame covers [origin, origin + timeMax] and is used for menu instances and fixed
    // assignments. The optional large frame uses randomIntervals intervals over randomTimeMax.
    // Each frame gets its own engine.
    Frame small{c_.intervals, c_.ints, c_.origin, c_.origin + c_.timeMax};
    withEngine(small, [&] {
      smallInstances(small);
      fixedAssignments(small);
    });
    if (c_.randomInstances != 0) {
      Frame large{c_.randomIntervals, c_.ints, c_.origin, c_.origin + c_.randomTimeMax};
      withEngine(large, [&] { randomInstances(large); });
    }
    // The report is moved out, so run is meant to be called once per Runner.
    return std::move(report_);
  }

private:
  // Every variable gets the frame's full window and the case's whole length or value range. These
  // domains contain every instance of that frame.
  Instance widest(const Frame& f) const {
    Instance in;
    PresenceStatus s = c_.optional ? Optional : Present;
    for (uint32_t i = 0; i < f.nIntervals; ++i) {
      in.intervals.push_back(windowDomain(s, f.timeLo, f.timeHi, c_.lengthMin, c_.lengthMax));
    }
    for (uint32_t i = 0; i < f.nInts; ++i) {
      in.ints.push_back({c_.intsOptional ? Optional : Present, c_.intMin, c_.intMax});
    }
    return in;
  }

  // Runs `body` with an engine posted on the frame's widest domains (none when posting per
  // instance).
  template <class F>
  void withEngine(const Frame& f, F body) {
    // In per-instance mode no shared engine exists and engine_ stays null; check, decide and
    // search build their own.
    if (c_.postOnDomains) {
      body();
      return;
    }
    Engine e(c_, widest(f));
    engine_ = &e;
    // A failure on the widest domains is recorded, but the instances are still run.
    if (e.initial() != 0) violation("Failed on the widest domains", nullptr, nullptr, "");
    body();
    engine_ = nullptr;
  }

  // Assignments the case rejects are neither solutions nor non-solutions, and every check skips
  // them. A case with no `assumed` predicate accepts everything.
  bool assumed(const Assignment& a) const { return !c_.assumed || c_.assumed(a); }
  bool stop() const { return report_.messages.size() >= kMaxMessages; }

  // Counts each violation but formats only the first kMaxMessages.
  void violation(const char* what, const Instance* in, const Assignment* a, const std::string& after) {
    ++report_.violations;
    if (stop()) return;
    std::ostringstream s;
    s << what << ": case " << c_.name << " (seed " << seed_ << ")";
    if (in) s << "\n  domains:" << describe(*in);
    if (a) s << "\n  assignment:" << describe(*a);
    if (!after.empty()) s << "\n  after propagation:" << after;
    report_.messages.push_back(s.str());
  }

  // Propagates the instance; checks that it fails only when no solution exists and that every
  // solution found within the domains survives. `known` solutions are checked first.
  void check(const Instance& in, const std::vector<Assignment>& known, uint32_t seed) {
    // `test` returns false to stop enumerating at the first violation. Known solutions are tried
    // first, so a random instance's source solution is always checked even if sampling misses it.
    std::vector<std::vector<IntervalValue>> iv;
    std::vector<std::vector<IntValue>> nv;
    for (const auto& d : in.intervals) iv.push_back(valuesOf(d));
    for (const auto& d : in.ints) nv.push_back(valuesOf(d));
    auto verify = [&](Engine& e, int result) {
      ++report_.instances;
      bool feasible = false;
      auto test = [&](const Assignment& a) {
        // Returning true skips assignments that are not assumed or do not hold, and enumeration
        // goes on.
        if (!assumed(a) || !c_.holds(a)) return true;
        feasible = true;
        if (result != 0) {
          violation("Failed on domains holding a solution", &in, &a, "");
          return false;
        }
        if (e.excluded(a) >= 0) {
          violation("Pruned a solution", &in, &a, e.state());
          return false;
        }
        return true;
      };
      for (const Assignment& a : known) {
        if (!test(a)) return;
      }
      forEachAssignment(iv, nv, known.empty() ? c_.enumerationLimit : kRandomSamplesPerInstance, seed, test);
      if (feasible) ++report_.feasibleInstances;
    };
    if (c_.postOnDomains) {
      Engine e(c_, in);
      verify(e, e.initial());
    } else {
      // The shared engine is narrowed to the instance, checked, then undone, so the next instance
      // starts again from the widest domains.
      int result = engine_->run(in);
      verify(*engine_, result);
      engine_->undo();
    }
  }

  // Fixes every variable to `a` and checks that propagation fails exactly when `a` is violated.
  void decide(const Assignment& a) {
    // Present values become single-point windows and absent values become absent domains.
    // Propagation must succeed exactly when `holds` accepts the assignment.
    Instance in;
    for (const IntervalValue& x : a.intervals) {
      in.intervals.push_back(x.present ? windowDomain(Present, x.start, x.start, x.length, x.length)
                                       : IntervalDomain{Absent, 0, 0, 0, 0, 0, 0});
    }
    for (const IntValue& x : a.ints) {
      in.ints.push_back(x.present ? IntDomain{Present, x.value, x.value} : IntDomain{Absent, 0, 0});
    }
    if (!assumed(a)) return;
    const bool expected = c_.holds(a);
    int result;
    std::string after;
    if (c_.postOnDomains) {
      Engine e(c_, in);
      result = e.initial();
      after = e.state();
    } else {
      result = engine_->run(in);
      after = engine_->state();
      engine_->undo();
    }
    ++report_.fixedChecked;
    if ((result == 0) != expected) {
      // The post-propagation state is shown only when propagation wrongly succeeded.
      violation(expected ? "Failed on a solution" : "Solved a non-solution", nullptr, &a,
                result == 0 ? after : "");
    }
  }

  // The menu of interval domains of the small part.
  std::vector<IntervalDomain> intervalMenu(const Frame& f) const {
    // Windows are given relative to timeLo and clamped into [0, t]. Example: t = 6 gives start
    // windows {0,6}, {0,2}, {1,4}, {3,6}, {1,1}, {3,3} and {4,5}.
    const int32_t t = f.timeHi - f.timeLo;
    const int32_t o = f.timeLo;
    std::vector<std::pair<int32_t, int32_t>> windows = {
        {0, t}, {0, t / 3}, {t / 4, t / 2 + 1}, {t / 2, t}, {1, 1}, {t / 2, t / 2}, {t - 2, t - 1}};
    std::vector<std::pair<int32_t, int32_t>> lengths;
    // Fixed lengths give one single-length entry per value. Otherwise the last range can come out
    // empty (lengths [2,2] give (3,2)), and such a range is skipped below.
    if (c_.fixedLengths) {
      for (int32_t l = c_.lengthMin; l <= c_.lengthMax; ++l) lengths.push_back({l, l});
    } else {
      lengths = {{c_.lengthMin, c_.lengthMax}, {c_.lengthMin, c_.lengthMin}, {c_.lengthMax, c_.lengthMax},
                 {c_.lengthMin + 1, std::min(c_.lengthMin + 2, c_.lengthMax)}};
    }
    std::vector<IntervalDomain> out;
    for (auto [lo, hi] : windows) {
      lo = std::clamp(lo, 0, t);
      hi = std::clamp(hi, lo, t);
      for (auto [lLo, lHi] : lengths) {
        if (lLo > lHi) continue;
        for (PresenceStatus s : {Present, Optional}) {
          if (s == Optional && !c_.optional) continue;
          IntervalDomain d = windowDomain(s, o + lo, o + hi, lLo, lHi);
          out.push_back(d);
          // The same window with an end range narrower than the start and length imply.
          if (d.endMax - d.endMin >= 2) {
            IntervalDomain e = d;
            e.endMax -= 1;
            e.endMin += 1;
            if (normalise(e) && e.status != Absent) out.push_back(e);
          }
        }
      }
    }
    // The absent entry exists only when intervals may be optional.
    if (c_.optional) out.push_back({Absent, 0, 0, 0, 0, 0, 0});
    return out;
  }

  std::vector<IntDomain> intMenu() const {
    std::vector<IntDomain> out;
    int32_t lo = c_.intMin, hi = c_.intMax;
    // Full range, lowest point, highest point and lo+1..min(lo+3, hi). An empty pair, such as
    // (1,0) for range [0,0], is skipped.
    for (auto [a, b] : {std::pair{lo, hi}, {lo, lo}, {hi, hi}, {lo + 1, std::min(lo + 3, hi)}}) {
      if (a > b) continue;
      out.push_back({Present, a, b});
      if (c_.intsOptional) out.push_back({Optional, a, b});
    }
    if (c_.intsOptional) out.push_back({Absent, 0, 0});
    return out;
  }

  // When the product of menu sizes fits the budget, instance k decodes k in mixed radix with
  // variable 0 as the lowest digit, so every combination is visited once. Otherwise `budget`
  // instances are drawn from seed_. Example: an interval menu of 5 and an int menu of 3 turn k = 7
  // into interval entry 2 and int entry 1.
  void smallInstances(const Frame& f) {
    std::vector<IntervalDomain> im = intervalMenu(f);
    std::vector<IntDomain> nm = intMenu();
    const uint32_t n = f.nIntervals + f.nInts;
    double total = 1;
    for (uint32_t i = 0; i < f.nIntervals; ++i) total *= double(im.size());
    for (uint32_t i = 0; i < f.nInts; ++i) total *= double(nm.size());
    std::mt19937 rng(seed_);
    std::vector<size_t> idx(n, 0);
    bool searchPending = false;
    const bool exhaustive = total <= double(c_.budget);
    const uint64_t count = exhaustive ? uint64_t(total) : c_.budget;
    for (uint64_t k = 0; k < count && !stop(); ++k) {
      Instance in;
      uint64_t rest = k;
      for (uint32_t i = 0; i < n; ++i) {
        size_t size = i < f.nIntervals ? im.size() : nm.size();
        idx[i] = exhaustive ? rest % size : rng() % size;
        rest /= size;
        if (i < f.nIntervals) {
          in.intervals.push_back(im[idx[i]]);
        } else {
          in.ints.push_back(nm[idx[i]]);
        }
      }
      check(in, {}, seed_ + uint32_t(k));
      // One search per stride of instances, on the first small enough.
      if (k % searchStride(count) == 0) searchPending = true;
      if (searchPending && search(in)) searchPending = false;
    }
  }

  uint64_t searchStride(uint64_t count) const {
    return c_.searchInstances == 0 ? UINT64_MAX : std::max<uint64_t>(1, count / c_.searchInstances);
  }

  // Solves the instance by depth-first search and compares the solutions reached with those
  // enumerated; false when the instance has too many assignments to be searched.
  bool search(const Instance& in) {
    // leaves counts the assignments. Instances with more than kSearchLeaves, or with none, are
    // refused so that the caller tries a later one. An unbounded limit forces forEachAssignment to
    // enumerate exhaustively when counting the expected solutions.
    std::vector<std::vector<IntervalValue>> iv;
    std::vector<std::vector<IntValue>> nv;
    double leaves = 1;
    for (const auto& d : in.intervals) {
      iv.push_back(valuesOf(d));
      leaves *= double(iv.back().size());
    }
    for (const auto& d : in.ints) {
      nv.push_back(valuesOf(d));
      leaves *= double(nv.back().size());
    }
    if (leaves > kSearchLeaves || leaves == 0) return false;
    uint64_t expected = 0;
    forEachAssignment(iv, nv, UINT64_MAX, 0, [&](const Assignment& a) {
      expected += assumed(a) && c_.holds(a);
      return true;
    });
    auto solve = [&](Engine& e, int root) {
      ++report_.searched;
      uint64_t reached = 0;
      Assignment a;
      a.intervals.resize(iv.size());
      a.ints.resize(nv.size());
      const size_t n = iv.size() + nv.size();
      // An explicit stack of (variable, next value index) with the marks to undo to.
      std::vector<size_t> next(n + 1, 0);
      std::vector<TrailMark> marks(n + 1, 0);
      // A root failure sets depth to SIZE_MAX, so the loop is skipped and zero reached solutions
      // are compared with the expected count.
      size_t depth = root == 0 ? 0 : SIZE_MAX;
      while (depth != SIZE_MAX) {
        // At full depth every variable was fixed and propagation succeeded at each level. An
        // assumed non-solution reached here is therefore a violation. The last level's fix is then
        // undone.
        if (depth == n) {
          if (!assumed(a) || !c_.holds(a)) {
            if (assumed(a)) violation("Search reached a non-solution", &in, &a, e.state());
          } else {
            ++reached;
          }
          thisWorker().undoTo(marks[--depth]);
          continue;
        }
        const size_t size = depth < iv.size() ? iv[depth].size() : nv[depth - iv.size()].size();
        bool descended = false;
        // Values that the current domains already exclude are skipped without a choice point. A
        // successful fix descends and resets the next level's counter; a failed fix is undone.
        while (next[depth] < size && !descended) {
          const size_t v = next[depth]++;
          if (depth < iv.size()) {
            a.intervals[depth] = iv[depth][v];
          } else {
            a.ints[depth - iv.size()] = nv[depth - iv.size()][v];
          }
          if (!e.allows(depth, a)) continue;
          if (e.fix(depth, a, marks[depth]) == 0) {
            next[depth + 1] = 0;
            ++depth;
            descended = true;
          } else {
            thisWorker().undoTo(marks[depth]);
          }
        }
        if (descended) continue;
        // Depth 0 with no values left ends the search. Otherwise the search backtracks one level
        // by undoing that level's fix.
        if (depth == 0) break;
        thisWorker().undoTo(marks[--depth]);
      }
      if (reached != expected) {
        std::ostringstream s;
        s << "\n    search reached " << reached << " of " << expected << " solutions";
        violation("Search lost solutions", &in, nullptr, s.str());
      }
    };
    if (c_.postOnDomains) {
      Engine e(c_, in);
      solve(e, e.initial());
    } else {
      // The search's choice points all lie above run's mark, so a single undo clears both.
      solve(*engine_, engine_->run(in));
      engine_->undo();
    }
    return true;
  }

  // Every variable draws its values from the frame's widest domain. The limit is fixedBudget
  // assignments: enumerated exhaustively when there are no more, otherwise sampled with seed_ + 1.
  // Each goes to decide until the message limit is reached.
  void fixedAssignments(const Frame& f) {
    std::vector<std::vector<IntervalValue>> iv(
        f.nIntervals, valuesOf(windowDomain(c_.optional ? Optional : Present, f.timeLo, f.timeHi,
                                            c_.lengthMin, c_.lengthMax)));
    std::vector<std::vector<IntValue>> nv(
        f.nInts, valuesOf(IntDomain{c_.intsOptional ? Optional : Present, c_.intMin, c_.intMax}));
    forEachAssignment(iv, nv, c_.fixedBudget, seed_ + 1, [&](const Assignment& a) {
      decide(a);
      return !stop();
    });
  }

  // A random solution (rejection sampling), then random domains around it.
  void randomInstances(const Frame& f) {
    std::mt19937 rng(seed_ + 2);
    // Both bounds are inclusive; pick(2,4) returns 2, 3 or 4.
    auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(rng() % uint32_t(hi - lo + 1)); };
    Assignment a;
    a.intervals.resize(f.nIntervals);
    a.ints.resize(f.nInts);
    for (uint32_t k = 0; k < c_.randomInstances && !stop(); ++k) {
      bool found = false;
      // After kRejectionTries draws without an accepted solution, this instance is skipped while k
      // still advances.
      for (uint32_t t = 0; t < kRejectionTries && !found; ++t) {
        for (auto& x : a.intervals) {
          x.present = !c_.optional || rng() % 5 != 0;
          x.length = pick(c_.lengthMin, c_.lengthMax);
          // The start is chosen so that the interval ends by timeHi when it fits. An absent value
          // gets start 0 and length 0.
          x.start = x.present ? pick(f.timeLo, std::max(f.timeLo, f.timeHi - x.length)) : 0;
          if (!x.present) x.length = 0;
        }
        for (auto& x : a.ints) x = {!c_.intsOptional || rng() % 5 != 0, pick(c_.intMin, c_.intMax)};
        found = assumed(a) && c_.holds(a);
      }
      if (!found) continue;
      Instance in;
      for (const IntervalValue& x : a.intervals) {
        // A present value stays present, or becomes optional one time in three when optional
        // intervals are allowed. An absent value becomes optional or absent. Either way the source
        // solution stays inside the domain.
        PresenceStatus s = x.present ? (c_.optional && rng() % 3 == 0 ? Optional : Present)
                                     : (rng() % 2 ? Optional : Absent);
        int32_t s0 = x.present ? x.start : pick(f.timeLo, f.timeHi);
        int32_t l0 = x.present ? x.length : pick(c_.lengthMin, c_.lengthMax);
        // Start and length windows are widened by small random margins around the value and
        // clipped to the frame and the case's length range. The end range is then trimmed to
        // within 5 of the value's end, which still contains it.
        int32_t sLo = std::max(f.timeLo, s0 - pick(0, 4));
        int32_t sHi = std::min(f.timeHi, s0 + pick(0, 4));
        int32_t lLo = c_.fixedLengths ? l0 : std::max(c_.lengthMin, l0 - pick(0, 2));
        int32_t lHi = c_.fixedLengths ? l0 : std::min(c_.lengthMax, l0 + pick(0, 2));
        IntervalDomain d = windowDomain(s, sLo, sHi, lLo, lHi);
        d.endMin = std::max(d.endMin, s0 + l0 - pick(0, 5));
        d.endMax = std::min(d.endMax, s0 + l0 + pick(0, 5));
        // Chosen absence, and optional windows that normalise empties, become the all-zero absent
        // form.
        if (s == Absent || !normalise(d)) d = {Absent, 0, 0, 0, 0, 0, 0};
        in.intervals.push_back(d);
      }
      for (const IntValue& x : a.ints) {
        PresenceStatus s = x.present ? (c_.intsOptional && rng() % 3 == 0 ? Optional : Present)
                                     : (rng() % 2 ? Optional : Absent);
        int32_t v = x.present ? x.value : pick(c_.intMin, c_.intMax);
        // The value window reaches up to 3 on each side of the value, clipped to the case's range.
        in.ints.push_back({s, std::max(c_.intMin, v - pick(0, 3)), std::min(c_.intMax, v + pick(0, 3))});
      }
      check(in, {a}, seed_ + 3 + k);
      decide(a);
    }
  }

  // Only a reference is held, so the Case must outlive the Runner.
  const Case& c_;
  const uint32_t seed_;
  // Non-null only inside withEngine, and never in per-instance mode.
  Engine* engine_ = nullptr;
  Report report_;
};

}  // namespace

// Each variable goes on its own indented line with a leading newline, so the text sits under the
// heading that violation() writes.
std::string describe(const Instance& in) {
  std::ostringstream s;
  for (size_t i = 0; i < in.intervals.size(); ++i) {
    const IntervalDomain& d = in.intervals[i];
    s << "\n    interval " << i << ": ";
    if (d.status == Absent) {
      s << "absent";
      continue;
    }
    s << (d.status == Present ? "present" : "optional") << " s[" << d.startMin << ',' << d.startMax
      << "] e[" << d.endMin << ',' << d.endMax << "] l[" << d.lengthMin << ',' << d.lengthMax << ']';
  }
  for (size_t i = 0; i < in.ints.size(); ++i) {
    const IntDomain& d = in.ints[i];
    s << "\n    int " << i << ": ";
    if (d.status == Absent) {
      s << "absent";
      continue;
    }
    s << (d.status == Present ? "present" : "optional") << " [" << d.min << ',' << d.max << ']';
  }
  return s.str();
}

// Present intervals print as half-open [start, end).
std::string describe(const Assignment& a) {
  std::ostringstream s;
  for (size_t i = 0; i < a.intervals.size(); ++i) {
    const IntervalValue& x = a.intervals[i];
    s << "\n    interval " << i << ": ";
    if (x.present) {
      s << '[' << x.start << ',' << x.end() << ')';
    } else {
      s << "absent";
    }
  }
  for (size_t i = 0; i < a.ints.size(); ++i) {
    s << "\n    int " << i << ": ";
    if (a.ints[i].present) {
      s << a.ints[i].value;
    } else {
      s << "absent";
    }
  }
  return s.str();
}

Report runOracle(const Case& c) { return Runner(c).run(); }

// Counts are rescaled through test_scale before the run. Kept messages become gtest failures, and
// violations beyond the kept messages are reported as one count.
void checkOracle(const Case& given) {
  // A case that asks for few instances keeps enough of them to meet a solution and a search.
  Case c = given;
  c.budget = test_scale::scaledCount(c.budget, 100);
  c.fixedBudget = test_scale::scaledCount(c.fixedBudget, 100);
  c.randomInstances = uint32_t(test_scale::scaledCount(c.randomInstances, 20));
  c.searchInstances = uint32_t(test_scale::scaledCount(c.searchInstances, 4));
  c.enumerationLimit = test_scale::scaledCount(c.enumerationLimit);
  Report r = runOracle(c);
  for (const std::string& m : r.messages) ADD_FAILURE() << m;
  // A case that asks for searches must reach at least one instance small enough to search.
  EXPECT_TRUE(c.searchInstances == 0 || r.searched > 0) << c.name << ": no instance small enough to search";
  if (r.violations > r.messages.size()) {
    ADD_FAILURE() << c.name << ": " << r.violations - r.messages.size() << " more violations";
  }
  // A case whose instances never hold a solution tests nothing.
  EXPECT_GT(r.feasibleInstances, 0u) << c.name;
}

// gtest parameter names allow only letters, digits and underscores, so every other character
// becomes '_'; for example "no-overlap 2" becomes "no_overlap_2". The cast keeps isalnum defined
// for negative chars.
std::string caseTestName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

}  // namespace morvane::worker::interval_oracle
