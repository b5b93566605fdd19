#include "propagators/expr/optional_sum.h"

#include "engine/worker_core.h"
#include "propagators/expr/expr_callback.h"

namespace morvane::worker {

namespace {

constexpr VarRef kNoTerm = 0xFFFFFFFF;

const OptionalSumRecord* recordOf(const VarCallback* callback) {
  const uint32_t offset = reinterpret_cast<const OptionalSumCallback*>(callback)->record;
  return thisCore().constraintAllocator_.at<OptionalSumRecord>(offset);
}

}  // namespace

int32_t OptionalSum::propagate(VarCallback* callback, VarHeader*) {
  WorkerCore& w = thisCore();
  const OptionalSumRecord* rec = recordOf(callback);
  const uint32_t n = rec->count;
  const VarRef* terms = rec->terms();

  // The sum's status and bounds; `open` is the variable of the terms that are not present, while
  // they all name one.
  unsigned status = Present;
  VarRef open = kNoTerm;
  bool oneOpen = true;
  int64_t slo = rec->constant;
  int64_t shi = rec->constant;
  int64_t width = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const IntVar* x = w.intVarAt(terms[i]);
    const unsigned p = x->header.presence();
    if (p == Absent) {
      status = Absent;
      break;
    }
    if (p != Present) {
      status = Optional;
      if (open == kNoTerm) {
        open = terms[i];
      } else if (open != terms[i]) {
        oneOpen = false;
      }
    }
    slo += x->min;
    shi += x->max;
    width = max64(width, int64_t(x->max) - x->min);
  }

  IntVar* r = w.intVarAt(rec->result);
  const bool termAbsent = status == Absent;
  // What r may take of the sum; none means the sum cannot be present.
  const int64_t lo = max64(r->min, slo);
  const int64_t hi = min64(r->max, shi);
  if (status != Absent && lo > hi) {
    if (status == Present) return 1;
    status = Absent;
  }
  const unsigned u = status | r->header.presence();
  if (u == 3) return 1;
  if (u == Absent) {
    if (!r->setAbsent()) return 1;
    // The one open variable alone can make the sum absent.
    if (!termAbsent && open != kNoTerm && oneOpen && !w.intVarAt(open)->setAbsent()) return 1;
    return 0;
  }
  if (!r->setRange(int32_t(lo), int32_t(hi), u)) return 1;
  // Enough slack on both sides for the widest term: no bound can move (presence still may).
  const bool slack = min64(hi - slo, shi - lo) >= width;
  if (u == Optional && (slack || !oneOpen)) return 0;
  if (u == Present && slack && status == Present) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    // While the sum may be absent, only the open variable's presence implies the sum's.
    if (u == Optional && terms[i] != open) continue;
    const IntVar* x = w.intVarAt(terms[i]);
    // Made absent at an earlier listing: the sum is absent, which the next run settles.
    if (x->isAbsent()) return 0;
    const int64_t tlo = max64(lo - (shi - x->max), kValueMin);
    const int64_t thi = min64(hi - (slo - x->min), kValueMax);
    if (!VarLeaf::narrow(terms[i], tlo, thi, u)) return 1;
  }
  return 0;
}

void OptionalSum::post(IntVar* r, int32_t constant, const VarRef* terms, uint32_t n) {
  WorkerCore& w = thisCore();
  const uint32_t offset = w.constraintAllocator_.allocate(sizeof(OptionalSumRecord) + 4 * uint64_t(n));
  auto* rec = w.constraintAllocator_.at<OptionalSumRecord>(offset);
  rec->constant = constant;
  rec->result = w.refOf(r);
  rec->count = n;
  for (uint32_t i = 0; i < n; ++i) rec->terms()[i] = terms[i];
  const OptionalSumCallback callback{OptionalSum::propagate, kNoCallback, offset};
  for (uint32_t i = 0; i < n; ++i) w.intVarAt(terms[i])->addCallback(&callback, sizeof(callback));
  r->addCallback(&callback, sizeof(callback));
}

}  // namespace morvane::worker
