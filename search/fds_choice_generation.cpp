#include "search/fds_choice_generation.h"

#include <algorithm>
#include <cmath>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

bool isModelInterval(const IntervalVar* v) { return v->header.index < thisWorker().nbModelIntervals_; }

// What an interval still offers the choice refresh: start splits, end splits, a presence choice.
struct IntervalNeeds {
  bool start;
  bool end;
  bool presence;
  int32_t presenceTime;
};

IntervalNeeds needsOf(const IntervalVar* v) {
  IntervalNeeds n{false, false, false, 0};
  if (v->isAbsent()) return n;
  const bool startDecision = v->header.has(FlagStartNotImplied);
  const bool endDecision = v->header.has(FlagEndNotImplied);
  const bool startFixed = v->startMin == v->startMax;
  const bool endFixed = v->endMin == v->endMax;
  n.start = startDecision && !startFixed;
  n.end = endDecision && !endFixed && v->lengthMin != v->lengthMax;
  if (v->isOptional()) {
    if (startDecision && startFixed) {
      n.presence = true;
      n.presenceTime = v->endMin;
    } else if (endDecision && endFixed) {
      n.presence = true;
      n.presenceTime = v->endMax;
    } else if (!n.start && !n.end && isModelInterval(v)) {
      // No split left to make (both points implied by other intervals, say), but the presence is
      // still the model's to decide: without this choice such a node would never be a leaf.
      n.presence = true;
      n.presenceTime = v->endMin;
    }
  }
  return n;
}

}  // namespace

void FdsChoiceGenerator::prepare(const WorkerParameters& p) {
  lengthStepRatio_ = p.fdsLengthStepRatio;
  initialRating_ = float(p.fdsInitialRating);
  maxInitialChoicesPerVariable_ = p.fdsMaxInitialChoicesPerVariable;
  maxInitialIntVarChoiceStep_ = p.fdsMaxInitialIntVarChoiceStep;
  additionalStepRatio_ = float(p.fdsAdditionalStepRatio);
  eventTimeInfluence_ = float(p.fdsEventTimeInfluence);
  presenceStatusChoices_ = p.fdsPresenceStatusChoices;
  uniformChoiceStep_ = p.fdsUniformChoiceStep;
  branchOnObjective_ = p.fdsBranchOnObjective;
  if (uniformChoiceStep_) computeLengthStep();
}

void FdsChoiceGenerator::computeLengthStep() {
  Worker& w = thisWorker();
  uint64_t n = 0;
  int64_t sum = 0;
  for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
    if (w.intervalVars_[i] == kNoVar) continue;
    const IntervalVar* v = w.intervalVarAt(w.intervalVars_[i]);
    if (v->isAbsent()) continue;
    if (v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax) continue;
    if (!v->header.has(FlagStartNotImplied | FlagEndNotImplied)) continue;
    ++n;
    sum += v->lengthMin > 1 ? v->lengthMin : 1;
  }
  if (n == 0) {
    commonLengthStep_ = 1.0;
    return;
  }
  const double step = double(sum) * lengthStepRatio_ / double(n);
  commonLengthStep_ = step > 1.0 ? step : 1.0;
}

bool FdsChoiceGenerator::isBranchingIntVar(const IntVar* var) const {
  if (!var->header.has(FlagAuxiliary)) return true;
  if (!branchOnObjective_) return false;
  const Objective& o = thisWorker().objective_;
  for (uint32_t i = 0; i < o.count; ++i) {
    if (o.vars[i] == var) return true;
  }
  return false;
}

void FdsChoiceGenerator::addChoice(uint8_t kind, VarRef var, int32_t value, int32_t eventTime) {
  FdsChoice c{};
  c.kind = kind;
  c.var = var;
  c.value = value;
  c.rating0 = std::fma(eventTimeInfluence_, float(eventTime), initialRating_);
  c.rating1 = initialRating_;
  heap_.append(c);
}

void FdsChoiceGenerator::addPresenceChoice(bool isInt, VarRef var, int32_t eventTime) {
  const LiteralKind present = isInt ? LiteralKind::IntPresent : LiteralKind::IntervalPresent;
  addChoice(uint8_t(kindCode(present) + randomBit()), var, 0, eventTime);
}

