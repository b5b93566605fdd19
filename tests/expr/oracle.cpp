/*
 * Checks one expression demon against its relation by brute force. An Engine is built once per
 * case: it creates a worker and one engine variable per non-constant operand, encodes each operand
 * as a word, and posts the demon either through the case's build function or over a node laid out
 * from the words and bytes. checkOracle first enumerates every assignment over the widest domains
 * and keeps those the relation accepts as solutions. The soundness pass then runs propagation from
 * each combination (or seeded sample) of starting domains and requires every solution inside them
 * to survive. The decision pass fixes every variable and compares success with the relation. Each
 * run pushes a trail mark that undo rolls back, so runs and undos must alternate.
 */
#include "oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"
#include "test_scale.h"

namespace morvane::worker::oracle {

namespace {

// rootRelation rejects any f value outside -kValueLimit..kValueLimit, so such a combination has no
// satisfying result.
constexpr int64_t kValueLimit = 1073741823;
// Starting domains and fixed assignments checked per case (sampled above it); a tenth under the
// sanitizers (test_scale.h).
constexpr uint64_t kMaxDomainCombos = test_scale::scaledCount(20000);
constexpr uint64_t kMaxFixedCombos = test_scale::scaledCount(20000);
// Both passes share one report counter and stop visiting once it reaches this, so if soundness
// already hit 5 the decision pass checks a single combination.
constexpr int kMaxReports = 5;

// A starting domain: status, and a value range (the start range of an interval).
struct Domain {
  // Present, Optional or Absent; Absent domains carry 0..0 ranges that run ignores.
  unsigned status;
  int32_t lo;
  int32_t hi;
  // The length range applies only to interval operands that are not presence literals; 0..1
  // matches the tested lengths.
  int32_t lenLo = 0;
  int32_t lenHi = 1;
};

// One variable's part of an assignment: presence, value (start of an interval), length.
struct Assign {
  // When present is false, a and len are 0 and carry no meaning.
  bool present;
  int32_t a;
  int32_t len;
};

bool isVariable(OperandKind k) { return k != OperandKind::Const; }
bool isInterval(OperandKind k) { return k == OperandKind::Attr || k == OperandKind::PresItv; }
bool isLiteral(OperandKind k) { return k == OperandKind::PresInt || k == OperandKind::PresItv; }
// Presence literals count as possibly absent whatever `optional` says, since their variable's
// absence is what they observe.
bool canBeAbsent(const Operand& o) { return o.optional || isLiteral(o.kind); }

// The ranges tried for each variable, a few more for small arities.
std::vector<std::pair<int32_t, int32_t>> rangesFor(const Operand& o, size_t nVars) {
  // Only presence matters for a literal, so one dummy range 0..0 is enough.
  if (isLiteral(o.kind)) return {{0, 0}};
  // Width at most one: the full range and each end alone, e.g. 0..1 gives {0,1}, {0,0}, {1,1}.
  if (o.hi - o.lo <= 1) return {{o.lo, o.hi}, {o.lo, o.lo}, {o.hi, o.hi}};
  // With at most two variables, every sub-range is tried: 28 for -3..3.
  if (nVars <= 2) {
    std::vector<std::pair<int32_t, int32_t>> all;
    for (int32_t lo = o.lo; lo <= o.hi; ++lo) {
      for (int32_t hi = lo; hi <= o.hi; ++hi) all.push_back({lo, hi});
    }
    return all;
  }
  std::vector<std::pair<int32_t, int32_t>> out;
  // The ranges below are drawn for -3..3; a window elsewhere takes them moved to its own place.
  const int32_t shift = o.lo >= -3 && o.hi <= 3 ? 0 : o.lo + 3;
  for (auto [lo, hi] : {std::pair{-3, 3}, {-3, -1}, {-1, 1}, {0, 0}, {0, 2}, {1, 3}, {2, 3}, {-2, -2},
                        {-3, 0}}) {
    lo = std::max(lo + shift, o.lo);
    hi = std::min(hi + shift, o.hi);
    // Clipping can map two listed ranges onto the same pair, hence the duplicate check.
    if (lo <= hi && std::find(out.begin(), out.end(), std::pair{lo, hi}) == out.end()) {
      out.push_back({lo, hi});
    }
  }
  return out;
}

// Each range is tried Present, and also Optional when the operand can be absent, plus one Absent
// domain.
std::vector<Domain> domainsFor(const Operand& o, size_t nVars) {
  std::vector<Domain> out;
  for (auto [lo, hi] : rangesFor(o, nVars)) {
    out.push_back({Present, lo, hi});
    if (canBeAbsent(o)) out.push_back({Optional, lo, hi});
  }
  if (canBeAbsent(o)) out.push_back({Absent, 0, 0});
  return out;
}

// Every assignment of a variable within its domain.
std::vector<Assign> assignmentsOf(const Operand& o, const Domain& d) {
  std::vector<Assign> out;
  // Optional and Absent domains both admit the absent assignment.
  if (d.status != Present) out.push_back({false, 0, 0});
  if (d.status == Absent) return out;
  for (int32_t v = d.lo; v <= d.hi; ++v) {
    // Non-literal intervals also range over every length; a literal's domain is 0..0, so it yields
    // one present entry.
    if (isInterval(o.kind) && !isLiteral(o.kind)) {
      for (int32_t len = d.lenLo; len <= d.lenHi; ++len) out.push_back({true, v, len});
    } else {
      out.push_back({true, v, 0});
    }
  }
  return out;
}

// `interval` decides whether the length is checked too; an absent assignment fits any domain not
// forced Present.
bool within(const Assign& x, const Domain& d, bool interval) {
  if (!x.present) return d.status != Present;
  if (d.status == Absent || x.a < d.lo || x.a > d.hi) return false;
  return !interval || (x.len >= d.lenLo && x.len <= d.lenHi);
}

std::string describeDomain(const Operand& o, const Domain& d) {
  std::ostringstream s;
  if (d.status == Absent) return "absent";
  s << (d.status == Present ? "present " : "optional ") << '[' << d.lo << ',' << d.hi << ']';
  if (isInterval(o.kind) && !isLiteral(o.kind)) s << " len[" << d.lenLo << ',' << d.lenHi << ']';
  return s.str();
}

std::string describeAssign(const Operand& o, const Assign& a) {
  std::ostringstream s;
  if (!a.present) return "absent";
  if (isLiteral(o.kind)) return "present";
  s << a.a;
  if (isInterval(o.kind)) s << "+" << a.len;
  return s.str();
}

// The engine side of one case: the variables, built once, with the demon posted.
class Engine {
public:
  // Constants get a null entry in vars_ and their value as the word; variable words are the
  // reference ORed with a tag.
  explicit Engine(const OracleCase& c) : case_(c) {
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    Worker& w = thisWorker();
    std::vector<uint32_t> words;
    for (const Operand& o : c.operands) {
      uint32_t word = 0;
      void* var = nullptr;
      switch (o.kind) {
        case OperandKind::Const:
          word = uint32_t(o.value);
          break;
        case OperandKind::Var:
        case OperandKind::PresInt:
          // These creation bounds are overwritten by run before every check, which is how windows
          // outside -3..3 are reached.
          var = w.createIntVar(w.nextIntId_++, false, -3, 3, nullptr);
          // A presence literal's word sets the low bit; a plain variable's leaves it clear.
          word = w.refOf(var) | (o.kind == OperandKind::PresInt ? 1 : 0);
          break;
        case OperandKind::Attr:
        case OperandKind::PresItv:
          var = w.createIntervalVar(w.nextIntervalId_++, Optional, -3, 3, -3, 4, 0, 1, nullptr);
          // Attr ORs its attribute number (0 start, 1 end, 2 length) into the word; PresItv adds
          // nothing.
          word = w.refOf(var) | (o.kind == OperandKind::Attr ? uint32_t(o.value) : 0);
          break;
      }
      vars_.push_back(var);
      words.push_back(word);
    }
    if (c.build) {
      c.build(words);
    } else {
      postNode(words);
    }
    w.finishModel();
    // Each check queues the variables it sets up itself.
    w.varEventQueue_.clear();
  }
  // Pairs with createWorker in the constructor, so thisWorker refers to this case's worker for the
  // Engine's lifetime.
  ~Engine() { destroyWorker(); }

