#pragma once
// Precedence strengthening from shared resources. Two intervals of one noOverlap never overlap,
// and neither do two pulses of one capacity-limited cumulative function whose heights together
// exceed the capacity. When a precedence already rules out the opposite order, the gap between
// the first interval's end and the second's start is at least 0 (or the transition time between
// their types), and the precedence is rewritten or an endBeforeStart is added beside it.
//
// With UsePrecedenceEnergy, the ordered pairs found feed precedenceEnergy constraints: a target
// interval that starts after (ends before) two or more tasks of one resource whose heights
// together exceed its capacity (1 for a noOverlap).
//
// Resource uses: a pulse gives one only when its height is present (an absent height adds
// nothing), is at least 1 and at most the capacity, and its interval may be present with a
// positive minimal length; a cumulLe whose terms are not all pulses of non-negative heights gives
// none. Lengths, delays, gaps and height sums are computed in 64 bits; a rewrite that would need
// a constant outside the value range is not made (it only strengthens). The pass never sets its
// error or infeasible flag; the parameter getter's consistency error leaves it as an exception,
// after the rewrites already made.
#include <cstdint>
#include <vector>

#include "model/presolve/transformer.h"

namespace morvane::model {

class PrecedenceStrengthener final : public Transformer {
public:
  explicit PrecedenceStrengthener(PresolveContext& context)
      : Transformer(context, "PrecedenceStrengthener") {}
  void run() override;

private:
  struct ResourceUse {
    int32_t resourceId;
    bool noOverlap;
    AstNode* matrix;  // noOverlap only; null without transition times
    int32_t capacity;  // cumulative only
    int32_t height;    // 1 on a noOverlap
    int32_t type;      // noOverlap only
  };
  struct OrderedPair {
    int32_t first;
    int32_t second;
  };
  struct EnergyTask {
    int32_t resourceId;
    int32_t taskId;
    int32_t height;
  };

  void collectResourceUses();
  void strengthenPrecedence(AstNode* precedence);
  void addPrecedenceEnergy();
  void makePrecedenceEnergy(AstNode* target, bool after, const EnergyTask* run, size_t count);
  // A new endBeforeStart(x, y, delay), or of `form` with the delay node; no delay when null.
  AstNode* newPrecedence(AstNode* x, AstNode* y, int32_t form, AstNode* delay);
  AstNode* constantDelay(int64_t value);

  // By node id; filled for interval-variable nodes only.
  std::vector<std::vector<ResourceUse>> resourceUses_;
  std::vector<OrderedPair> orderedPairs_;
  std::vector<std::vector<EnergyTask>> energyBefore_;
  std::vector<std::vector<EnergyTask>> energyAfter_;
  std::vector<int32_t> heights_;
  std::vector<AstNode*> tasks_;
};

}  // namespace morvane::model
