// Deep copy of a model and copy of one node by its kind. A node's storage is its argument slots,
// its class (common fields and payload) and, for the literal kinds, the values behind the class;
// the cumulative-expression kinds also own an evaluation record, which a copy does not take.
#include <cstring>

#include "model/cumul_evaluation.h"
#include "model/model.h"

namespace morvane::model {

namespace {

// What a copy's node holds of its own: its slots are direct references, never shared or linked.
void markCopied(AstNode* copy) {
  copy->setFlag(AstNode::NoSharedSlotFlag | AstNode::UnlinkedArgsFlag);
  copy->parentLink = nullptr;
}

}  // namespace

AstNode* Model::cloneNode(const AstNode& source) {
  const uint64_t nodeBytes = astNodeClassSize(source.kind) + astNodeValueBytes(source);
  void* memory = allocateNode(source.argCount, nodeBytes);
  char* block = static_cast<char*>(memory);
  // Node classes are trivially copyable: the fields, payload and values copy as bytes.
  AstNode* copy =
      reinterpret_cast<AstNode*>(block + uint64_t(source.argCount) * sizeof(uint64_t));
  std::memcpy(static_cast<void*>(copy), &source, nodeBytes);
  if (isCumulExprKind(copy->kind)) copy->as<AstCumulNode>()->cumulEvaluation = nullptr;
  return copy;
}

Model::Model(const Model& source) : Model() {
  // Delegating to the default constructor makes the destructor run if a copy step throws.
  kindCounts_ = source.kindCounts_;
  intVarCount_ = source.intVarCount_;
  intervalVarCount_ = source.intervalVarCount_;
  nameMemory_ = source.nameMemory_;
  copyNodesFrom(source);
}

void Model::copyNodesFrom(const Model& source) {
  // Each copy stays at its source's position, empty entries included, so that ids still match
  // positions and the copy of a node is found by its id.
  nodes_.reserve(source.nodes_.size());
  for (const AstNode* node : source.nodes_) {
    if (node == nullptr) {
      nodes_.push_back(nullptr);
      continue;
    }
    AstNode* copy = cloneNode(*node);
    copy->model = this;
    // Slots are filled below; until then the node must not be read through them.
    for (uint32_t i = 0; i < copy->argCount; ++i) *copy->argSlot(i) = 0;
    nodes_.push_back(copy);
  }
  for (size_t i = 0; i < source.nodes_.size(); ++i) {
    const AstNode* node = source.nodes_[i];
    if (node == nullptr) continue;
    AstNode* copy = nodes_[i];
    for (uint32_t j = 0; j < node->argCount; ++j) {
      const AstNode* target = node->argReadOnly(j);
      *copy->argSlot(j) = target == nullptr ? 0 : makeDirect(nodes_[target->id]);
    }
    markCopied(copy);
  }
  names_.reserve(source.names_.size());
  for (const auto& [node, text] : source.names_) names_.emplace(nodes_[node->id], text);
}

void Model::resetNodesFrom(const Model& source) {
  assert(nodes_.size() == source.nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const AstNode* from = source.nodes_[i];
    AstNode* node = nodes_[i];
    if (from == nullptr) continue;
    assert(node != nullptr && node->kind == from->kind && node->argCount == from->argCount);
    if (isCumulExprKind(node->kind)) {
      CumulEvaluation::destroy(node->as<AstCumulNode>()->cumulEvaluation);
    }
    // The slots before the class keep the copy's own references; the class and values are bytes.
    std::memcpy(static_cast<void*>(node), from,
                astNodeClassSize(from->kind) + astNodeValueBytes(*from));
    node->model = this;
    if (isCumulExprKind(node->kind)) node->as<AstCumulNode>()->cumulEvaluation = nullptr;
    markCopied(node);
  }
}

}  // namespace morvane::model