  // Lays the node out from the operand words and the case's bytes and posts it.
  void postNode(const std::vector<uint32_t>& words) {
    const OracleCase& c = case_;
    // Header, 4 bytes per word, the case bytes and 8 spare, rounded up to whole uint64_t; e.g. 3
    // words and 2 bytes need sizeof(ExprNode)+22 bytes.
    size_t size = sizeof(ExprNode) + 4 * words.size() + c.bytes.size() + 8;
    node_.assign((size + 7) / 8, 0);
    auto* node = reinterpret_cast<ExprNode*>(node_.data());
    node->post = c.post;
    // The case bytes start immediately after the words, measured from words().
    node->extraOffset = uint16_t(4 * words.size());
    std::memcpy(node->words(), words.data(), 4 * words.size());
    if (!c.bytes.empty()) {
      std::memcpy(reinterpret_cast<uint8_t*>(node->words()) + node->extraOffset, c.bytes.data(),
                  c.bytes.size());
    }
    // node_ is a member, so the laid-out node stays alive as long as the Engine.
    c.post(node);
  }

  // Sets the domains, propagates and returns the result (0 fixpoint, 1 failure).
  int run(const std::vector<Domain>& domains) {
    // The mark taken here is what undo returns to; a second run without undo would stack on the
    // first.
    mark_ = thisWorker().pushChoice();
    for (size_t i = 0; i < vars_.size(); ++i) {
      if (!vars_[i]) continue;
      const Domain& d = domains[i];
      if (isInterval(case_.operands[i].kind)) {
        auto* v = static_cast<IntervalVar*>(vars_[i]);
        // Saving first lets undo restore the old bounds; enqueueing makes propagation see the
        // variable.
        v->saveAndEnqueue();
        v->header.setPresence(d.status);
        if (d.status == Absent) {
          v->writeAbsentBounds();
        } else {
          v->startMin = d.lo;
          v->startMax = d.hi;
          v->lengthMin = d.lenLo;
          v->lengthMax = d.lenHi;
          // End bounds follow start plus length, e.g. start -1..2 with length 0..1 gives end
          // -1..3.
          v->endMin = d.lo + d.lenLo;
          v->endMax = d.hi + d.lenHi;
        }
      } else {
        auto* v = static_cast<IntVar*>(vars_[i]);
        v->saveAndEnqueue();
        v->header.setPresence(d.status);
        // An absent IntVar takes the absent sentinel bounds rather than the domain's range.
        v->min = d.status == Absent ? kIntAbsentMin : d.lo;
        v->max = d.status == Absent ? kIntAbsentMax : d.hi;
      }
    }
    if (case_.wakeAll) {
      Worker& w = thisWorker();
      // Slots holding kNoVar are skipped; every other created variable is queued.
      for (uint32_t i = 0; i < w.intVars_.size; ++i) {
        if (w.intVars_[i] != kNoVar) w.intVarAt(w.intVars_[i])->saveAndEnqueue();
      }
      for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
        if (w.intervalVars_[i] != kNoVar) w.intervalVarAt(w.intervalVars_[i])->saveAndEnqueue();
      }
    }
    return thisWorker().propagate();
  }
  void undo() { thisWorker().undoTo(mark_); }

