/*
 * Derives relations between the presences of optional variables and uses them to fix presences and
 * to find expressions that can never be present. Each numbered variable gets a slot with two
 * literals, 2*slot for present and 2*slot+1 for absent. Alternative and Span members, and root
 * boolean constraints over two presence tests, become implications between literals, each added
 * with its contrapositive. run builds a compressed graph over them, finds strongly connected
 * components, rejects a slot whose two literals share one, condenses the graph and closes it by
 * walks from each component root. deduceAbsentExpressions then reads the closure in topological
 * order; the steps share the slot tables, representative_ and the closure set, and must run in
 * that order.
 */
#include "model/presolve/log_net_transformer.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "model/presolve/node_builders.h"
#include "model/writer/model_writer.h"
#include "params/parameters.h"

namespace morvane::model {

namespace {

// Marks a literal not yet ordered in findComponents, a representative not yet set, and an unmarked
// literal in closeImplications.
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t positive(uint32_t slot) { return 2 * slot; }
uint32_t negative(uint32_t slot) { return 2 * slot + 1; }
// Flipping the low bit swaps present and absent of the same slot.
uint32_t negation(uint32_t literal) { return literal ^ 1u; }

// The signed form of a literal: slot + 1 for present, -(slot + 1) for absent.
int32_t signedLiteral(uint32_t literal) {
  // Literal 7 (slot 3, absent) gives -4 and literal 6 gives 4; slot 0 gives 1 or -1, never 0, so
  // the sign always carries the presence.
  const auto magnitude = static_cast<int32_t>(literal >> 1) + 1;
  return (literal & 1u) != 0 ? -magnitude : magnitude;
}

// The start's signed literal goes in the high 32 bits and the reached one in the low 32, so each
// ordered pair has its own key.
uint64_t closureKey(uint32_t start, uint32_t reached) {
  return (uint64_t{static_cast<uint32_t>(signedLiteral(start))} << 32) |
         static_cast<uint32_t>(signedLiteral(reached));
}

bool isPresenceTest(const AstNode* node) {
  return node->kind == AstKind::IntervalPresenceOf || node->kind == AstKind::IntPresenceOf;
}

}  // namespace

size_t LogNetTransformer::ClosureHash::operator()(uint64_t key) const {
  // Both halves are read back as signed 32-bit values and mixed linearly; pairs that collide are
  // told apart by the set's key comparison.
  const auto start = static_cast<int64_t>(static_cast<int32_t>(key >> 32));
  const auto reached = static_cast<int64_t>(static_cast<int32_t>(key & 0xFFFFFFFFu));
  return static_cast<size_t>(reached + 31 * start + 16337);
}

void LogNetTransformer::run() {
  // Without any of these kinds no presence link can exist, so the pass does nothing.
  if (countKinds(*model_, {AstKind::Alternative, AstKind::Span, AstKind::IntervalPresenceOf,
                           AstKind::IntPresenceOf}) == 0) {
    return;
  }
  buildPresenceSlots();
  collectImplications();
  if (implications_.empty()) return;
  buildLiteralGraph(implications_);
  findComponents();
  for (uint32_t s = 0; s < slotVariable_.size(); ++s) {
    // A present literal and its absent literal in one component imply each other, so no presence
    // satisfies the slot; the pass stops before changing any variable.
    if (inNetwork_[s] != 0 && representative_[positive(s)] == representative_[negative(s)]) {
      infeasible_ = true;
      return;
    }
  }
  condenseImplications();
  closeImplications();
  // Set when closeImplications met a variable already fixed to the opposite presence.
  if (infeasible_) return;
  deduceAbsentExpressions();
}

// Interval variables take slots 0 .. I-1 by index, integer and boolean variables I + index.
void LogNetTransformer::buildPresenceSlots() {
  // Starting at -1 makes the slot count 0 when no variable of that kind exists.
  int32_t highestInterval = -1;
  int32_t highestInt = -1;
  for (AstNode* node : model_->nodes()) {
    if (node == nullptr || !node->hasFlag(AstNode::NumberedVarFlag)) continue;
    if (node->kind == AstKind::IntervalVar) {
      highestInterval = std::max(highestInterval, node->as<AstIntervalVar>()->varIndex);
    } else if (node->kind == AstKind::IntVar || node->kind == AstKind::BoolVar) {
      highestInt = std::max(highestInt, node->as<AstVarNode>()->varIndex);
    }
  }
  intervalSlots_ = static_cast<uint32_t>(highestInterval + 1);
  // With interval indices up to 2 and integer indices up to 4 there are 3 interval slots and 8
  // slots in all; integer variable 0 takes slot 3.
  slotVariable_.assign(intervalSlots_ + static_cast<uint32_t>(highestInt + 1), nullptr);
  for (AstNode* node : model_->nodes()) {
    const int32_t slot = node == nullptr ? -1 : slotOf(node);
    if (slot >= 0) slotVariable_[static_cast<uint32_t>(slot)] = node;
  }
  // One flag per slot, set by addImplication; only flagged slots take part in the component
  // search, the closure and presenceRelationOf.
  inNetwork_.assign(slotVariable_.size(), 0);
}

// The slot of a numbered variable node; -1 for anything else, auxiliary variables included.
int32_t LogNetTransformer::slotOf(const AstNode* variable) const {
  if (!variable->hasFlag(AstNode::NumberedVarFlag)) return -1;
  if (variable->kind == AstKind::IntervalVar) return variable->as<AstIntervalVar>()->varIndex;
  if (variable->kind == AstKind::IntVar || variable->kind == AstKind::BoolVar) {
    const int32_t index = variable->as<AstVarNode>()->varIndex;
    return index < 0 ? -1 : static_cast<int32_t>(intervalSlots_) + index;
  }
  return -1;
}

// The slot of the variable a presence test reads, or -1.
int32_t LogNetTransformer::testedSlot(AstNode* test) const {
  AstNode* variable = test->arg(0);
  if (variable == nullptr) return -1;
  const bool interval = variable->kind == AstKind::IntervalVar;
  // An interval presence test must read an interval variable and an integer presence test a
  // non-interval one; a mismatch gives -1 and the constraint is skipped.
  if (interval != (test->kind == AstKind::IntervalPresenceOf)) return -1;
  return slotOf(variable);
}

// Kept only when both variables are still optional.
void LogNetTransformer::addImplication(uint32_t a, uint32_t b) {
  const AstNode* x = slotVariable_[a >> 1];
  const AstNode* y = slotVariable_[b >> 1];
  // A variable already fixed present or absent adds no edge, so its slot stays out of the network
  // unless another implication marks it.
  if (x->presenceStatus() != PresenceStatus::Optional ||
      y->presenceStatus() != PresenceStatus::Optional) {
    return;
  }
  implications_.push_back({a, b});
  inNetwork_[a >> 1] = 1;
  inNetwork_[b >> 1] = 1;
}

void LogNetTransformer::collectImplications() {
  if (countKinds(*model_, {AstKind::Alternative, AstKind::Span}) != 0) {
    for (AstNode* node : model_->nodes()) {
      if (node == nullptr || (node->kind != AstKind::Alternative && node->kind != AstKind::Span)) {
        continue;
      }
      // Argument 0 is the main interval and argument 1 the list of members; members without a slot
      // are skipped.
      const int32_t main = slotOf(node->arg(0));
      if (main < 0) continue;
      AstNode* members = node->arg(1);
      for (uint32_t i = 0; i < members->argCount; ++i) {
        const int32_t member = slotOf(members->arg(i));
        if (member < 0) continue;
        const auto m = static_cast<uint32_t>(main);
        const auto o = static_cast<uint32_t>(member);
        // A present member makes the main present, and by contraposition an absent main makes the
        // member absent.
        addImplication(positive(o), positive(m));
        addImplication(negative(m), negative(o));
      }
    }
  }
  for (AstNode* node : model_->nodes()) {
    // Only root boolean nodes with exactly two arguments, both presence tests, are read.
    if (node == nullptr || !node->hasFlag(AstNode::RootFlag) || !isBoolType(node->type) ||
        node->argCount != 2) {
      continue;
    }
    AstNode* first = node->arg(0);
    AstNode* second = node->arg(1);
    if (first == nullptr || second == nullptr || !isPresenceTest(first) ||
        !isPresenceTest(second)) {
      continue;
    }
    const int32_t sa = testedSlot(first);
    const int32_t sb = testedSlot(second);
    if (sa < 0 || sb < 0) continue;
    const uint32_t a = positive(static_cast<uint32_t>(sa));
    const uint32_t b = positive(static_cast<uint32_t>(sb));
    // Every clause adds an implication together with its contrapositive, keeping the graph
    // symmetric under negation as the component test needs; BoolImplies with x in slot 0 and y in
    // slot 3 adds 0 -> 6 and 7 -> 1.
    switch (node->kind) {
      case AstKind::BoolOr:
        addImplication(negation(a), b);
        addImplication(negation(b), a);
        break;
      case AstKind::BoolImplies:
        addImplication(a, b);
        addImplication(negation(b), negation(a));
        break;
      case AstKind::BoolEq:
        addImplication(a, b);
        addImplication(negation(a), negation(b));
        addImplication(b, a);
        addImplication(negation(b), negation(a));
        break;
      case AstKind::BoolNe:
        addImplication(a, negation(b));
        addImplication(negation(a), b);
        addImplication(b, negation(a));
        addImplication(negation(b), a);
        break;
      case AstKind::BoolNand:
        addImplication(a, negation(b));
        addImplication(b, negation(a));
        break;
      // Other boolean kinds add nothing.
      default:
        break;
    }
  }
}

// Compressed rows over every literal; successors keep the order of the implication list.
void LogNetTransformer::buildLiteralGraph(const std::vector<Implication>& implications) {
  const size_t literals = 2 * slotVariable_.size();
  firstSuccessor_.assign(literals + 1, 0);
  // Each literal's out-degree is counted one place ahead, and the prefix sums turn the counts into
  // row starts; with 0 -> 6, 7 -> 1 and 0 -> 2, row 0 spans positions 0 and 1 and holds 6 then 2.
  for (const Implication& i : implications) ++firstSuccessor_[i.first + 1];
  for (size_t l = 0; l < literals; ++l) firstSuccessor_[l + 1] += firstSuccessor_[l];
  successors_.resize(implications.size());
  // A copy of the row starts serves as the write cursor of each row.
  std::vector<uint32_t> fill(firstSuccessor_.begin(), firstSuccessor_.end() - 1);
  for (const Implication& i : implications) successors_[fill[i.first]++] = i.second;
}

// Tarjan's strongly connected components without recursion: roots tried slot by slot, the
// present literal first, successors in list order. Each literal's representative is the root
// literal of its component.
void LogNetTransformer::findComponents() {
  const size_t literals = 2 * slotVariable_.size();
  std::vector<uint32_t> order(literals, kNone);
  std::vector<uint32_t> low(literals, 0);
  std::vector<uint8_t> onStack(literals, 0);
  representative_.assign(literals, kNone);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t literal;
    uint32_t next;  // position in successors_ of the next successor to look at
  };
  std::vector<Frame> work;
  uint32_t counter = 0;
  for (uint32_t root = 0; root < literals; ++root) {
    // Only literals of slots in the network start a search; all others end as their own
    // representative.
    if (inNetwork_[root >> 1] == 0 || order[root] != kNone) continue;
    order[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = 1;
    work.push_back({root, firstSuccessor_[root]});
    while (!work.empty()) {
      // The reference is used only before work grows; after a push the loop continues and reads
      // work.back() again.
      Frame& frame = work.back();
      const uint32_t v = frame.literal;
      if (frame.next < firstSuccessor_[v + 1]) {
        const uint32_t w = successors_[frame.next++];
        if (order[w] == kNone) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = 1;
          work.push_back({w, firstSuccessor_[w]});
        } else if (onStack[w] != 0) {
          // A successor already visited and still on the stack belongs to the current search path,
          // so it can lower v's low value.
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      // v is the first-visited literal of its component: everything above it on the stack, and v
      // itself, takes v as representative.
      if (low[v] == order[v]) {
        uint32_t member;
        do {
          member = stack.back();
          stack.pop_back();
          onStack[member] = 0;
          representative_[member] = v;
        } while (member != v);
      }
      work.pop_back();
      if (!work.empty()) {
        const uint32_t parent = work.back().literal;
        // A finished child passes its low value to its parent.
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  for (uint32_t l = 0; l < literals; ++l) {
    if (representative_[l] == kNone) representative_[l] = l;
  }
}

// One implication between the roots of every two components joined by an edge, sorted by their
// signed literals and without repeats; the graph is rebuilt over them.
void LogNetTransformer::condenseImplications() {
  std::vector<Implication> condensed;
  const size_t literals = 2 * slotVariable_.size();
  for (uint32_t u = 0; u < literals; ++u) {
    for (uint32_t k = firstSuccessor_[u]; k < firstSuccessor_[u + 1]; ++k) {
      // Edges are mapped onto component roots, and an edge inside one component is dropped.
      const uint32_t a = representative_[u];
      const uint32_t b = representative_[successors_[k]];
      if (a != b) condensed.push_back({a, b});
    }
  }
  // Sorting by signed literals puts equal pairs side by side for std::unique and fixes the order
  // of successors within each rebuilt row.
  std::sort(condensed.begin(), condensed.end(), [](const Implication& x, const Implication& y) {
    const int32_t x1 = signedLiteral(x.first);
    const int32_t y1 = signedLiteral(y.first);
    if (x1 != y1) return x1 < y1;
    return signedLiteral(x.second) < signedLiteral(y.second);
  });
  condensed.erase(std::unique(condensed.begin(), condensed.end()), condensed.end());
  // From here firstSuccessor_ and successors_ describe the condensed graph, whose successors are
  // all representatives.
  buildLiteralGraph(condensed);
}

// From each root literal (slot by slot, absent before present), a walk of the condensed graph.
// A literal that reaches its own negation's component is impossible, which fixes its variable;
// otherwise every literal it reaches joins the closure.
void LogNetTransformer::closeImplications() {
  const size_t literals = 2 * slotVariable_.size();
  // mark[w] == start means w was reached in the current walk; each walk uses its own start
  // literal, so marks need no reset between walks.
  std::vector<uint32_t> mark(literals, kNone);
  std::vector<uint32_t> reached;
  std::vector<uint32_t> stack;
  for (uint32_t s = 0; s < slotVariable_.size(); ++s) {
    if (inNetwork_[s] == 0) continue;
    for (const uint32_t start : {negative(s), positive(s)}) {
      // A literal that is not a component root is covered by its root's walk.
      if (representative_[start] != start) continue;
      reached.clear();
      mark[start] = start;
      stack.push_back(start);
      while (!stack.empty()) {
        const uint32_t v = stack.back();
        stack.pop_back();
        reached.push_back(v);
        for (uint32_t k = firstSuccessor_[v]; k < firstSuccessor_[v + 1]; ++k) {
          const uint32_t w = successors_[k];
          if (mark[w] == start) continue;
          mark[w] = start;
          stack.push_back(w);
        }
      }
      bool impossible = false;
      for (const uint32_t r : reached) {
        // The reached literals are representatives, so finding the root of some r's negation
        // marked means start implies both r and its negation and cannot hold.
        if (mark[representative_[negation(r)]] == start) {
          impossible = true;
          break;
        }
      }
      if (impossible) {
        // An impossible absent literal forces the variable present, an impossible present literal
        // forces it absent; no closure is recorded for that start.
        const PresenceStatus forced =
            start == negative(s) ? PresenceStatus::Present : PresenceStatus::Absent;
        // On a conflict the walk stops at once and run reads infeasible_.
        if (!forcePresence(s, forced)) return;
        continue;
      }
      for (const uint32_t r : reached) {
        // The start itself is left out; keys pair representative literals, as inClosure is queried
        // with them.
        if (r != start) implicationClosure_.insert(closureKey(start, r));
      }
    }
  }
}

// False (and the infeasible flag) when the variable already has the other presence.
bool LogNetTransformer::forcePresence(uint32_t slot, PresenceStatus status) {
  AstNode* variable = slotVariable_[slot];
  const PresenceStatus other =
      status == PresenceStatus::Present ? PresenceStatus::Absent : PresenceStatus::Present;
  // Forcing the presence the variable already has, or an optional one, just sets it.
  if (variable->presenceStatus() == other) {
    infeasible_ = true;
    return false;
  }
  variable->setPresenceStatus(status);
  return true;
}

bool LogNetTransformer::inClosure(uint32_t start, uint32_t reached) const {
  return implicationClosure_.count(closureKey(start, reached)) != 0;
}

uint8_t LogNetTransformer::presenceRelationOf(uint32_t w, uint32_t v) const {
  // Relation 0, nothing known, also covers slots outside the network.
  if (inNetwork_[w] == 0 || inNetwork_[v] == 0) return 0;
  const uint32_t p = representative_[positive(w)];
  const uint32_t q = representative_[positive(v)];
  const uint32_t notQ = representative_[negative(v)];
  // 3: same component, so w and v are present together; 4: w present exactly when v is absent.
  if (p == q) return 3;
  if (p == notQ) return 4;
  // 1: w present implies v present; 2: the reverse; 4 also when w present implies v absent, so
  // both are never present.
  if (inClosure(p, q)) return 1;
  if (inClosure(q, p)) return 2;
  if (inClosure(p, notQ)) return 4;
  return 0;
}

// Arguments first: each optional node learns the slot whose literal decides its presence, and a
// node over two optional operands records how their presences relate.
void LogNetTransformer::deduceAbsentExpressions() {
  const std::vector<AstNode*> order = model_->topologicalOrder();
  // Deciding slot per node id, -1 when undecided; ids at or past the vector's size read as -1.
  std::vector<int32_t> deciding(model_->nodes().size(), -1);
  auto decidingOf = [&](const AstNode* n) {
    return n->id < deciding.size() ? deciding[n->id] : -1;
  };
  for (AstNode* node : order) {
    if (node->presenceStatus() != PresenceStatus::Optional) continue;
    const int32_t own = slotOf(node);
    if (own >= 0) {
      // A variable with a slot decides its own presence.
      deciding[node->id] = own;
      continue;
    }
    if (node->kind == AstKind::IntervalVar || node->kind == AstKind::IntVar ||
        node->kind == AstKind::BoolVar) {
      continue;
    }
    AstNode* operands[2] = {nullptr, nullptr};
    uint32_t count = 0;
    // Up to two non-null arguments are kept; the loop stops once a third is counted, and such
    // nodes are skipped.
    for (uint32_t i = 0; i < node->argCount && count <= 2; ++i) {
      AstNode* a = node->arg(i);
      if (a == nullptr) continue;
      if (count < 2) operands[count] = a;
      ++count;
    }
    if (count == 0 || count > 2) continue;
    // A node with one operand inherits that operand's deciding slot.
    if (count == 1) {
      deciding[node->id] = decidingOf(operands[0]);
      continue;
    }
    AstNode* l = operands[0];
    AstNode* o = operands[1];
    // An absent operand leaves the node undecided; a present operand lets the other decide.
    if (isAbsentNode(l) || isAbsentNode(o)) continue;
    if (isPresentNode(l)) {
      deciding[node->id] = decidingOf(o);
      continue;
    }
    if (isPresentNode(o)) {
      deciding[node->id] = decidingOf(l);
      continue;
    }
    const int32_t w = decidingOf(l);
    const int32_t v = decidingOf(o);
    if (w < 0 || v < 0) continue;
    const uint8_t relation =
        presenceRelationOf(static_cast<uint32_t>(w), static_cast<uint32_t>(v));
    // The relation is stored on the node even when it is 0.
    node->setPresenceRelation(relation);
    // With relation 1 or 3, w's presence implies v's, so w alone decides whether both are present;
    // with 2, v does.
    if (relation == 1 || relation == 3) {
      deciding[node->id] = w;
    } else if (relation == 2) {
      deciding[node->id] = v;
    } else if (relation == 4) {
      reportAbsentExpression(node);
    }
  }
}

void LogNetTransformer::reportAbsentExpression(AstNode* node) {
  if (context_->parameters_->warningLevel != 0) {
    // Built only when warnings are enabled; the expression is printed on a new line indented by 12
    // spaces.
    std::ostringstream text;
    text << "The following expression is absent because the parameters cannot be both present "
            "at the same time:\n"
         << std::string(12, ' ');
    printExpression(text, node);
    warning(text.str());
  }
  // A node that is not a root only gets the warning.
  if (!node->hasFlag(AstNode::RootFlag)) return;
  // A constraint root, or a boolean root nobody uses, is dropped; a used boolean root is replaced
  // by a new absent constant, which is left without the root flag.
  if (node->type == AstType::Constraint) {
    dropRoot(*model_, node);
  } else if (isBoolType(node->type)) {
    if (node->useCount == 0) {
      dropRoot(*model_, node);
      return;
    }
    AstNode* absent = newAbsentConst(*model_);
    model_->replaceNode(node, absent);
    absent->clearFlag(AstNode::RootFlag);
  }
}

}  // namespace morvane::model
