#pragma once
// Posting an n-ary minimum or maximum over plain variable references: each operand becomes a leaf
// node whose only word is its reference, as the expression builder hands them over.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/int_var.h"
#include "engine/model_building.h"
#include "propagators/expr/expr_node.h"
#include "propagators/expr/nary_min_max.h"

namespace morvane::worker {

using NaryPostFn = void (*)(IntVar* r, const ExprNode* const* operands, uint32_t n);

inline void postNary(NaryPostFn post, IntVar* r, const std::vector<uint32_t>& words) {
  std::vector<uint64_t> buffer(words.size() * (sizeof(ExprNode) + 8) / 8, 0);
  std::vector<const ExprNode*> nodes;
  for (size_t i = 0; i < words.size(); ++i) {
    auto* node = reinterpret_cast<ExprNode*>(buffer.data() + i * (sizeof(ExprNode) + 8) / 8);
    node->extraOffset = 4;
    node->words()[0] = words[i];
    nodes.push_back(node);
  }
  post(r, nodes.data(), uint32_t(nodes.size()));
}

// The fresh result the builder gives every n-ary node.
inline IntVar* naryResult() {
  return createAuxIntVar(uint64_t(uint32_t(-1073741823)) | (uint64_t(1073741823) << 32), Optional);
}

}  // namespace morvane::worker