void FdsChoiceGenerator::buildChoices() {
  Worker& w = thisWorker();
  if (presenceStatusChoices_) {
    for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
      if (w.intervalVars_[i] == kNoVar) continue;
      const IntervalVar* v = w.intervalVarAt(w.intervalVars_[i]);
      if (v->isOptional() && v->header.has(FlagStartNotImplied)) {
        addPresenceChoice(false, w.intervalVars_[i], v->endMin);
      }
    }
    for (uint32_t i = 0; i < w.intVars_.size; ++i) {
      if (w.intVars_[i] == kNoVar) continue;
      const IntVar* v = w.intVarAt(w.intVars_[i]);
      if (v->isOptional() && !v->header.has(FlagAuxiliary)) addPresenceChoice(true, w.intVars_[i], v->max);
    }
  }
  addSplitChoices();
}

void FdsChoiceGenerator::addInitialSplits(VarRef var, int32_t lo, int32_t hi, int32_t lengthMin, uint8_t leKind) {
  const double range = double(hi) - double(lo) + 1.0;
  double step;
  if (uniformChoiceStep_) {
    step = commonLengthStep_;
  } else {
    const double unit = std::max(1.0, double(lengthMin) * lengthStepRatio_);
    const double n = std::max(2.0, std::trunc(range / unit));
    step = range / n;
  }
  if (!(step >= 1.0)) step = 1.0;
  const float width = float(double(hi) - double(lo));
  for (uint32_t j = 1; j <= maxInitialChoicesPerVariable_ && !stopSeen(); ++j) {
    const double v = std::round(std::fma(double(j), step, double(lo))) - 1.0;
    if (v >= double(hi)) break;
    const int32_t value = int32_t(v);
    // The first branch is the smaller side of the domain; only an exact middle draws a coin.
    const float f = float(double(value) - double(lo)) / width;
    uint8_t kind;
    if (f > 0.5f) {
      kind = uint8_t(leKind + 1);
    } else if (f < 0.5f) {
      kind = leKind;
    } else {
      kind = uint8_t(leKind + randomBit());
    }
    addChoice(kind, var, value, value);
  }
}

void FdsChoiceGenerator::addInitialIntSplits(VarRef var, int32_t lo, int32_t hi, bool objectiveLevel) {
  const auto add = [&](int32_t value) {
    addChoice(uint8_t(kindCode(LiteralKind::IntLe) + randomBit()), var, value, value);
  };
  const int64_t width = int64_t(hi) - int64_t(lo);
  const uint32_t perVariable = maxInitialChoicesPerVariable_ > 0 ? maxInitialChoicesPerVariable_ : 1;
  const double step = std::min(double(maxInitialIntVarChoiceStep_), std::max(1.0, double(width) / perVariable));
  if (double(width) / step <= double(perVariable)) {
    for (double x = lo; x < hi && !stopSeen(); x += step) add(int32_t(std::trunc(x)));
    return;
  }
  if (objectiveLevel) {
    // Wide, so the step is the cap, a whole number; every point lies inside [lo, hi).
    const int64_t cap = maxInitialIntVarChoiceStep_;
    const bool fromTop = !thisWorker().objective_.minimize;
    for (uint32_t i = 0; i < perVariable && int64_t(i) * cap < width && !stopSeen(); ++i) {
      add(int32_t(fromTop ? int64_t(hi) - 1 - int64_t(i) * cap : int64_t(lo) + int64_t(i) * cap));
    }
    return;
  }
  // The step cap keeps splits close on narrow domains, but on a wide one (an integer left at its
  // default range, a cost, a big-M) it would make one choice per few values: hundreds of
  // millions, built before the first step and held for the whole run. Past that point the
  // splits spread evenly, FDSMaxInitialChoicesPerVariable of them as on intervals, in exact
  // integer steps (i * width < 2^63); the heap is split again from the narrowed domains
  // whenever it runs dry.
  for (uint32_t i = 0; i < perVariable && !stopSeen(); ++i) {
    add(int32_t(int64_t(lo) + int64_t(i) * width / int64_t(perVariable)));
  }
}

bool FdsChoiceGenerator::stopSeen() const { return thisWorker().stopRequested(); }