  // Whether the current domains still allow variable i's part of an assignment.
  bool allows(size_t i, const Assign& a) const {
    // Constants have no variable, so they always allow their part.
    if (!vars_[i]) return true;
    if (isInterval(case_.operands[i].kind)) {
      auto* v = static_cast<const IntervalVar*>(vars_[i]);
      // An absent assignment survives as long as the variable is not forced present.
      if (!a.present) return !v->isPresent();
      if (v->isAbsent()) return false;
      if (isLiteral(case_.operands[i].kind)) return true;
      // End bounds are checked as well, since a demon may prune the end alone: start 2, length 1
      // needs 3 within endMin..endMax.
      return a.a >= v->startMin && a.a <= v->startMax && a.len >= v->lengthMin &&
             a.len <= v->lengthMax && a.a + a.len >= v->endMin && a.a + a.len <= v->endMax;
    }
    auto* v = static_cast<const IntVar*>(vars_[i]);
    if (!a.present) return !v->isPresent();
    if (v->isAbsent()) return false;
    return isLiteral(case_.operands[i].kind) || (a.a >= v->min && a.a <= v->max);
  }

  std::string describeState(size_t i) const {
    std::ostringstream s;
    if (!vars_[i]) return "const";
    if (isInterval(case_.operands[i].kind)) {
      auto* v = static_cast<const IntervalVar*>(vars_[i]);
      if (v->isAbsent()) return "absent";
      s << (v->isPresent() ? "present" : "optional") << " s[" << v->startMin << ',' << v->startMax
        << "] l[" << v->lengthMin << ',' << v->lengthMax << "] e[" << v->endMin << ','
        << v->endMax << ']';
      return s.str();
    }
    auto* v = static_cast<const IntVar*>(vars_[i]);
    if (v->isAbsent()) return "absent";
    s << (v->isPresent() ? "present" : "optional") << " [" << v->min << ',' << v->max << ']';
    return s.str();
  }

private:
  const OracleCase& case_;
  std::vector<void*> vars_;
  std::vector<uint64_t> node_;
  TrailMark mark_ = 0;
};

// Attr yields start, end or length, e.g. start 2, length 1 gives 2, 3 or 1; presence literals are
// always present with 0 or 1.
std::vector<Value> valuesOf(const std::vector<Operand>& ops, const std::vector<Assign>& as) {
  std::vector<Value> out;
  for (size_t i = 0; i < ops.size(); ++i) {
    const Operand& o = ops[i];
    const Assign& a = as[i];
    switch (o.kind) {
      case OperandKind::Const:
        out.push_back({true, o.value});
        break;
      case OperandKind::Var:
        out.push_back({a.present, a.a});
        break;
      case OperandKind::Attr:
        out.push_back({a.present, o.value == 0 ? a.a : (o.value == 1 ? a.a + a.len : a.len)});
        break;
      case OperandKind::PresInt:
      case OperandKind::PresItv:
        out.push_back({true, a.present ? 1 : 0});
        break;
    }
  }
  return out;
}

// Calls `visit` on every combination of one item per list (or a seeded sample of `limit` of them).
template <class T, class F>
void forEachCombination(const std::vector<std::vector<T>>& lists, uint64_t limit, uint32_t seed,
                        F visit) {
  // The product of list sizes; an empty list makes it 0 and nothing is visited.
  uint64_t total = 1;
  for (const auto& l : lists) total *= l.size();
  std::vector<T> pick(lists.size());
  std::vector<size_t> idx(lists.size(), 0);
  // Each n is decoded as a mixed-radix number, the first list changing fastest: sizes 2 and 3 with
  // n=4 pick item 0, then item 2.
  if (total <= limit) {
    for (uint64_t n = 0; n < total; ++n) {
      uint64_t k = n;
      for (size_t i = 0; i < lists.size(); ++i) {
        pick[i] = lists[i][k % lists[i].size()];
        k /= lists[i].size();
      }
      if (!visit(pick)) return;
    }
    return;
  }
  // Sampling draws with replacement, so combinations may repeat; a false return from visit stops
  // either loop.
  std::mt19937 rng(seed);
  for (uint64_t n = 0; n < limit; ++n) {
    for (size_t i = 0; i < lists.size(); ++i) pick[i] = lists[i][rng() % lists[i].size()];
    if (!visit(pick)) return;
  }
}

}  // namespace

