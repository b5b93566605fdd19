#pragma once
// The table of fused expression patterns one `ExpressionBuilder` compiles with. A pattern is an
// `ExprKind` over the pattern ids of its operands (`PatternKey`); its entry holds the function that
// builds a node of that shape (`Emitter`), its `PatternId` and an open flag.
//
// Ids are registration order: the first registration of a key takes the next id, and registering
// it again returns the first entry unchanged, so the catalogue's groups may register shared
// sub-patterns again. Nothing but registration inserts, which is what keeps the ids dense and in
// order: a lookup that inserted a default entry would shift every later id. For a commutative kind
// only one order of two different children is ever registered; the other order is refused.
//
// Open entries (the roots and the patterns without a root) are found only by lookups that post
// their result; a lookup building an operand treats them as missing. Filled once by the builder's
// constructor, read-only afterwards, used by one thread.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "propagators/expr/expr_node.h"

namespace morvane::worker {

class ExpressionBuilder;
struct IntVar;

using PatternId = uint16_t;
inline constexpr PatternId kNoPattern = 0xFFFF;

// The ids of the leaves, fixed by their registration first.
inline constexpr PatternId kConstLeaf = 0;
inline constexpr PatternId kVarLeaf = 1;
inline constexpr PatternId kAttrLeaf = 2;
inline constexpr PatternId kPresLeaf = 3;

struct PatternKey {
  uint32_t kind;
  PatternId first;
  PatternId second;

  bool operator==(const PatternKey&) const = default;
};
static_assert(sizeof(PatternKey) == 8);

// 506447 + 961 × kind + 31 × first + second, in 64 bits (((17 × 31 + kind) × 31 + first) × 31 +
// second).
constexpr uint64_t patternHash(const PatternKey& key) {
  return ((uint64_t(17 * 31) + key.kind) * 31 + key.first) * 31 + key.second;
}

struct PatternKeyHash {
  size_t operator()(const PatternKey& key) const { return size_t(patternHash(key)); }
};

// The kinds whose two operands have the same type: bit k set for kind k below 64.
inline constexpr uint64_t kCommutativeKinds = 0xb6da00001e05a150;
constexpr bool isCommutative(uint32_t kind) {
  return kind < 64 && ((kCommutativeKinds >> kind) & 1) != 0;
}

// The function stored in an entry, in the call form the pattern's kind fixes: binary and root
// patterns take both operands and the pattern's data; unary patterns with a constant (guard,
// constant division, the range tests) take the operand and the data; the other unary patterns the
// operand only; the n-ary patterns post the whole constraint on the result variable they are given.
using BinaryEmitter = ExprNode* (*)(const ExprNode* a, const ExprNode* b, const void* data,
                                    ExpressionBuilder* builder);
using UnaryEmitter = ExprNode* (*)(const ExprNode* x, const void* data, ExpressionBuilder* builder);
using PlainUnaryEmitter = ExprNode* (*)(const ExprNode* x, ExpressionBuilder* builder);
using SumEmitter = void (*)(IntVar* r, const ExprNode* const* operands, uint32_t n,
                            ExpressionBuilder* builder);

// The call form of a kind's emitters: leaves have none.
enum class EmitterForm : uint8_t { None, Binary, Unary, PlainUnary, Sum };
constexpr EmitterForm emitterForm(ExprKind kind) {
  switch (kind) {
    case ExprKind::IntAdaptor:
    case ExprKind::IntVarAdaptor:
    case ExprKind::IntervalVarAttributeAdaptor:
    case ExprKind::PresenceAdaptor:
      return EmitterForm::None;
    case ExprKind::Guard_OR_C:
    case ExprKind::Div_PR_C:
    case ExprKind::Div_OR_C:
    case ExprKind::InRange_PR:
    case ExprKind::InRange_OR:
    case ExprKind::NotInRange_PR:
    case ExprKind::NotInRange_OR:
      return EmitterForm::Unary;
    case ExprKind::Abs_PR:
    case ExprKind::Abs_OR:
    case ExprKind::TimesZero_PR:
    case ExprKind::TimesZero_OR:
    case ExprKind::Not_PB:
    case ExprKind::Not_OB:
      return EmitterForm::PlainUnary;
    case ExprKind::NaryMaxR:
    case ExprKind::NaryMinR:
    case ExprKind::SumR:
      return EmitterForm::Sum;
    default:
      return EmitterForm::Binary;
  }
}

class Emitter {
public:
  constexpr Emitter() = default;
  Emitter(BinaryEmitter f) : fn_(reinterpret_cast<Generic>(f)) {}
  Emitter(UnaryEmitter f) : fn_(reinterpret_cast<Generic>(f)) {}
  Emitter(PlainUnaryEmitter f) : fn_(reinterpret_cast<Generic>(f)) {}
  Emitter(SumEmitter f) : fn_(reinterpret_cast<Generic>(f)) {}

  BinaryEmitter binary() const { return reinterpret_cast<BinaryEmitter>(fn_); }
  UnaryEmitter unary() const { return reinterpret_cast<UnaryEmitter>(fn_); }
  PlainUnaryEmitter plainUnary() const { return reinterpret_cast<PlainUnaryEmitter>(fn_); }
  SumEmitter sum() const { return reinterpret_cast<SumEmitter>(fn_); }
  explicit operator bool() const { return fn_ != nullptr; }
  bool operator==(const Emitter&) const = default;

private:
  using Generic = void (*)();
  Generic fn_ = nullptr;
};

struct PatternEntry {
  static constexpr uint8_t kOpen = 1;

  Emitter emitter;
  PatternId id = kNoPattern;
  uint8_t flags = kOpen;

  bool open() const { return (flags & kOpen) != 0; }
};

class PatternTable {
public:
  PatternTable() = default;
  PatternTable(const PatternTable&) = delete;
  PatternTable& operator=(const PatternTable&) = delete;

  // The entry of `key`, inserted as a default entry (no emitter, no id, open) when missing.
  PatternEntry& findOrInsert(const PatternKey& key);
  // The entry of `key` or null; never inserts.
  const PatternEntry* find(const PatternKey& key) const;
  // Frees every entry.
  void clear();
  uint32_t size() const { return uint32_t(entries_.size()); }

  // Registers `key` with `emitter` unless it is registered already (then the first entry is
  // returned unchanged). Null when refused: a commutative kind registered before with its two
  // children the other way round.
  PatternEntry* registerPattern(const PatternKey& key, Emitter emitter);
  PatternEntry* registerPattern(uint32_t kind, PatternId first, Emitter emitter) {
    return registerPattern(PatternKey{kind, first, kNoPattern}, emitter);
  }
  PatternEntry* registerPattern(uint32_t kind, PatternId first, PatternId second, Emitter emitter) {
    return registerPattern(PatternKey{kind, first, second}, emitter);
  }
  // The root of pattern `x`: (Identity_OR_OR, variable leaf, x).
  void registerRoot(PatternId x, Emitter emitter) {
    registerPattern(uint32_t(ExprKind::Identity_OR_OR), kVarLeaf, x, emitter);
  }

private:
  std::unordered_map<PatternKey, PatternEntry, PatternKeyHash> entries_;
};

}  // namespace morvane::worker