bool FdsChoiceGenerator::addSplitChoices() {
  Worker& w = thisWorker();
  const uint32_t before = heap_.size();
  for (uint32_t i = 0; i < w.intervalVars_.size && !stopSeen(); ++i) {
    const VarRef ref = w.intervalVars_[i];
    if (ref == kNoVar) continue;
    const IntervalVar* v = w.intervalVarAt(ref);
    if (v->isAbsent()) continue;
    const bool startDecision = v->header.has(FlagStartNotImplied);
    if (startDecision && v->startMin != v->startMax) {
      addInitialSplits(ref, v->startMin, v->startMax, v->lengthMin, kindCode(LiteralKind::StartLe));
    } else if (startDecision && v->isOptional() && !presenceStatusChoices_) {
      addPresenceChoice(false, ref, v->endMin);
    }
    if (v->header.has(FlagEndNotImplied) && v->endMin != v->endMax && v->lengthMin != v->lengthMax) {
      addInitialSplits(ref, v->endMin, v->endMax, v->lengthMin, kindCode(LiteralKind::EndLe));
    }
  }
  for (uint32_t i = 0; i < w.intVars_.size && !stopSeen(); ++i) {
    const VarRef ref = w.intVars_[i];
    if (ref == kNoVar) continue;
    const IntVar* v = w.intVarAt(ref);
    if (v->isAbsent() || v->min >= v->max || !isBranchingIntVar(v)) continue;
    // An auxiliary variable that branches is an objective level (`isBranchingIntVar`).
    addInitialIntSplits(ref, v->min, v->max, v->header.has(FlagAuxiliary));
  }
  heap_.shuffle(random_);
  return heap_.size() > before;
}

void FdsChoiceGenerator::addRefreshSplits(VarRef var, int32_t lo, int32_t hi, uint8_t leKind) {
  // Points from the top of the range downwards. x is a double from hi itself: a float would lose
  // the top of ranges above 2^24 and stop moving above 2^25.
  const double l = std::max(1.0, (double(hi) - double(lo)) / double(additionalStepRatio_));
  for (double x = double(hi) - l; std::trunc(x) >= double(lo); x -= l) {
    const int32_t value = int32_t(std::trunc(x));
    addChoice(uint8_t(leKind + randomBit()), var, value, value);
  }
}

bool FdsChoiceGenerator::refreshChoices() {
  Worker& w = thisWorker();
  const uint32_t before = heap_.size();
  for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
    const VarRef ref = w.intervalVars_[i];
    if (ref == kNoVar) continue;
    const IntervalVar* v = w.intervalVarAt(ref);
    const IntervalNeeds n = needsOf(v);
    if (n.start) addRefreshSplits(ref, v->startMin, v->startMax, kindCode(LiteralKind::StartLe));
    if (n.end) addRefreshSplits(ref, v->endMin, v->endMax, kindCode(LiteralKind::EndLe));
    if (n.presence) addPresenceChoice(false, ref, n.presenceTime);
  }
  for (uint32_t i = 0; i < w.intVars_.size; ++i) {
    const VarRef ref = w.intVars_[i];
    if (ref == kNoVar) continue;
    const IntVar* v = w.intVarAt(ref);
    if (v->isAbsent() || !isBranchingIntVar(v)) continue;
    if (v->min < v->max) {
      const double l = std::max(1.0, (double(v->max) - double(v->min)) / double(additionalStepRatio_));
      for (double x = v->min; x < v->max; x += l) {
        const int32_t value = int32_t(std::trunc(x));
        addChoice(uint8_t(kindCode(LiteralKind::IntLe) + randomBit()), ref, value, value);
      }
    } else if (v->isOptional()) {
      addPresenceChoice(true, ref, v->max);
    }
  }
  heap_.shuffle(random_);
  return heap_.size() > before;
}

bool FdsChoiceGenerator::nodeDecided() const {
  Worker& w = thisWorker();
  for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
    if (w.intervalVars_[i] == kNoVar) continue;
    const IntervalNeeds n = needsOf(w.intervalVarAt(w.intervalVars_[i]));
    if (n.start || n.end || n.presence) return false;
  }
  for (uint32_t i = 0; i < w.intVars_.size; ++i) {
    if (w.intVars_[i] == kNoVar) continue;
    const IntVar* v = w.intVarAt(w.intVars_[i]);
    if (v->isAbsent() || !isBranchingIntVar(v)) continue;
    if (v->min < v->max || v->isOptional()) return false;
  }
  return true;
}

}  // namespace morvane::worker
