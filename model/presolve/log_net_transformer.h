#pragma once
// The presence implication network: the presences of optional variables as a two-literal
// (2-SAT) problem. Each optional numbered variable has a slot and two literals, present and
// absent; alternatives and spans (a member's presence implies the main interval's) and root
// boolean constraints between two presence tests (or, implies, eq, ne, nand) give implications,
// each with its contrapositive. From the network the pass
//   - proves the model infeasible when a literal and its negation lie in one strongly connected
//     component, or when a variable is forced both present and absent;
//   - fixes a variable's presence when one of its literals reaches its own negation;
//   - records in each optional node with two optional operands how their presences relate
//     (`presenceRelation`: 1 the first implies the second, 2 the reverse, 3 equivalent,
//     4 exclusive), and drops expressions whose operands can never both be present, with a
//     warning.
//
// Slots exist for numbered variables only: interval variables by their index, then integer and
// boolean variables after them. Auxiliary variables (index -1) have no slot and no literal, so
// no implication and no deduction involves them.
//
// Every walk is iterative (the component search keeps its own stack), so a long chain of
// implications needs no deep recursion. Literals of one component are merged into its root
// literal (the first the search reached); the closure of the condensed graph is kept as a set of
// (start, reached) pairs of such literals.
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/presolve/transformer.h"

namespace morvane::model {

class LogNetTransformer final : public Transformer {
public:
  explicit LogNetTransformer(PresolveContext& context)
      : Transformer(context, "LogNetTransformer") {}
  void run() override;

private:
  // Literal ids: 2 * slot for "present", 2 * slot + 1 for "absent".
  using Implication = std::pair<uint32_t, uint32_t>;
  struct ClosureHash {
    size_t operator()(uint64_t key) const;
  };

  void buildPresenceSlots();
  int32_t slotOf(const AstNode* variable) const;
  int32_t testedSlot(AstNode* test) const;
  void addImplication(uint32_t a, uint32_t b);
  void collectImplications();
  void buildLiteralGraph(const std::vector<Implication>& implications);
  void findComponents();
  void condenseImplications();
  void closeImplications();
  bool forcePresence(uint32_t slot, PresenceStatus status);
  void deduceAbsentExpressions();
  uint8_t presenceRelationOf(uint32_t w, uint32_t v) const;
  bool inClosure(uint32_t start, uint32_t reached) const;
  void reportAbsentExpression(AstNode* node);

  uint32_t intervalSlots_ = 0;
  std::vector<AstNode*> slotVariable_;
  // Slots that take part in some implication: only their literals have graph nodes.
  std::vector<uint8_t> inNetwork_;
  std::vector<Implication> implications_;
  // The literal graph in compressed rows: successors of literal l at
  // successors_[firstSuccessor_[l]] up to firstSuccessor_[l + 1].
  std::vector<uint32_t> firstSuccessor_;
  std::vector<uint32_t> successors_;
  // The root literal of each literal's component (the literal itself when alone).
  std::vector<uint32_t> representative_;
  std::unordered_set<uint64_t, ClosureHash> implicationClosure_;
};

}  // namespace morvane::model