// values[0] is the result r and operands 1..n feed f; an undefined or out-of-range f makes every
// value of r, absent included, unsatisfying.
Relation rootRelation(std::vector<Operand> operands, ValueFn f) {
  return [operands = std::move(operands), f = std::move(f)](const std::vector<Value>& values) {
    bool absent = false;
    std::vector<int64_t> args;
    for (size_t i = 1; i < values.size(); ++i) {
      // Only operands flagged optional make r absent; their values are still collected but unused
      // since the absent branch returns first.
      if (operands[i].optional && !values[i].present) absent = true;
      args.push_back(values[i].v);
    }
    if (absent) return !values[0].present;
    if (!values[0].present) return false;
    std::optional<int64_t> y = f(args);
    return y && *y >= -kValueLimit && *y <= kValueLimit && *y == values[0].v;
  };
}

void checkOracle(const OracleCase& c) {
  // Derived from the case name and printed with each failure so a sampled run can be repeated.
  const uint32_t seed = uint32_t(std::hash<std::string>{}(c.name));
  Engine engine(c);
  const size_t n = c.operands.size();
  size_t nVars = 0;
  // The variable count selects how many ranges rangesFor tries.
  for (const Operand& o : c.operands) nVars += isVariable(o.kind);

  // Every satisfying assignment over the widest domains.
  std::vector<std::vector<Assign>> choices;
  for (const Operand& o : c.operands) {
    if (!isVariable(o.kind)) {
      // Constants get one placeholder; valuesOf reads their value from the operand itself.
      choices.push_back({{true, 0, 0}});
    } else {
      // Optional status where absence is possible, so the absent assignment is enumerated too.
      choices.push_back(assignmentsOf(o, {canBeAbsent(o) ? unsigned(Optional) : unsigned(Present),
                                          isLiteral(o.kind) ? 0 : o.lo, isLiteral(o.kind) ? 0 : o.hi}));
    }
  }
  std::vector<std::vector<Assign>> solutions;
  // An unlimited budget makes this enumeration always exhaustive.
  forEachCombination(choices, UINT64_MAX, seed, [&](const std::vector<Assign>& as) {
    if (c.relation(valuesOf(c.operands, as))) solutions.push_back(as);
    return true;
  });

  int reports = 0;
  // The engine state shown is the one left by the latest run, since describe is called before
  // undo.
  auto describe = [&](const std::vector<Domain>* ds, const std::vector<Assign>* as) {
    std::ostringstream s;
    s << c.name << " (seed " << seed << ")";
    for (size_t i = 0; i < n; ++i) {
      s << "\n  operand " << i << ": ";
      if (!isVariable(c.operands[i].kind)) {
        s << "constant " << c.operands[i].value;
        continue;
      }
      if (ds) s << "start " << describeDomain(c.operands[i], (*ds)[i]);
      if (as) s << ", solution " << describeAssign(c.operands[i], (*as)[i]);
      s << ", after " << engine.describeState(i);
    }
    return s.str();
  };

  // Soundness over starting domains.
  std::vector<std::vector<Domain>> domainLists;
  for (const Operand& o : c.operands) {
    // Constants get one dummy domain, which run skips because their vars_ entry is null.
    domainLists.push_back(isVariable(o.kind) ? domainsFor(o, nVars) : std::vector<Domain>{{Present, 0, 0}});
  }
  forEachCombination(domainLists, kMaxDomainCombos, seed, [&](const std::vector<Domain>& ds) {
    int result = engine.run(ds);
    for (const auto& sol : solutions) {
      bool inside = true;
      for (size_t i = 0; i < n && inside; ++i) {
        if (isVariable(c.operands[i].kind)) {
          inside = within(sol[i], ds[i], isInterval(c.operands[i].kind) && !isLiteral(c.operands[i].kind));
        }
      }
      if (!inside) continue;
      // A failed propagation counts as pruning every solution inside the domains; only the first
      // violated solution per combination is reported.
      bool kept = result == 0;
      for (size_t i = 0; i < n && kept; ++i) kept = engine.allows(i, sol[i]);
      if (!kept) {
        ADD_FAILURE() << (result ? "Failed on a domain holding a solution: " : "Pruned a solution: ")
                      << describe(&ds, &sol);
        ++reports;
        break;
      }
    }
    // Undo happens whatever the outcome so the next combination starts from the built model.
    engine.undo();
    return reports < kMaxReports;
  });

  // Decision with every variable fixed.
  std::vector<std::vector<Domain>> fixedLists;
  for (const Operand& o : c.operands) {
    std::vector<Domain> l;
    if (!isVariable(o.kind)) {
      l.push_back({Present, 0, 0});
    } else {
      if (canBeAbsent(o)) l.push_back({Absent, 0, 0});
      if (isLiteral(o.kind)) {
        l.push_back({Present, 0, 0});
      } else if (isInterval(o.kind)) {
        for (int32_t v = o.lo; v <= o.hi; ++v) {
          // Equal length bounds fix the length, and run then derives a fixed end.
          for (int32_t len = 0; len <= 1; ++len) l.push_back({Present, v, v, len, len});
        }
      } else {
        for (int32_t v = o.lo; v <= o.hi; ++v) l.push_back({Present, v, v});
      }
    }
    fixedLists.push_back(l);
  }
  // seed + 1 gives this sample a different draw from the soundness pass.
  forEachCombination(fixedLists, kMaxFixedCombos, seed + 1, [&](const std::vector<Domain>& ds) {
    std::vector<Assign> as;
    // The fixed domain is read back as an assignment: present when Present, value lo, length
    // lenLo.
    for (size_t i = 0; i < n; ++i) as.push_back({ds[i].status == Present, ds[i].lo, ds[i].lenLo});
    const bool expected = c.relation(valuesOf(c.operands, as));
    const int result = engine.run(ds);
    // Reaching a fixpoint must match the relation exactly; either mismatch is reported.
    if ((result == 0) != expected) {
      ADD_FAILURE() << (expected ? "Failed on a solution: " : "Solved a non-solution: ")
                    << describe(&ds, &as);
      ++reports;
    }
    engine.undo();
    return reports < kMaxReports;
  });
}

}  // namespace morvane::worker::oracle
