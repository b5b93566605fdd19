/*
 * Packs the arcs a builder leaves in the scratch into one `PosPart` per resource, and builds whole
 * schedules from the registry. `sortArcs` must run before `packPart`, which walks the sorted
 * scratch several times. It collects the constant times, counts out-arcs per node through the node
 * table, then sizes and allocates one block. It lays out interval nodes followed by constant
 * nodes, and finally writes each arc as a word. Node-table entries read -1 outside `packPart`,
 * which puts every entry it touched back to -1 on success and on failure.
 */
#include "search/pos/packer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/worker.h"

namespace morvane::worker {

namespace {

// The sort order of the scratch; the data only break ties, so that arcs equal in every field are
// neighbours whatever order the keys leave them in.
bool arcLess(const PosArc& a, const PosArc& b) {
  if (a.timeA != b.timeA) return a.timeA < b.timeA;
  if (a.nodeA != b.nodeA) return a.nodeA < b.nodeA;
  if (a.pointA != b.pointA) return a.pointA < b.pointA;
  if (a.timeB != b.timeB) return a.timeB < b.timeB;
  if (a.nodeB != b.nodeB) return a.nodeB < b.nodeB;
  if (a.pointB != b.pointB) return a.pointB < b.pointB;
  if (a.dataA != b.dataA) return a.dataA < b.dataA;
  return a.dataB < b.dataB;
}

// Compares the same fields that `arcLess` orders by, so after sorting, equal arcs are adjacent and
// one linear pass drops the repeats.
bool arcEqual(const PosArc& a, const PosArc& b) {
  return a.timeA == b.timeA && a.nodeA == b.nodeA && a.timeB == b.timeB && a.nodeB == b.nodeB &&
         a.dataA == b.dataA && a.dataB == b.dataB && a.pointA == b.pointA && a.pointB == b.pointB;
}

}  // namespace

void PosPacker::release() {
  arcs_.release(*accounting_);
  seen_.release(*accounting_);
  // The table is a header of two 32-bit words followed by 8 bytes per entry, rounded up to 64
  // bytes; for n = 10 that is 88 rounded to 128, and freeing must pass the same size.
  if (nodeTable_) freeBigPage(*accounting_, nodeTable_, roundUp(8 + 8 * uint64_t(nodeTable_->n), 64));
  nodeTable_ = nullptr;
  constantNodes_.release(*accounting_);
  constantTimes_.release(*accounting_);
  builders_.release(*accounting_);
}

void PosPacker::allocateNodeTable(uint32_t n) {
  if (nodeTable_) freeBigPage(*accounting_, nodeTable_, roundUp(8 + 8 * uint64_t(nodeTable_->n), 64));
  nodeTable_ = nullptr;
  auto* table = static_cast<PosNodeTable*>(allocateBigPage(*accounting_, roundUp(8 + 8 * uint64_t(n), 64)));
  table->n = n;
  table->spare = 0;
  // Every entry starts as -1, meaning no node of the current part; `packPart` relies on this to
  // detect each interval's first appearance.
  for (uint32_t i = 0; i < n; ++i) table->entries()[i] = {-1, 0};
  nodeTable_ = table;
}

void PosPacker::prepare() {
  // Index 127 gives room for 128 entries in each scratch array.
  arcs_.reserveIndex(*accounting_, 127);
  seen_.reserveIndex(*accounting_, 127);
  allocateNodeTable(thisWorker().intervalVars_.size);
}

PartialOrderSchedule* PosPacker::buildPos(const Solution* solution) {
  const uint32_t count = builders_.size;
  PartialOrderSchedule* schedule = PartialOrderSchedule::create(count);
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const PosBuilder& b = builders_[i];
      // A resource whose builder is not installed orders nothing.
      schedule->parts()[i] = b.builder ? b.builder(this, b.resource, solution)
                                       : packPart(b.resource, nullptr, nullptr);
    }
  } catch (...) {
    // Emptying the scratch lets the next build start without the arcs of the builder that threw;
    // `destroy` frees the parts already built and skips the null slots that `create` left.
    arcs_.size = 0;
    PartialOrderSchedule::destroy(schedule);
    throw;
  }
  return schedule;
}

void PosPacker::sortArcs() {
  if (arcs_.size < 2) return;
  PosArc* a = arcs_.data;
  std::sort(a, a + arcs_.size, arcLess);
  // Compaction keeps a[0] and then copies each arc that differs from the last kept one; for A, A,
  // B the result is A, B and the size becomes 2.
  uint32_t out = 1;
  for (uint32_t i = 1; i < arcs_.size; ++i) {
    if (!arcEqual(a[i], a[out - 1])) a[out++] = a[i];
  }
  arcs_.size = out;
}

PosNodeEntry& PosPacker::constantEntry(int32_t time) {
  const int32_t* first = constantTimes_.data;
  const int32_t* at = std::lower_bound(first, first + constantTimes_.size, time);
  // The time must be among the collected constant times; its position in the sorted
  // `constantTimes_` indexes the parallel `constantNodes_`.
  assert(at != first + constantTimes_.size && *at == time);
  return constantNodes_[uint32_t(at - first)];
}

