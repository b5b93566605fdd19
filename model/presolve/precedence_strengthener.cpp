// Precedence strengthening from shared resources and precedence-energy constraints; see
// precedence_strengthener.h.
#include "model/presolve/precedence_strengthener.h"

#include <algorithm>
#include <cassert>

#include "model/presolve/node_builders.h"
#include "params/parameters.h"

namespace morvane::model {

namespace {

// Tells whether a 64-bit delay lies in the value range, so it can be stored in a 32-bit constant.
bool strengthFits(int64_t v) { return v >= kValueMin && v <= kValueMax; }

const AstIntervalVar& strengthInterval(const AstNode* node) {
  return *node->as<AstIntervalVar>();
}

// The transition time from type `from` to type `to`; 0 without a matrix or outside it.
int64_t strengthTransition(const AstNode* matrixNode, int32_t from, int32_t to) {
  if (matrixNode == nullptr) return 0;
  const AstIntMatrix* matrix = matrixNode->as<AstIntMatrix>();
  // Types outside the matrix, such as the -1 given to an interval beyond the types array, get no
  // transition. The matrix is read row by row: for n = 3, from 1 to 2 reads entry 5.
  if (from < 0 || to < 0 || uint32_t(from) >= matrix->n || uint32_t(to) >= matrix->n) return 0;
  return matrix->values()[uint64_t(from) * matrix->n + uint32_t(to)];
}

}  // namespace

// The order matters: strengthening reads the resource uses gathered first, and it fills
// orderedPairs_, which addPrecedenceEnergy consumes afterwards.
void PrecedenceStrengthener::run() {
  if (model_->kindCount(AstKind::Precedence) != 0) {
    collectResourceUses();
    for (AstNode* node : ExistingNodes(*model_)) {
      if (node->kind == AstKind::Precedence) strengthenPrecedence(node);
    }
  }
  addPrecedenceEnergy();
}

void PrecedenceStrengthener::collectResourceUses() {
  // One list per node id, emptied before the early return, so the lookups by interval id in
  // strengthenPrecedence stay in bounds.
  resourceUses_.assign(model_->nodes().size(), {});
  if (countKinds(*model_, {AstKind::NoOverlap, AstKind::CumulLe}) == 0) return;
  // One walk in id order over both kinds: every list comes out sorted by resource id.
  for (AstNode* node : ExistingNodes(*model_)) {
    if (!node->hasFlag(AstNode::RootFlag)) continue;
    const int32_t resourceId = static_cast<int32_t>(node->id);
    if (node->kind == AstKind::NoOverlap) {
      AstNode* sequence = node->arg(0);
      AstNode* intervals = sequence->arg(0);
      AstNode* typesNode = sequence->arg(1);
      const AstIntArray* types = typesNode != nullptr ? typesNode->as<AstIntArray>() : nullptr;
      AstNode* matrix = node->arg(1);
      for (uint32_t k = 0; k < intervals->argCount; ++k) {
        AstNode* interval = intervals->arg(k);
        if (isAbsentNode(interval)) continue;
        int32_t type = static_cast<int32_t>(k);
        // Without a types array an interval's type is its position in the sequence; with one, a
        // position past its end gets type -1.
        if (types != nullptr) type = k < types->count ? types->values()[k] : -1;
        // A no-overlap use counts as height 1 with capacity 0; makePrecedenceEnergy later treats
        // its capacity as 1.
        resourceUses_[interval->id].push_back({resourceId, true, matrix, 0, 1, type});
      }
      continue;
    }
    if (node->kind != AstKind::CumulLe) continue;
    const int32_t capacity = node->as<AstCumulBoundNode>()->limit;
    if (capacity < 0) continue;
    AstNode* expression = node->arg(0);
    AstNode* terms = nullptr;
    // Only a single pulse or a cumulSum of terms is read; any other expression gives the resource
    // no uses.
    if (expression->kind == AstKind::CumulSum) {
      terms = expression->arg(0);
    } else if (expression->kind != AstKind::Pulse) {
      continue;
    }
    const uint32_t count = terms != nullptr ? terms->argCount : 1;
    auto term = [&](uint32_t k) { return terms != nullptr ? terms->arg(k) : expression; };
    bool usable = true;
    for (uint32_t k = 0; usable && k < count; ++k) {
      AstNode* t = term(k);
      // A pulse that may go below 0 can make room for any other.
      usable = t->kind == AstKind::Pulse && (isAbsentNode(t->arg(1)) || minOf(t->arg(1)) >= 0);
    }
    if (!usable) continue;
    for (uint32_t k = 0; k < count; ++k) {
      AstNode* pulse = term(k);
      AstNode* interval = pulse->arg(0);
      AstNode* height = pulse->arg(1);
      // Only a present height adds to the profile for sure: an absent one adds nothing.
      if (!isPresentNode(height)) continue;
      const int32_t h = minOf(height);
      // Heights of 0 or less, or above the capacity, are not recorded; neither are uses by an
      // absent interval.
      if (h <= 0 || h > capacity || isAbsentNode(interval)) continue;
      if (strengthInterval(interval).lengthMin <= 0) continue;
      resourceUses_[interval->id].push_back({resourceId, false, nullptr, capacity, h, 0});
    }
  }
}

// A zero delay is left out of the precedence entirely rather than given as a constant 0.
AstNode* PrecedenceStrengthener::constantDelay(int64_t value) {
  return value != 0 ? newIntConst(*model_, static_cast<int32_t>(value)) : nullptr;
}

// Builds, links and evaluates a root precedence; the caller decides whether it replaces an
// existing one or stands beside it.
AstNode* PrecedenceStrengthener::newPrecedence(AstNode* x, AstNode* y, int32_t form,
                                               AstNode* delay) {
  AstNode* const args[] = {x, y, delay};
  AstPrecedence* p = newRootConstraint<AstPrecedence>(*model_, AstKind::Precedence, args);
  p->precedenceType = form;
  model_->linkSubtree(p, nullptr);
  evaluateNode(p);
  return p;
}

void PrecedenceStrengthener::strengthenPrecedence(AstNode* p) {
  if (!p->hasFlag(AstNode::RootFlag)) return;
  AstNode* x = p->arg(0);
  AstNode* y = p->arg(1);
  AstNode* delay = p->arg(2);
  const int32_t form = p->as<AstPrecedence>()->precedenceType;
  // At-form precedences, self-precedences and those on absent intervals are neither strengthened
  // nor recorded as ordered pairs.
  if (isAbsentNode(x) || isAbsentNode(y) || x == y || (form & PrecedenceAtBit) != 0) return;
  if (delay != nullptr && !isPresentNode(delay)) return;
  const int64_t dmin = delay != nullptr ? minOf(delay) : 0;
  const int64_t dmax = delay != nullptr ? maxOf(delay) : 0;
  const AstIntervalVar& a = strengthInterval(x);
  const AstIntervalVar& b = strengthInterval(y);
  // The lengths between x's end and y's start that the precedence's points leave out.
  const bool xStart = (form & PrecedenceFirstStartBit) != 0;
  const bool yEnd = (form & PrecedenceSecondStartBit) == 0;
  // A start point of x lies at most lengthMax(x) before end(x), and an end point of y at most
  // lengthMax(y) after start(y). g and f sum the largest and the smallest of these lengths that
  // the form leaves out.
  const int64_t g = (xStart ? int64_t(a.lengthMax) : 0) + (yEnd ? int64_t(b.lengthMax) : 0);
  const int64_t f = (xStart ? int64_t(a.lengthMin) : 0) + (yEnd ? int64_t(b.lengthMin) : 0);
  // start(y) - end(x) >= d follows from the precedence alone; l >= d from the resources too.
  const int64_t d = dmin - g;
  int64_t l = d;
  const std::vector<ResourceUse>& usesX = resourceUses_[x->id];
  const std::vector<ResourceUse>& usesY = resourceUses_[y->id];
  // With no resource use on x, x precedes y only when the precedence itself already forces
  // start(y) >= end(x).
  if (usesX.empty()) {
    if (d >= 0) orderedPairs_.push_back({int32_t(x->id), int32_t(y->id)});
    return;
  }
  // If y ran wholly before x, start(y) - end(x) would be at most -(lengthMin(x) + lengthMin(y)) =
  // -w. For example, lengths 3 and 2 give w = 5.
  const int64_t w = int64_t(a.lengthMin) + b.lengthMin;
  for (const ResourceUse& u : usesX) {
    for (const ResourceUse& v : usesY) {
      if (v.resourceId != u.resourceId) continue;
      if (u.noOverlap) {
        const int64_t s = strengthTransition(u.matrix, u.type, v.type);
        // With r = 1 and w = 5, any l above -6 rules out y first. The interval pair is then
        // ordered x before y with at least the transition s between them.
        const int64_t r = strengthTransition(u.matrix, v.type, u.type);
        // y first would leave start(y) - end(x) <= -(w + r).
        if (l > -(w + r)) l = std::max(l, s);
      } else if (l > -w && int64_t(u.capacity) < int64_t(u.height) + v.height) {
        l = std::max<int64_t>(l, 0);
      }
    }
  }
  // Pairs with a gap of 0 or more are kept for precedence energy even when the delay itself gains
  // nothing.
  if (l >= 0) orderedPairs_.push_back({int32_t(x->id), int32_t(y->id)});
  if (l <= d) return;
  // start(y) - end(x) >= l gives point(y) - point(x) >= l + f >= dmax, so the old precedence is
  // implied and is replaced.
  if (l >= dmax - f) {
    // The gap alone implies the precedence.
    if (!strengthFits(l)) return;
    model_->replaceNode(p, newPrecedence(x, y, EndBeforeStartForm, constantDelay(l)));
  } else if (g != f) {
    if (!strengthFits(l)) return;
    newPrecedence(x, y, EndBeforeStartForm, constantDelay(l));
  } else {
    // Fixed lengths: the precedence with delay max(delay, l + g) says both at once. Without a
    // delay l < dmax - f = -g = d cannot hold.
    assert(delay != nullptr);
    if (!strengthFits(l + g)) return;
    // For example, with g = f = 4 and l = 2, the delay becomes max(delay, 6).
    AstNode* const args[] = {delay, newIntConst(*model_, static_cast<int32_t>(l + g))};
    AstNode* strongest = newExpr(*model_, AstKind::IntMax2, AstType::IntExpr, args);
    evaluateNode(strongest);
    model_->replaceNode(p, newPrecedence(x, y, form, strongest));
  }
}

void PrecedenceStrengthener::addPrecedenceEnergy() {
  // Throws when the workers disagree; nothing here catches it.
  if (context_->parameters_->getUsePrecedenceEnergy() == 0) return;
  // Energy needs at least two tasks sharing a resource: two or more pulses, or a no-overlap.
  if (model_->kindCount(AstKind::Pulse) <= 1 && model_->kindCount(AstKind::NoOverlap) == 0) return;
  auto byIds = [](const OrderedPair& p, const OrderedPair& q) {
    return p.first != q.first ? p.first < q.first : p.second < q.second;
  };
  std::stable_sort(orderedPairs_.begin(), orderedPairs_.end(), byIds);
  // Sorting by (first, second) brings equal pairs together, so unique removes every duplicate.
  orderedPairs_.erase(std::unique(orderedPairs_.begin(), orderedPairs_.end(),
                                  [](const OrderedPair& p, const OrderedPair& q) {
                                    return p.first == q.first && p.second == q.second;
                                  }),
                      orderedPairs_.end());
  if (orderedPairs_.size() < 2) return;
  const size_t size = resourceUses_.size();
  energyBefore_.assign(size, {});
  energyAfter_.assign(size, {});
  // For each ordered pair x before y, every resource use of x becomes a task that must precede y,
  // and every use of y a task that must follow x.
  for (const OrderedPair& pair : orderedPairs_) {
    for (const ResourceUse& u : resourceUses_[pair.first]) {
      energyBefore_[pair.second].push_back({u.resourceId, pair.first, u.height});
    }
    for (const ResourceUse& u : resourceUses_[pair.second]) {
      energyAfter_[pair.first].push_back({u.resourceId, pair.second, u.height});
    }
  }
  auto byResource = [](const EnergyTask& p, const EnergyTask& q) {
    return p.resourceId < q.resourceId;
  };
  for (uint32_t id = 0; id < size; ++id) {
    AstNode* target = model_->node(id);
    if (target == nullptr || target->kind != AstKind::IntervalVar) continue;
    for (bool after : {false, true}) {
      std::vector<EnergyTask>& tasks = after ? energyAfter_[id] : energyBefore_[id];
      // The stable sort groups tasks by resource and keeps the order of the pairs within each
      // group. Only groups of two or more tasks become constraints.
      std::stable_sort(tasks.begin(), tasks.end(), byResource);
      size_t begin = 0;
      while (begin < tasks.size()) {
        size_t end = begin + 1;
        while (end < tasks.size() && tasks[end].resourceId == tasks[begin].resourceId) ++end;
        if (end - begin >= 2) makePrecedenceEnergy(target, after, &tasks[begin], end - begin);
        begin = end;
      }
    }
  }
}

void PrecedenceStrengthener::makePrecedenceEnergy(AstNode* target, bool after,
                                                  const EnergyTask* run, size_t count) {
  const AstNode* resource = model_->node(static_cast<uint32_t>(run[0].resourceId));
  const int32_t capacity =
      resource->kind == AstKind::CumulLe ? resource->as<AstCumulBoundNode>()->limit : 1;
  int64_t total = 0;
  for (size_t k = 0; k < count; ++k) total += run[k].height;
  // Tasks whose heights fit together within the capacity could all run at once. For example, two
  // no-overlap tasks total 2 > 1 and are posted.
  if (total <= capacity) return;
  heights_.clear();
  tasks_.clear();
  for (size_t k = 0; k < count; ++k) {
    heights_.push_back(run[k].height);
    tasks_.push_back(model_->node(static_cast<uint32_t>(run[k].taskId)));
  }
  AstNode* const args[] = {target, newNodeArray(*model_, AstKind::IntervalVarArray, tasks_),
                           model_->createIntArray(heights_)};
  AstPrecedenceEnergy* energy =
      newRootConstraint<AstPrecedenceEnergy>(*model_, AstKind::PrecedenceEnergy, args);
  // isAfter tells whether the tasks must follow the target rather than precede it.
  energy->isAfter = after ? 1 : 0;
  energy->capacity = capacity;
  energy->besidePrecedences = 1;
  model_->linkSubtree(energy, nullptr);
  evaluateNode(energy);
}

}  // namespace morvane::model
