/*
 * Converts literals to and from the 12-byte records workers exchange, resolving indices through
 * the calling thread's worker tables, and grows record lists in that worker's temporary memory.
 */
#include "engine/literal.h"

#include <cassert>
#include <cstring>

#include "engine/worker.h"

namespace morvane::worker {

Literal Literal::decode(const SerializedLiteral& s) {
  Worker& w = thisWorker();
  Literal literal{s.kind, nullptr, s.value, uint8_t(s.positive != 0 ? 1 : 0)};
  assert(uint8_t(s.kind) < kLiteralKindCount);
  // The objective flag is tested before the kind, so an objective record ignores the kind when its
  // variable is picked.
  if (s.onObjective) {
    assert(s.index < w.objective_.count);
    literal.var = w.objective_.vars[s.index];
  } else if (isIntLiteralKind(s.kind)) {
    assert(s.index < w.intVars_.size && w.intVars_[s.index] != kNoVar);
    literal.var = w.intVarAt(w.intVars_[s.index]);
  } else {
    assert(s.index < w.intervalVars_.size && w.intervalVars_[s.index] != kNoVar);
    literal.var = w.intervalVarAt(w.intervalVars_[s.index]);
  }
  return literal;
}

SerializedLiteral Literal::serialize() const {
  // The objective flag is always left clear.
  return {kind, uint8_t(positive() ? 1 : 0), 0, 0, value, static_cast<const VarHeader*>(var)->index};
}

void SerializedLiteralList::reserve(uint32_t n) {
  // Never shrinks. The old records are copied, and their storage stays allocated until the
  // temporary mark is released.
  if (n <= capacity) return;
  auto* fresh = static_cast<SerializedLiteral*>(
      thisWorker().temporaryAllocator_.allocate(uint64_t(n) * sizeof(SerializedLiteral)));
  if (count) std::memcpy(fresh, records, uint64_t(count) * sizeof(SerializedLiteral));
  records = fresh;
  capacity = n;
}

}  // namespace morvane::worker
