#pragma once
// Builds a catalogue pattern the way the builder's lookups would, through the descriptors'
// emitters only: the tree of child ids is walked operands first, every leaf and every constant of
// a unary kind (a divisor, a default, a range) is asked of the caller in expression order, and the
// flag bytes the kinds take as data are asked in preorder (outermost first). What each kind takes
// as data is written here from the kinds' definitions, independently of the emitters.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "translate/expression_builder.h"
#include "translate/pattern_descriptors.h"

namespace morvane::worker::test {

// The flag bytes a node of the kind reads from its data argument.
inline unsigned flagBytesOf(ExprKind k) {
  switch (k) {
    case ExprKind::Times_OR_OR:
      return 2;
    case ExprKind::Times_PR_PR:
    case ExprKind::Times_PR_OR:
    case ExprKind::Plus_OR_OR:
    case ExprKind::Minus_OR_OR:
    case ExprKind::Min_OR_OR:
    case ExprKind::Max_OR_OR:
    case ExprKind::Times_OB_OR:
    case ExprKind::Div_OR_OR:
    case ExprKind::And_OB_OB:
    case ExprKind::Or_OB_OB:
    case ExprKind::Eq_OB_OB:
    case ExprKind::Ne_OB_OB:
    case ExprKind::Nand_OB_OB:
    case ExprKind::Implies_OB_OB:
      return 1;
    default:
      return 0;
  }
}

// The constants a unary kind takes as data: 'd' a default, 'k' a divisor, 'l' and 'h' a range.
inline const char* dataRolesOf(ExprKind k) {
  switch (k) {
    case ExprKind::Guard_OR_C:
      return "d";
    case ExprKind::Div_PR_C:
    case ExprKind::Div_OR_C:
      return "k";
    case ExprKind::InRange_PR:
    case ExprKind::InRange_OR:
    case ExprKind::NotInRange_PR:
    case ExprKind::NotInRange_OR:
      return "lh";
    default:
      return "";
  }
}

inline const std::map<PatternId, const PatternDescriptor*>& descriptorsById() {
  static const std::map<PatternId, const PatternDescriptor*> byId = [] {
    std::map<PatternId, const PatternDescriptor*> m;
    for (const PatternDescriptor& d : patternDescriptors()) m[d.id] = &d;
    return m;
  }();
  return byId;
}
inline const PatternDescriptor& descriptorOf(PatternId id) { return *descriptorsById().at(id); }

struct PatternSource {
  // A leaf of pattern id 0 to 3 (constant, variable, attribute, presence).
  std::function<const ExprNode*(PatternId leaf)> leaf;
  // A constant of a unary kind, by its role letter.
  std::function<int32_t(char role)> data;
  // The next flag byte.
  std::function<uint8_t()> flag;
};

// The node of pattern `id`, each emitted node given its id as the lookup would.
inline const ExprNode* buildPattern(ExpressionBuilder& b, PatternId id, const PatternSource& src) {
  if (id <= kPresLeaf) return src.leaf(id);
  const PatternDescriptor& d = descriptorOf(id);
  uint8_t flags[2] = {0, 0};
  const unsigned nFlags = flagBytesOf(d.kind);
  for (unsigned i = 0; i < nFlags; ++i) flags[i] = src.flag();
  ExprNode* node = nullptr;
  switch (emitterForm(d.kind)) {
    case EmitterForm::Binary: {
      const ExprNode* x = buildPattern(b, d.first, src);
      const ExprNode* y = buildPattern(b, d.second, src);
      node = d.emitter.binary()(x, y, nFlags ? flags : nullptr, &b);
      break;
    }
    case EmitterForm::Unary: {
      const ExprNode* x = buildPattern(b, d.first, src);
      int32_t data[2] = {0, 0};
      const char* roles = dataRolesOf(d.kind);
      for (unsigned i = 0; roles[i]; ++i) data[i] = src.data(roles[i]);
      node = d.emitter.unary()(x, data, &b);
      break;
    }
    case EmitterForm::PlainUnary:
      node = d.emitter.plainUnary()(buildPattern(b, d.first, src), &b);
      break;
    default:
      ADD_FAILURE() << "pattern " << id << " has no node emitter";
      return nullptr;
  }
  EXPECT_EQ(node->patternId, kNoPattern) << "pattern " << id << ": emitters leave the id unset";
  node->patternId = id;
  return node;
}

}  // namespace morvane::worker::test
