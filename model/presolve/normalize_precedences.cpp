// Precedence normalisation: a precedence on an absent interval goes; a fixed delay is folded into
// the choice of start or end where an interval's length is fixed, so that it becomes as small as
// it can without turning negative, or disappears: start(A) + v <= p is
// end(A) + (v - length(A)) <= p. A delay that would leave the value range is not moved.
#include "model/presolve/node_builders.h"
#include "model/presolve/normalization_passes.h"

namespace morvane::model {

namespace {

constexpr int32_t FirstIsStart = 2;
constexpr int32_t SecondIsStart = 1;

// The fixed length of a present or optional interval, or -1.
int64_t fixedLength(const AstNode* interval) {
  const AstIntervalVar* v = interval->as<AstIntervalVar>();
  return v->lengthMin == v->lengthMax ? v->lengthMin : -1;
}

bool fits(int64_t v) { return v >= kValueMin && v <= kValueMax; }

}  // namespace

void NormalizePrecedences::run() {
  if (model_->kindCount(AstKind::Precedence) == 0) return;
  for (AstNode* node : ExistingNodes(*model_)) {
    if (node->kind == AstKind::Precedence) normalize(node);
  }
}

void NormalizePrecedences::normalize(AstNode* p) {
  AstNode* a = p->arg(0);
  AstNode* b = p->arg(1);
  AstNode* d = p->arg(2);
  if (isAbsentNode(a) || isAbsentNode(b)) return dropRoot(*model_, p);
  if (d == nullptr || !isPresentFixed(d)) return;
  int64_t v = minOf(d);
  bool rebuild = d->kind != AstKind::IntConst;
  int32_t form = p->as<AstPrecedence>()->precedenceType;
  if (v != 0) {
    const int64_t lA = fixedLength(a);
    const int64_t lB = fixedLength(b);
    if ((form & FirstIsStart) != 0 && lA >= 0 && lA <= v) {
      form &= ~FirstIsStart;
      v -= lA;
      rebuild = true;
    }
    if ((form & SecondIsStart) == 0 && lB >= 0 && lB <= v) {
      form |= SecondIsStart;
      v -= lB;
      rebuild = true;
    }
    if ((form & FirstIsStart) == 0 && lA >= 0 && v < 0 && fits(v + lA)) {
      form |= FirstIsStart;
      v += lA;
      rebuild = true;
    }
    if ((form & SecondIsStart) != 0 && lB >= 0 && v < 0 && fits(v + lB)) {
      form &= ~SecondIsStart;
      v += lB;
      rebuild = true;
    }
    if (v != 0 && !rebuild) return;
  }
  AstNode* delay = v != 0 ? newIntConst(*model_, static_cast<int32_t>(v)) : nullptr;
  AstNode* const args[] = {a, b, delay};
  AstPrecedence* replacement = newRootConstraint<AstPrecedence>(*model_, AstKind::Precedence, args);
  replacement->precedenceType = form;
  model_->linkSubtree(replacement, nullptr);
  evaluateNode(replacement);
  model_->replaceNode(p, replacement);
}

}  // namespace morvane::model
