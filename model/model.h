#pragma once
// The store of one model's expression graph, a directed acyclic graph of AstNodes. The model
// owns every node, their names and the warm start; it counts live nodes per kind (presolve
// passes skip themselves when their kinds do not occur) and numbers the variables.
//
// Node ids are positions in the node table: a deleted node leaves a null entry and ids are never
// reused. A model goes through: built (by the reader, all unlinked), copied (presolve and the
// solution check work on deep copies, never on the reader's model), linked once, rewritten
// (replacement and release), read, destroyed. Every walk over the graph uses an explicit stack,
// so the depth of an expression is bounded by memory only.
//
// One thread at a time builds, copies or rewrites a model. Once presolve is done and before
// several threads read the model, `shortenLinkChains` leaves every slot at most one link away
// from its node, after which `resolveArg` writes nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ast_node.h"

namespace morvane {
class Solution;
}

namespace morvane::model {

class Model {
public:
  static constexpr uint32_t LinkSlotsPerChunk = 1000;

  Model();
  // Deep copy into an unlinked model: same ids (positions of deleted nodes stay empty), use
  // counts, flags, payloads and node names; no model name, no warm start, no evaluation records.
  explicit Model(const Model& source);
  Model& operator=(const Model&) = delete;
  ~Model();

  // Allocates a node of class T (the class of `kind`) with its argument slots in one block,
  // followed by `valueBytes` for the literal kinds, counts the bytes and constructs it. The
  // payload holds its class defaults; the caller sets it, and the presence and flags it needs.
  template <class T = AstNode>
  T* createNode(AstKind kind, AstType type, std::span<AstNode* const> args = {},
                uint64_t valueBytes = 0) {
    assert(sizeof(T) == astNodeClassSize(kind));
    void* memory = allocateNode(static_cast<uint32_t>(args.size()), sizeof(T) + valueBytes);
    char* slots = static_cast<char*>(memory);
    return new (slots + args.size() * sizeof(uint64_t))
        T(*this, kind, type, args.data(), static_cast<uint32_t>(args.size()));
  }
  // The literal kinds, values copied into the node.
  AstIntArray* createIntArray(std::span<const int32_t> values);
  AstFloatArray* createFloatArray(std::span<const double> values);
  AstIntMatrix* createIntMatrix(uint32_t n, std::span<const int32_t> values);
  AstStepFunction* createStepFunction(std::span<const StepPoint> points);

  // Gives the node the next id and appends it; called by the node constructor.
  AstNode* addNode(AstNode* node);
  // The next index of the integer-and-boolean family, or of the interval family.
  int32_t numberIntVar() { return static_cast<int32_t>(intVarCount_++); }
  int32_t numberIntervalVar() { return static_cast<int32_t>(intervalVarCount_++); }

  const std::vector<AstNode*>& nodes() const { return nodes_; }
  AstNode* node(uint32_t id) const { return id < nodes_.size() ? nodes_[id] : nullptr; }
  uint32_t kindCount(AstKind kind) const { return kindCounts_[static_cast<uint32_t>(kind)]; }
  uint32_t intVarCount() const { return intVarCount_; }
  uint32_t intervalVarCount() const { return intervalVarCount_; }
  // Presolve's renumbering sets the counters to the sizes of the presolved numberings.
  void setIntVarCount(uint32_t count) { intVarCount_ = count; }
  void setIntervalVarCount(uint32_t count) { intervalVarCount_ = count; }
  uint64_t nodeMemory() const { return nodeMemory_; }
  uint64_t nameMemory() const { return nameMemory_; }
  uint32_t linkSlotChunkCount() const { return static_cast<uint32_t>(linkSlotChunks_.size()); }

  // Names are copied; null removes. Names need not be unique. A name is the document's text
  // whole, a NUL included, so it is read with its length, not as a C string.
  void setName(const char* text);
  void setName(std::string_view text);
  const std::string* name() const { return name_.get(); }
  void setNodeName(const AstNode* node, const char* text);
  void setNodeName(const AstNode* node, std::string_view text);
  const std::string* nodeName(const AstNode* node) const;

  // The model keeps the warm start and frees the one it held before.
  void setWarmStart(Solution* solution);
  Solution* warmStart() const { return warmStart_; }

  // `sense` of the first objective node in id order; none without objective.
  std::optional<int32_t> objectiveSense() const;
  uint64_t memoryUsage() const;

  // Every node reachable from a node without users, each once and after all its arguments;
  // the last argument's part comes first. Walks start at the nodes without users in id order.
  std::vector<AstNode*> topologicalOrder();

  // The node itself when it needs no wrapper (constants, variables, wrappers, presences and
  // interval attributes) or has no expression type; otherwise a new reusable wrapper around it.
  AstNode* makeReusable(AstNode* node);

  // Removes and frees one node that nothing refers to any more.
  void deleteNode(AstNode* node);
  // For a model copied from `source` and not rewritten since (same nodes, same arguments): puts
  // every node's fields, payload and values back to the source's, as the copy made them, in
  // place and without allocating; evaluation records are dropped.
  void resetNodesFrom(const Model& source);
  // A new node of the source's kind and sizes with every field, payload and value copied but
  // its argument slots, which the caller fills, and without evaluation record.
  AstNode* cloneNode(const AstNode& source);

  // Linking, replacement and release (rewriting a copied model).
  void allocateSharedSlot(AstNode* node);
  void initializeParentLinks();
  void linkSubtree(AstNode* root, AstNode* watched);
  void replaceNode(AstNode* oldNode, AstNode* newNode);
  void releaseNode(AstNode* node);
  // Leaves every argument slot a direct reference or one link to a cell that holds the node,
  // so that later resolutions never write. Run once, single-threaded, before sharing the model.
  void shortenLinkChains();

private:
  friend struct AstNode;

  void* allocateNode(uint32_t argCount, uint64_t nodeBytes);
  void linkSlot(uint64_t* slot);
  void copyNodesFrom(const Model& source);

  std::vector<AstNode*> nodes_;
  uint64_t nodeMemory_ = 0;
  std::unordered_map<const AstNode*, std::string> names_;
  uint64_t nameMemory_ = 0;
  std::unique_ptr<std::string> name_;
  uint32_t intVarCount_ = 0;
  uint32_t intervalVarCount_ = 0;
  std::vector<std::unique_ptr<uint64_t[]>> linkSlotChunks_;
  uint32_t lastChunkFill_ = 0;
  std::array<uint32_t, AstKindCount> kindCounts_{};
  std::vector<AstNode*> workStack_;
  Solution* warmStart_ = nullptr;
};

}  // namespace morvane::model
