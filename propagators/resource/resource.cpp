/*
 * Builds and maintains a resource's task orders and compulsory parts. Creation takes every array
 * from the worker's constraint allocator and writes each task into all four orders with key 0.
 * `refreshArray` scans one order, drops tasks behind its trailed live count, rewrites keys and
 * presence bits, and reports whether a key was out of order; the per-order refresh methods then
 * sort when needed and clear their dirty bits. `updateHorizon` moves the horizon, which dirties
 * every order. The compulsory-part list is appended to once per stamp and compacted, sorted and
 * deduplicated by `refreshCompulsoryParts`.
 */
#include "base/limits.h"
#include "propagators/resource/resource.h"

#include <cassert>
#include <utility>

#include "engine/callback_compaction.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "propagators/resource/insertion_sort.h"

namespace morvane::worker {

namespace {

// The smallest int32: as the starting `previous` of a scan, the first kept key never counts as an
// inversion.
constexpr int32_t kNoKey = kInt32Min;

template <class T>
T* takeArray(uint64_t n) {
  Worker& w = thisWorker();
  return w.constraintAllocator_.at<T>(w.constraintAllocator_.allocate(n * sizeof(T)));
}

void sortByKey(ResourceTask* a, uint32_t n) {
  insertionSort(a, n, [](const ResourceTask& t) { return t.key; });
}

Resource* allocateResource() {
  Worker& w = thisWorker();
  return w.constraintAllocator_.at<Resource>(w.constraintAllocator_.allocate(sizeof(Resource)));
}

}  // namespace

void Resource::init(uint32_t n) {
  Worker& w = thisWorker();
  header.queued = 0;
  taskCount_ = n;
  capacity_ = kInt32Max;
  horizon_ = kNoKey;
  compulsoryBeginStamp_ = w.stamp_;
  compulsoryArea_ = takeArray<CompulsoryPart>(2 * uint64_t(n));
  compulsoryBegin_ = compulsoryEnd_ = compulsoryAppend_ = compulsoryArea_;
  // All ones differs from `w.stamp_` unless the stamp counter reaches that value, so the first
  // append starts at `compulsoryEnd_`.
  compulsoryAppendStamp_ = ~uint64_t(0);
  tasksByStartMin_ = takeArray<ResourceTask>(n);
  tasksByStartMax_ = takeArray<ResourceTask>(n);
  tasksByEndMin_ = takeArray<ResourceTask>(n);
  tasksByEndMax_ = takeArray<ResourceTask>(n);
  startMinPositions_ = takeArray<uint32_t>(n);
  endMaxPositions_ = takeArray<uint32_t>(n);
  callbackOffsets_ = takeArray<uint32_t>(n);
  // Every order starts with all n tasks live, and `kDirtyAll` makes the first read of each order
  // refresh it.
  for (uint32_t& c : liveCounts_) c = n;
  dirty_ = kDirtyAll;
  passes_ = 0;
  transitions_ = nullptr;
}

void Resource::initSequence(IntervalVar* const* intervals, uint32_t n, const int32_t* types,
                            uint32_t typeCount) {
  init(n);
  Worker& w = thisWorker();
  for (uint32_t i = 0; i < n; ++i) {
    // Key 0 stays until the first refresh; without a types array the type is the task index, so
    // all types differ.
    ResourceTask t{0, i, typeCount != 0 ? types[i] : int32_t(i), w.refOf(intervals[i]), kNoHeightVar};
    for (unsigned k = 0; k < 4; ++k) tasks(Order(k))[i] = t;
  }
}

void Resource::initPulses(IntervalVar* const* intervals, uint32_t n, const int32_t* heights,
                          IntVar* const* heightVars) {
  init(n);
  Worker& w = thisWorker();
  for (uint32_t i = 0; i < n; ++i) {
    // A height variable is used only when the array and its entry are both non-null.
    uint32_t h = heightVars && heightVars[i] ? w.refOf(heightVars[i]) : kNoHeightVar;
    ResourceTask t{0, i, heights[i], w.refOf(intervals[i]), h};
    for (unsigned k = 0; k < 4; ++k) tasks(Order(k))[i] = t;
  }
}

// One scan over the live entries: heights read, dropped entries swapped behind the live count
// (trailed), keys and presence bits rewritten. Returns whether a key was out of order.
template <Resource::Order K>
bool Resource::refreshArray() {
  Worker& w = thisWorker();
  ResourceTask* a = tasks(K);
  uint32_t live = liveCounts_[K];
  int32_t previous = kNoKey;
  bool inversion = false;
  uint32_t p = 0;
  // A dropped task is swapped with the last live one and `p` is not advanced, so the swapped-in
  // task is examined next.
  while (p < live) {
    ResourceTask& t = a[p];
    const IntervalVar* v = w.intervalVarAt(t.intervalWord);
    bool fixed = true;
    bool heightAbsent = false;
    if (t.heightVar != kNoHeightVar) {
      const IntVar* h = w.intVarAt(t.heightVar);
      if (h->isPresent()) {
        // The height is the variable's min and counts as fixed only when min equals max; a height
        // variable that is not present gives height 0 and is not fixed.
        t.heightOrType = h->min;
        fixed = h->min == h->max;
      } else {
        t.heightOrType = 0;
        fixed = false;
        heightAbsent = h->isAbsent();
      }
    }
    // A task whose height may still change stays even after the horizon.
    if (v->isAbsent() || heightAbsent || (fixed && v->endMax <= horizon_)) {
      std::swap(a[p], a[--live]);
      continue;
    }
    t.intervalWord = untagged(t.intervalWord) | (fixed ? kTaskHeightFixed : 0) | v->header.presence();
    if constexpr (K == ByStartMin) t.key = v->startMin;
    // Negated so that an ascending sort puts larger bounds first: startMax 10 and 7 give keys -10
    // and -7, and the task with startMax 10 comes first.
    if constexpr (K == ByStartMax) t.key = -v->startMax;
    if constexpr (K == ByEndMin) t.key = v->endMin;
    if constexpr (K == ByEndMax) t.key = -v->endMax;
    // Only kept tasks update `previous`, so a drop never causes an inversion.
    inversion |= t.key < previous;
    previous = t.key;
    ++p;
  }
  // The trail entry is written only when the count changed.
  if (live != liveCounts_[K]) {
    w.trail_.save32(&liveCounts_[K]);
    liveCounts_[K] = live;
  }
  return inversion;
}

void Resource::refreshTasks() {
  // Unlike the other orders, the main array is not sorted here; the sort bit stays set after an
  // inversion, and `sortTasks` clears it.
  bool inversion = refreshArray<ByStartMin>();
  dirty_ &= uint8_t(~DirtyStartMinRefresh);
  if (!inversion) dirty_ &= uint8_t(~DirtyStartMinSort);
}

void Resource::refreshByStartMax() {
  if (refreshArray<ByStartMax>()) sortByKey(tasksByStartMax_, liveCounts_[ByStartMax]);
  dirty_ &= uint8_t(~DirtyStartMax);
}

void Resource::refreshByEndMin() {
  if (refreshArray<ByEndMin>()) sortByKey(tasksByEndMin_, liveCounts_[ByEndMin]);
  dirty_ &= uint8_t(~DirtyEndMin);
}

void Resource::refreshByEndMax() {
  if (refreshArray<ByEndMax>()) sortByKey(tasksByEndMax_, liveCounts_[ByEndMax]);
  dirty_ &= uint8_t(~DirtyEndMax);
}

void Resource::sortTasks() {
  sortByKey(tasksByStartMin_, liveCounts_[ByStartMin]);
  dirty_ &= uint8_t(~DirtyStartMinSort);
}

void Resource::indexByStartMin() {
  cleanTasks();
  // Positions map a task index to its slot; entries of dropped tasks keep whatever slot they last
  // had.
  for (uint32_t p = 0; p < liveCounts_[ByStartMin]; ++p) startMinPositions_[tasksByStartMin_[p].index] = p;
  dirty_ &= uint8_t(~DirtyStartMinPositions);
}

void Resource::indexByEndMax() {
  if (dirty_ & DirtyEndMax) refreshByEndMax();
  for (uint32_t p = 0; p < liveCounts_[ByEndMax]; ++p) endMaxPositions_[tasksByEndMax_[p].index] = p;
  dirty_ &= uint8_t(~DirtyEndMaxPositions);
}

void Resource::setHorizon(int32_t h) {
  // Skipping an unchanged horizon avoids a trail entry and the dirtying of every order.
  if (h == horizon_) return;
  thisWorker().trail_.save32(&horizon_);
  horizon_ = h;
  dirty_ |= kDirtyAll;
}

void Resource::updateHorizon() {
  Worker& w = thisWorker();
  const uint32_t live = liveCounts_[ByStartMin];
  if (live == 0) return;
  int32_t candidate = kTimeMax;
  // Skips absent tasks and present tasks whose start and end are fixed. At the first other task,
  // the horizon stays put when that task is first; otherwise it becomes the previous task's
  // startMin when both tasks share a startMin, else the previous task's endMin. Example: fixed
  // tasks [0,5] and [5,9], then an unfixed task with startMin 12, give horizon 9. When every task
  // is skipped the horizon becomes kTimeMax.
  for (uint32_t p = 0; p < live; ++p) {
    const IntervalVar* v = w.intervalVarAt(tasksByStartMin_[p].intervalWord);
    if (v->isAbsent() ||
        (v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax)) {
      continue;
    }
    if (p == 0) return;
    const IntervalVar* before = w.intervalVarAt(tasksByStartMin_[p - 1].intervalWord);
    candidate = v->startMin == before->startMin ? before->startMin : before->endMin;
    break;
  }
  setHorizon(candidate);
}

void Resource::appendCompulsoryPart(const IntervalVar* interval, uint32_t task) {
  Worker& w = thisWorker();
  CompulsoryPart* at;
  // Within one stamp, appends continue after the last one; a new stamp restarts at
  // `compulsoryEnd_` and overwrites entries appended under an earlier stamp past that end.
  if (compulsoryAppendStamp_ == w.stamp_) {
    at = compulsoryAppend_;
  } else {
    compulsoryAppendStamp_ = w.stamp_;
    at = compulsoryEnd_;
  }
  // The bound of the area holds (see the header); were it ever broken, a part left out only
  // weakens the timetable.
  assert(at < compulsoryArea_ + 2 * uint64_t(taskCount_));
  if (at >= compulsoryArea_ + 2 * uint64_t(taskCount_)) return;
  *at = {w.refOf(interval), interval->startMax, interval->endMin, task};
  compulsoryAppend_ = at + 1;
}

void Resource::refreshCompulsoryParts() {
  Worker& w = thisWorker();
  CompulsoryPart* end = compulsoryAppendStamp_ == w.stamp_ ? compulsoryAppend_ : compulsoryEnd_;
  CompulsoryPart* p = compulsoryBegin_;
  int64_t previous = INT64_MIN;
  bool inversion = false;
  while (p < end) {
    const IntervalVar* v = w.intervalVarAt(p->var);
    // Entries whose task is not present, or whose startMax is no longer below its endMin, are
    // replaced by the last entry, which is examined next.
    if (!v->isPresent() || v->endMin <= v->startMax) {
      *p = *--end;
      continue;
    }
    if (v->endMax <= horizon_) {
      // The part ended: it joins the prefix in front of the live list.
      if (compulsoryBeginStamp_ != w.stamp_) {
        // `compulsoryBegin_` is saved on the trail at most once per stamp, before its first move.
        w.trail_.save64(&compulsoryBegin_);
        compulsoryBeginStamp_ = w.stamp_;
      }
      if (p == compulsoryBegin_) {
        ++p;
      } else {
        // The swap breaks the order of the live list, so it forces the sort below.
        std::swap(*compulsoryBegin_, *p);
        inversion = true;
      }
      ++compulsoryBegin_;
      continue;
    }
    p->start = v->startMax;
    p->end = v->endMin;
    inversion |= p->orderKey() < previous;
    previous = p->orderKey();
    ++p;
  }
  const uint32_t n = uint32_t(end - compulsoryBegin_);
  // The sort puts entries of one interval next to each other, which the deduplication needs.
  if (inversion) insertionSort(compulsoryBegin_, n, [](const CompulsoryPart& c) { return c.orderKey(); });
  // Duplicates of one task carry the same key, so they are neighbours: keep the first.
  CompulsoryPart* out = compulsoryBegin_;
  for (CompulsoryPart* q = compulsoryBegin_; q < end; ++q) {
    if (out == compulsoryBegin_ || out[-1].var != q->var) *out++ = *q;
  }
  compulsoryEnd_ = compulsoryAppend_ = out;
}

void Resource::subscribe(const void* record, uint32_t size) {
  Worker& w = thisWorker();
  // Every offset is reset first, so tasks that are not live read kNoCallback.
  for (uint32_t i = 0; i < taskCount_; ++i) callbackOffsets_[i] = kNoCallback;
  cleanTasks();
  for (uint32_t p = 0; p < liveCounts_[ByStartMin]; ++p) {
    const ResourceTask& t = tasksByStartMin_[p];
    VarCallback* copy = w.intervalVarAt(t.intervalWord)->addCallback(record, size);
    // The interval's copy carries the task index in its first payload word.
    copy->payload()[0] = t.index;
    callbackOffsets_[t.index] = w.callbackAllocator_.offsetOf(copy);
    registerCallbackReference(&callbackOffsets_[t.index]);
    if (t.heightVar != kNoHeightVar) w.intVarAt(t.heightVar)->addCallback(record, size);
  }
}

Resource* createSequenceResource(IntervalVar* const* intervals, uint32_t n, const int32_t* types,
                                 uint32_t typeCount) {
  Resource* r = allocateResource();
  r->initSequence(intervals, n, types, typeCount);
  return r;
}

Resource* createPulseResource(IntervalVar* const* intervals, uint32_t n, const int32_t* heights,
                              IntVar* const* heightVars) {
  Resource* r = allocateResource();
  r->initPulses(intervals, n, heights, heightVars);
  return r;
}

TransitionMatrix* makeTransitionMatrix(int32_t t, const int32_t* values) {
  // t × t is taken in 64 bits so a large type count cannot wrap before the allocation.
  const uint64_t count = uint64_t(t) * uint64_t(t);
  auto* m = static_cast<TransitionMatrix*>(
      thisWorker().dataAllocator_.allocate(sizeof(TransitionMatrix) + 8 * count));
  m->count = uint32_t(count);
  m->types = t;
  auto* e = reinterpret_cast<int32_t*>(m + 1);
  for (int64_t a = 0; a < t; ++a) {
    for (int64_t b = 0; b < t; ++b) {
      // Entry a × t + b stores both directions: for t = 2, entry (0,1) holds values[1] (0 followed
      // by 1) and values[2] (1 followed by 0).
      e[2 * (a * t + b)] = values[a * t + b];
      e[2 * (a * t + b) + 1] = values[b * t + a];
    }
  }
  return m;
}

}  // namespace morvane::worker