PosPart* PosPacker::packPart(void* resource, PosDirectArcFn direct, PosRelinkedArcFn relinked) {
  const uint32_t nbIntervals = thisWorker().intervalVars_.size;
  // The interval count can grow after `prepare`; replacing the table is possible here because
  // outside this function every entry is -1.
  if (!nodeTable_ || nodeTable_->n < nbIntervals) allocateNodeTable(nbIntervals);
  PosNodeEntry* table = nodeTable_->entries();
  const PosArc* arcs = arcs_.data;
  const uint32_t nbArcs = arcs_.size;

  // 1. The distinct constant times, ascending, each a node without out-arcs yet.
  constantTimes_.size = 0;
  for (uint32_t i = 0; i < nbArcs; ++i) {
    if (arcs[i].nodeA == kPosConstantNode) constantTimes_.push(*accounting_, arcs[i].timeA);
    if (arcs[i].nodeB == kPosConstantNode) constantTimes_.push(*accounting_, arcs[i].timeB);
  }
  int32_t* times = constantTimes_.data;
  std::sort(times, times + constantTimes_.size);
  // Sorting and then dropping repeats leaves each constant time once: times 5, 3, 5 give 3, 5.
  constantTimes_.size = uint32_t(std::unique(times, times + constantTimes_.size) - times);
  constantNodes_.size = 0;
  for (uint32_t k = 0; k < constantTimes_.size; ++k) constantNodes_.push(*accounting_, PosNodeEntry{0, 0});

  // 2. Out-counts; intervals in order of first appearance, sources before targets only.
  seen_.size = 0;
  for (uint32_t i = 0; i < nbArcs; ++i) {
    if (arcs[i].nodeA == kPosConstantNode) {
      ++constantEntry(arcs[i].timeA).outCount;
      continue;
    }
    assert(arcs[i].nodeA < nodeTable_->n);
    PosNodeEntry& e = table[arcs[i].nodeA];
    // An out-count of -1 marks a first appearance, so each interval enters `seen_` once, and
    // source intervals precede intervals that are only targets.
    if (e.outCount < 0) {
      e.outCount = 1;
      seen_.push(*accounting_, arcs[i].nodeA);
    } else {
      ++e.outCount;
    }
  }
  for (uint32_t i = 0; i < nbArcs; ++i) {
    if (arcs[i].nodeB == kPosConstantNode) continue;
    assert(arcs[i].nodeB < nodeTable_->n);
    PosNodeEntry& e = table[arcs[i].nodeB];
    // A node reached only as a target still needs a record, with no out-arcs.
    if (e.outCount < 0) {
      e.outCount = 0;
      seen_.push(*accounting_, arcs[i].nodeB);
    }
  }

  // 3. Size.
  uint64_t size = sizeof(PosPart);
  // The size is summed in 64 bits; `allocatePosBlock` throws when it exceeds 32 bits, so the
  // uint32 casts below cannot truncate.
  for (uint32_t k = 0; k < seen_.size; ++k) size += PosEvent::recordSize(uint32_t(table[seen_[k]].outCount));
  for (uint32_t k = 0; k < constantNodes_.size; ++k) size += PosEvent::recordSize(uint32_t(constantNodes_[k].outCount));

  // 4. The block and its header. On failure the scratch is emptied as on success.
  PosPart* part;
  try {
    part = static_cast<PosPart*>(allocatePosBlock(size));
  } catch (...) {
    // Without this reset, the next part would treat these intervals as already seen.
    for (uint32_t k = 0; k < seen_.size; ++k) table[seen_[k]].outCount = -1;
    arcs_.size = seen_.size = constantTimes_.size = constantNodes_.size = 0;
    throw;
  }
  part->totalSize = uint32_t(size);
  part->usedSize = uint32_t(size);
  part->resource = resource;
  part->direct = direct;
  part->relinked = relinked;

  // 5. Nodes: the intervals, then the constants; each entry's out-count becomes its fill position.
  uint32_t at = sizeof(PosPart);
  auto layOut = [&](PosNodeEntry& e, int32_t id, uint8_t isInterval) {
    PosEvent* node = part->nodeAt(at);
    node->outCount = uint32_t(e.outCount);
    node->id = id;
    node->data = 0;
    node->isInterval = isInterval;
    node->startReached = node->endReached = node->spare = 0;
    e.offset = at;
    at += node->recordSize();
    e.outCount = 0;
  };
  for (uint32_t k = 0; k < seen_.size; ++k) layOut(table[seen_[k]], int32_t(seen_[k]), 1);
  for (uint32_t k = 0; k < constantNodes_.size; ++k) layOut(constantNodes_[k], times[k], 0);
  assert(at == size);

  // 6. Arc words; each node keeps the datum of the last arc touching it.
  for (uint32_t i = 0; i < nbArcs; ++i) {
    const PosArc& arc = arcs[i];
    PosNodeEntry& a = arc.nodeA == kPosConstantNode ? constantEntry(arc.timeA) : table[arc.nodeA];
    PosNodeEntry& b = arc.nodeB == kPosConstantNode ? constantEntry(arc.timeB) : table[arc.nodeB];
    PosEvent* source = part->nodeAt(a.offset);
    // The word holds the target's offset, the source point in bit 0 and the target point in bit 1;
    // the cursor was reset to 0 in step 5, so a source's k-th arc in sorted order lands in its
    // k-th slot.
    source->arcs()[a.outCount++] = b.offset | (arc.pointA & 1u) | uint32_t(arc.pointB & 1u) << 1;
    // Data are overwritten arc by arc, so a node's final datum depends on the sorted order, which
    // the data fields enter only as the last tie-breakers.
    source->data = arc.dataA;
    part->nodeAt(b.offset)->data = arc.dataB;
  }

  // 7. Empty scratch, table entries back to -1.
  for (uint32_t k = 0; k < seen_.size; ++k) table[seen_[k]].outCount = -1;
  arcs_.size = seen_.size = constantTimes_.size = constantNodes_.size = 0;
  return part;
}

}  // namespace morvane::worker
