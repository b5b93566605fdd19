/*
 * Builds expression trees from nodes held in an arena reserved from the worker's allocators,
 * looking up each node in a table of patterns keyed by its kind and the pattern ids of its
 * operands. The constructor registers the catalogue from patternDescriptors. The leaf builders
 * then make the bottom nodes, and makeUnary, makePair and makeBinaryByPresence look up entries for
 * them. When no entry fits, composite operands are cut into variable leaves through materialize.
 * Every builder stamps patternId, since later lookups key on it.
 */
#include "translate/expression_builder.h"

#include <cassert>
#include <cstring>
#include <span>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/expr/expr_callback.h"
#include "propagators/expr/leaf_demons.h"
#include "translate/conversion_error.h"
#include "translate/pattern_descriptors.h"

namespace morvane::worker {

void throwNoPattern(ExprKind kind) {
  throw NoPatternError("Internal error: no expression pattern of kind " +
                       std::to_string(unsigned(kind)) + " fits its operands.");
}

// A constructor that throws gets no destructor call, so a failed registration undoes the patterns
// and the arena here before rethrowing.
ExpressionBuilder::ExpressionBuilder() {
  arena_.reserve("ExpressionBuilderAllocator", &thisWorker().allocators_, kArenaSize);
  try {
    registerPatterns();
  } catch (...) {
    patterns_.clear();
    releaseArena();
    throw;
  }
}

ExpressionBuilder::~ExpressionBuilder() {
  patterns_.clear();
  releaseArena();
}

// The header is unlinked from the worker's allocator list before the memory goes back, and no
// exception escapes, since this runs from the destructor.
void ExpressionBuilder::releaseArena() noexcept {
  thisWorker().allocators_.unlink(&arena_.header);
  try {
    arena_.release();
  } catch (...) {
    // A failed unmap leaves address space reserved; the worker goes on without it.
  }
}

void ExpressionBuilder::registerPatterns() {
  const std::span<const PatternDescriptor> all = patternDescriptors();
  // The leaves come first and take ids 0 to 3, their roots 4 to 7; then each pattern is followed
  // by its root. A refused pattern (never in this catalogue) takes its dependants with it.
  std::vector<bool> registered(kNoPattern, false);
  // First pass: leaves, with ids up to kPresLeaf, have no operands.
  for (const PatternDescriptor& d : all) {
    if (d.id > kPresLeaf) continue;
    patterns_.registerPattern(uint32_t(d.kind), kNoPattern, kNoPattern, d.emitter);
    registered[d.id] = true;
  }
  for (const PatternDescriptor& d : all) {
    if (d.id <= kPresLeaf) patterns_.registerRoot(d.id, d.rootEmitter);
  }
  // As with the composite patterns below, an entry's flags are set to 0 once its root is
  // registered.
  for (const PatternDescriptor& d : all) {
    if (d.id > kPresLeaf) continue;
    patterns_.findOrInsert(PatternKey{uint32_t(d.kind), kNoPattern, kNoPattern}).flags = 0;
  }
  // A child counts as known when it is absent or already registered, so the catalogue must list a
  // pattern after the patterns it uses.
  auto known = [&](PatternId child) { return child == kNoPattern || registered[child]; };
  for (const PatternDescriptor& d : all) {
    if (d.id <= kPresLeaf || !known(d.first) || !known(d.second)) continue;
    PatternEntry* e =
        patterns_.registerPattern(PatternKey{uint32_t(d.kind), d.first, d.second}, d.emitter);
    // A refused entry stays unregistered, and known then skips every pattern built on it.
    if (!e) continue;
    assert(e->id == d.id);
    registered[e->id] = true;
    // An open pattern gets no root, and its flags stay as registerPattern left them.
    if (d.open) continue;
    patterns_.registerRoot(e->id, d.rootEmitter);
    e->flags = 0;
  }
}

// The node, payload and flag bytes are zeroed, rounded up to 8, so every field not set here starts
// at 0. extraOffset holds the payload length in bytes, which is where the flag bytes begin: a leaf
// asks for 4 payload and 1 flag byte, giving extraOffset 4.
ExprNode* ExpressionBuilder::allocateNode(uint32_t payloadSize, uint32_t flagBytes) {
  const uint64_t bytes = sizeof(ExprNode) + payloadSize + flagBytes;
  auto* node = arena_.at<ExprNode>(arena_.allocate(bytes));
  std::memset(static_cast<void*>(node), 0, roundUp(bytes, 8));
  node->patternId = kNoPattern;
  node->extraOffset = uint16_t(payloadSize);
  return node;
}

// A leaf: one payload word and one flag byte 0.
static ExprNode* leaf(ExpressionBuilder& b, PatternId id, uint32_t word, int32_t min, int32_t max,
                      unsigned presence, uint8_t valueClass, bool alwaysPresent, ExprPostFn post) {
  // Four payload bytes hold the single word; the one flag byte stays zero from allocateNode.
  ExprNode* n = b.allocateNode(4, 1);
  n->post = post;
  n->min = min;
  n->max = max;
  n->patternId = id;
  n->presence = uint8_t(presence);
  n->valueClass = valueClass;
  n->knownPresent = alwaysPresent ? 1 : 0;
  n->words()[0] = word;
  return n;
}

// The word holds the value's bits and the range is v..v. With no post function, post does nothing
// for a constant.
ExprNode* ExpressionBuilder::intConstant(int32_t v) {
  return leaf(*this, kConstLeaf, uint32_t(v), v, v, Present, ExprNode::kIntValue, true, nullptr);
}

// Bounds and presence are read from the variable at this moment. The leaf gets postMustBeTrue as
// its post function.
ExprNode* ExpressionBuilder::varLeaf(IntVar* x, uint8_t valueClass) {
  return leaf(*this, kVarLeaf, thisWorker().refOf(x), x->min, x->max, x->header.presence(),
              valueClass, x->isPresent(), postMustBeTrue);
}

ExprNode* ExpressionBuilder::intVar(IntVar* x) { return varLeaf(x, ExprNode::kIntValue); }
ExprNode* ExpressionBuilder::boolVar(IntVar* x) { return varLeaf(x, ExprNode::kBoolValue); }

ExprNode* ExpressionBuilder::attributeOf(IntervalVar* y, uint32_t attribute) {
  // An attribute read as a value lies in the value range like every other value: a length
  // beyond it is no solution, so the interval's length is held there before the leaf takes its
  // bounds (a present interval that cannot be throws, an optional one becomes absent).
  const VarRef ref = thisWorker().refOf(y) + attribute;
  limitIntervalAttributeForFactor(1, &ref);
  // The bounds are read after the limit above, so the leaf sees the narrowed range. An absent
  // interval gives the range kIntAbsentMin..kIntAbsentMax.
  const bool absent = y->header.isAbsent();
  return leaf(*this, kAttrLeaf, ref,
              absent ? kIntAbsentMin : y->attrMin(attribute),
              absent ? kIntAbsentMax : y->attrMax(attribute), y->header.presence(),
              ExprNode::kIntValue, y->header.isPresent(), nullptr);
}

// Presence as a value that is itself always present: min is 1 only once the interval is present,
// and max is 0 only once it is absent.
ExprNode* ExpressionBuilder::presenceOf(IntervalVar* y) {
  return leaf(*this, kPresLeaf, thisWorker().refOf(y), y->header.isPresent() ? 1 : 0,
              y->header.isAbsent() ? 0 : 1, Present, ExprNode::kBoolValue, true,
              PresenceAdaptor::postEnforce);
}

// Same for an int variable, whose presence is referred to one past the variable's own ref.
ExprNode* ExpressionBuilder::presenceOfVar(IntVar* x) {
  return leaf(*this, kPresLeaf, thisWorker().refOf(x) + 1, x->isPresent() ? 1 : 0,
              x->isAbsent() ? 0 : 1, Present, ExprNode::kBoolValue, true,
              PresenceAdaptor::postEnforce);
}

// Made on first use and reused afterwards: a present auxiliary variable fixed to 1.
ExprNode* ExpressionBuilder::trueNode() {
  if (!trueNode_) trueNode_ = boolVar(createAuxIntVar(packRange(1, 1), Present));
  return trueNode_;
}

void ExpressionBuilder::post(const ExprNode* node) {
  if (node->post) node->post(node);
}

ExprNode* ExpressionBuilder::materialize(const ExprNode* node, IntVar** var) {
  const bool absent = node->presence == Absent;
  IntVar* v = absent ? createAuxIntVar(packRange(0, 1), Optional)
                     : createAuxIntVar(packRange(node->min, node->max), PresenceStatus(node->presence));
  ExprNode* leafNode = varLeaf(v, node->valueClass);
  if (node->patternId != kConstLeaf) {
    ExprNode* root = makeCommutative(ExprKind::Identity_OR_OR, leafNode, node, nullptr, true);
    if (!root) throwNoPattern(ExprKind::Identity_OR_OR);
    post(root);
  }
  if (var) *var = v;
  return leafNode;
}

// A variable leaf is returned as it is; anything else is materialized.
const ExprNode* ExpressionBuilder::asVarLeaf(const ExprNode* node) {
  return node->patternId == kVarLeaf ? node : materialize(node);
}

IntVar* ExpressionBuilder::varOf(const ExprNode* node) {
  if (node->patternId == kVarLeaf) return ExprNode::leafVar(node);
  IntVar* v = nullptr;
  materialize(node, &v);
  return v;
}

// Null when the key is missing, or when the entry is open and allowOpen is not set.
const PatternEntry* ExpressionBuilder::usable(ExprKind kind, PatternId first, PatternId second,
                                              bool allowOpen) const {
  const PatternEntry* e = patterns_.find(PatternKey{uint32_t(kind), first, second});
  return e && (allowOpen || !e->open()) ? e : nullptr;
}

ExprNode* ExpressionBuilder::emit(const PatternEntry& entry, const ExprNode* a, const ExprNode* b,
                                  const void* data) {
  // The emitter builds the node; emit stamps the entry's id on it.
  ExprNode* node = entry.emitter.binary()(a, b, data, this);
  node->patternId = entry.id;
  return node;
}

// Tries x as it is first; if nothing fits, x is cut into a variable leaf and the var-leaf entry is
// tried. emitterForm then picks which emitter signature to call.
ExprNode* ExpressionBuilder::makeUnary(ExprKind kind, const ExprNode* x, const void* data,
                                       bool allowOpen) {
  const PatternEntry* e = usable(kind, x->patternId, kNoPattern, allowOpen);
  if (!e) {
    x = asVarLeaf(x);
    e = usable(kind, kVarLeaf, kNoPattern, allowOpen);
    if (!e) throwNoPattern(kind);
  }
  ExprNode* node =
      emitterForm(kind) == EmitterForm::PlainUnary ? e->emitter.plainUnary()(x, this) : e->emitter.unary()(x, data, this);
  node->patternId = e->id;
  return node;
}

ExprNode* ExpressionBuilder::makePair(ExprKind kind, const ExprNode* a, const ExprNode* b,
                                      const void* data, bool allowOpen, bool commutative) {
  // The entry of (pa, pb), or for a commutative kind of (pb, pa) with `swapped` set.
  auto find = [&](PatternId pa, PatternId pb, bool& swapped) -> const PatternEntry* {
    swapped = false;
    if (const PatternEntry* e = usable(kind, pa, pb, allowOpen)) return e;
    if (!commutative) return nullptr;
    swapped = true;
    return usable(kind, pb, pa, allowOpen);
  };
  bool swapped;
  if (const PatternEntry* e = find(a->patternId, b->patternId, swapped)) {
    return swapped ? emit(*e, b, a, data) : emit(*e, a, b, data);
  }

  // Which operands to cut into variable leaves. Ids 0 and 1 are leaves; every other id,
  // attribute and presence leaves included, is composite and can be cut.
  const bool aComposite = a->patternId > kVarLeaf;
  const bool bComposite = b->patternId > kVarLeaf;
  const bool aWorks = aComposite && find(kVarLeaf, b->patternId, swapped);
  const bool bWorks = bComposite && find(a->patternId, kVarLeaf, swapped);
  const bool aNotSmaller = a->extraOffset >= b->extraOffset;
  // Both start marked for cutting, and one is kept whole only when cutting the other alone fits.
  // When both cuts fit, the operand whose extraOffset is not smaller is cut: a with 12 and b with
  // 8 cuts a and keeps b. Two leaves are both cut, which turns a constant into a variable.
  bool cutA = true;
  bool cutB = true;
  if (!aComposite && bComposite) {
    cutA = !bWorks;
  } else if (aComposite && !bComposite) {
    cutB = !(aWorks && aNotSmaller);
  } else if (aComposite && bComposite) {
    if (aWorks && bWorks) {
      cutA = aNotSmaller;
      cutB = !aNotSmaller;
    } else if (aWorks && aNotSmaller) {
      cutB = false;
    } else if (bWorks && !aWorks) {
      cutA = false;
    }
  }
  if (cutA) a = asVarLeaf(a);
  if (cutB) b = asVarLeaf(b);
  if (const PatternEntry* e = find(a->patternId, b->patternId, swapped)) {
    return swapped ? emit(*e, b, a, data) : emit(*e, a, b, data);
  }
  // Null when no entry fits even after the cuts.
  return nullptr;
}

// The kind follows which operands are known present: both gives kPP, and one gives kPO with the
// present operand placed first. Neither gives kOO, with a zero link byte as data.
ExprNode* ExpressionBuilder::makeBinaryByPresence(ExprKind kPP, ExprKind kPO, ExprKind kOO,
                                                  const ExprNode* a, const ExprNode* b) {
  const bool aPresent = a->knownPresent & 1;
  const bool bPresent = b->knownPresent & 1;
  if (aPresent && bPresent) return makeCommutative(kPP, a, b, nullptr, false);
  if (aPresent) return makeBinary(kPO, a, b, nullptr, false);
  if (bPresent) return makeBinary(kPO, b, a, nullptr, false);
  // Static, so the data pointer passed on stays valid after this call returns.
  static constexpr uint8_t kNoLinks = 0;
  return makeCommutative(kOO, a, b, &kNoLinks, false);
}

// A 0..1 present root whose payload is r's first word followed by all of x's payload, then x's
// flag bytes when flagBytes is nonzero; otherwise one zeroed flag byte. For x a leaf with
// extraOffset 4, the payload is 8 bytes: r's word, then x's word.
ExprNode* emitRootNode(const ExprNode* r, const ExprNode* x, ExprPostFn post, unsigned flagBytes,
                       ExpressionBuilder* builder) {
  const uint32_t payload = 4 + x->extraOffset;
  ExprNode* node = builder->allocateNode(payload, flagBytes ? flagBytes : 1);
  node->post = post;
  node->min = 0;
  node->max = 1;
  node->presence = Present;
  node->valueClass = ExprNode::kRootValue;
  node->knownPresent = 0;
  node->words()[0] = r->words()[0];
  auto* bytes = reinterpret_cast<uint8_t*>(node->words());
  std::memcpy(bytes + 4, x->words(), x->extraOffset);
  if (flagBytes) std::memcpy(bytes + payload, x->extraBytes(), flagBytes);
  return node;
}

}  // namespace morvane::worker
