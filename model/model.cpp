/*
 * Owns the nodes of a model graph, their names and the warm start, and keeps account of their
 * memory. Each node is one raw allocation of argument slots plus node bytes, registered in
 * `nodes_` with its index as its id. allocateNode must run before addNode: its growth of the table
 * lets the push that follows succeed. deleteNode nulls the entry, forgets the node's name and
 * profiles, and frees the allocation from its start.
 */
#include "model/model.h"

#include <cstring>

#include "model/solution.h"

namespace morvane::model {

namespace {

std::unique_ptr<uint64_t[]> newLinkSlotChunk() {
  return std::unique_ptr<uint64_t[]>(new uint64_t[Model::LinkSlotsPerChunk]());
}

// Slots lie below the node, so for 3 arguments the allocation starts 24 bytes before the node.
char* allocationOf(AstNode* node) {
  return reinterpret_cast<char*>(node) - uint64_t(node->argCount) * sizeof(uint64_t);
}

}  // namespace

Model::Model() { linkSlotChunks_.push_back(newLinkSlotChunk()); }

Model::~Model() {
  // deleteNode nulls entries without resizing `nodes_`, so this loop stays valid.
  for (AstNode* node : nodes_) {
    if (node != nullptr) deleteNode(node);
  }
  Solution::destroy(warmStart_);
}

void* Model::allocateNode(uint32_t argCount, uint64_t nodeBytes) {
  // Room in the table first, so that a failing growth leaves no half-counted node behind.
  if (nodes_.size() == nodes_.capacity()) nodes_.reserve(nodes_.empty() ? 16 : nodes_.size() * 2);
  // For example, 2 arguments and 40 node bytes take 56 bytes, computed in 64 bits.
  const uint64_t size = uint64_t(argCount) * sizeof(uint64_t) + nodeBytes;
  void* memory = ::operator new(size);
  nodeMemory_ += size;
  return memory;
}

AstNode* Model::addNode(AstNode* node) {
  // Ids are never reused, since deleted entries are nulled, not removed.
  node->id = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back(node);
  return node;
}

AstIntArray* Model::createIntArray(std::span<const int32_t> values) {
  AstIntArray* node =
      createNode<AstIntArray>(AstKind::IntArray, AstType::IntArray, {}, values.size_bytes());
  node->count = static_cast<uint32_t>(values.size());
  // The guard keeps an empty span's data pointer out of memcpy.
  if (!values.empty()) std::memcpy(node->values(), values.data(), values.size_bytes());
  return node;
}

AstFloatArray* Model::createFloatArray(std::span<const double> values) {
  AstFloatArray* node = createNode<AstFloatArray>(AstKind::FloatArray, AstType::FloatArray, {},
                                                  values.size_bytes());
  node->count = static_cast<uint32_t>(values.size());
  if (!values.empty()) std::memcpy(node->values(), values.data(), values.size_bytes());
  return node;
}

AstIntMatrix* Model::createIntMatrix(uint32_t n, std::span<const int32_t> values) {
  assert(values.size() == uint64_t(n) * n);
  // n * n is taken in 64 bits: n = 70000 gives about 4.9e9, which is past 32 bits.
  AstIntMatrix* node = createNode<AstIntMatrix>(AstKind::IntMatrix, AstType::IntMatrix, {},
                                                uint64_t(n) * n * sizeof(int32_t));
  node->n = n;
  if (!values.empty()) std::memcpy(node->values(), values.data(), values.size_bytes());
  return node;
}

AstStepFunction* Model::createStepFunction(std::span<const StepPoint> points) {
  AstStepFunction* node = createNode<AstStepFunction>(
      AstKind::StepFunction, AstType::IntStepFunction, {}, points.size_bytes());
  node->count = static_cast<uint32_t>(points.size());
  if (!points.empty()) std::memcpy(node->points(), points.data(), points.size_bytes());
  return node;
}

void Model::setName(const char* text) {
  // A null text clears the name. Each stored name counts its length plus a terminator byte.
  if (text == nullptr) {
    if (!name_) return;
    nameMemory_ -= name_->size() + 1;
    name_.reset();
    return;
  }
  setName(std::string_view(text));
}

void Model::setName(std::string_view text) {
  if (name_) nameMemory_ -= name_->size() + 1;
  name_ = std::make_unique<std::string>(text);
  nameMemory_ += name_->size() + 1;
}

void Model::setNodeName(const AstNode* node, const char* text) {
  if (text == nullptr) {
    auto it = names_.find(node);
    if (it == names_.end()) return;
    nameMemory_ -= it->second.size() + 1;
    names_.erase(it);
    return;
  }
  setNodeName(node, std::string_view(text));
}

void Model::setNodeName(const AstNode* node, std::string_view text) {
  // An existing entry's bytes are subtracted before the new text is counted.
  auto [it, inserted] = names_.try_emplace(node);
  if (!inserted) nameMemory_ -= it->second.size() + 1;
  it->second.assign(text);
  nameMemory_ += it->second.size() + 1;
}

const std::string* Model::nodeName(const AstNode* node) const {
  auto it = names_.find(node);
  // The pointer lasts until the node's name is cleared or the node is deleted.
  return it == names_.end() ? nullptr : &it->second;
}

void Model::setWarmStart(Solution* solution) {
  // Passing the current warm start again is a no-op, so it is not destroyed and then kept.
  if (solution == warmStart_) return;
  Solution::destroy(warmStart_);
  warmStart_ = solution;
}

std::optional<int32_t> Model::objectiveSense() const {
  // The first objective in id order decides.
  for (const AstNode* node : nodes_) {
    if (node != nullptr &&
        (node->kind == AstKind::Optimize || node->kind == AstKind::OptimizeConsecutively)) {
      return node->as<AstObjectiveNode>()->sense;
    }
  }
  return std::nullopt;
}

uint64_t Model::memoryUsage() const {
  // This is an estimate: fixed bytes per table slot, hash bucket and name entry, plus the tallies.
  return sizeof(Model) + nodeMemory_ + nameMemory_ + 8 * uint64_t(nodes_.capacity()) +
         8 * uint64_t(workStack_.capacity()) +
         uint64_t(LinkSlotsPerChunk) * 8 * linkSlotChunks_.size() +
         16 * uint64_t(names_.bucket_count()) + 8 * uint64_t(names_.size());
}

std::vector<AstNode*> Model::topologicalOrder() {
  std::vector<AstNode*> result;
  result.reserve(nodes_.size());
  // Entries are node addresses; bit 0 set marks a node whose arguments are all done.
  std::vector<uintptr_t> stack;
  stack.reserve(nodes_.size());
  // Only unused nodes start a walk, so arguments always come before their users. For example, a
  // root IntPlus(x, y) yields y, x, then the sum.
  for (AstNode* start : nodes_) {
    if (start == nullptr || start->useCount != 0) continue;
    stack.push_back(reinterpret_cast<uintptr_t>(start));
    while (!stack.empty()) {
      const uintptr_t entry = stack.back();
      AstNode* node = reinterpret_cast<AstNode*>(entry & ~uintptr_t{1});
      // A tagged entry has had its arguments pushed and can be emitted. A node pushed again after
      // being emitted is dropped by the VisitMark test.
      if ((entry & 1) != 0) {
        stack.pop_back();
        result.push_back(node);
        node->setFlag(AstNode::VisitMark);
      } else if (node->hasFlag(AstNode::VisitMark)) {
        stack.pop_back();
      } else {
        stack.back() = entry | 1;
        for (uint32_t i = 0; i < node->argCount; ++i) {
          AstNode* arg = node->arg(i);
          if (arg != nullptr) stack.push_back(reinterpret_cast<uintptr_t>(arg));
        }
      }
    }
  }
  // Every marked node is in `result`, so the marks are all cleared.
  for (AstNode* node : result) node->clearFlag(AstNode::VisitMark);
  return result;
}

AstNode* Model::makeReusable(AstNode* node) {
  // Kinds listed here are returned unwrapped. Any other expression gets a Reusable wrapper with
  // the widest range of its type and Optional presence, and a node of any other type comes back
  // unchanged.
  switch (node->kind) {
    case AstKind::IntConst:
    case AstKind::FloatConst:
    case AstKind::BoolVar:
    case AstKind::IntVar:
    case AstKind::ReusableBoolExpr:
    case AstKind::ReusableIntExpr:
    case AstKind::ReusableFloatExpr:
    case AstKind::IntPresenceOf:
    case AstKind::IntervalPresenceOf:
    case AstKind::AttributeOf:
      return node;
    default:
      break;
  }
  AstNode* const args[] = {node};
  AstExprNode* wrapper = nullptr;
  switch (node->type) {
    case AstType::BoolExpr:
      wrapper = createNode<AstReusableBoolExpr>(AstKind::ReusableBoolExpr, node->type, args);
      wrapper->setIntRange(kValueMin, kValueMax);
      break;
    case AstType::IntExpr:
      wrapper = createNode<AstReusableIntExpr>(AstKind::ReusableIntExpr, node->type, args);
      wrapper->setIntRange(kValueMin, kValueMax);
      break;
    case AstType::FloatExpr:
      wrapper = createNode<AstReusableFloatExpr>(AstKind::ReusableFloatExpr, node->type, args);
      wrapper->setFloatRange(-std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity());
      break;
    default:
      return node;
  }
  wrapper->setPresenceStatus(PresenceStatus::Optional);
  return wrapper;
}

void Model::deleteNode(AstNode* node) {
  // Only the node registered at its id may be deleted.
  assert(node->id < nodes_.size() && nodes_[node->id] == node);
  nodes_[node->id] = nullptr;
  --kindCounts_[static_cast<uint32_t>(node->kind)];
  if (auto it = names_.find(node); it != names_.end()) {
    nameMemory_ -= it->second.size() + 1;
    names_.erase(it);
  }
  // A cumulative node's profile record goes with it.
  if (isCumulExprKind(node->kind)) {
    CumulEvaluation::destroy(node->as<AstCumulNode>()->cumulEvaluation);
  }
  ::operator delete(allocationOf(node));
}

}  // namespace morvane::model
