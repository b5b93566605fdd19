/*
 * Tests PosPacker. Arcs added to scratch arrays are sorted, deduplicated and packed into a
 * 64-byte-aligned part whose nodes follow a 32-byte header, interval nodes before constant nodes,
 * each with arc words pointing at target offsets. Every pack must leave the scratch empty.
 * buildPos must make one part per registration, in registry order. Destroying the schedule must
 * return every allocated byte, including those of the criticality list and the neighbour lists.
 */
#include "search/pos/packer.h"

#include <gtest/gtest.h>

#include "pos_fixture.h"

namespace morvane::worker::testing {
namespace {

class PosPackerTest : public PosFixture {
protected:
  // The marker's address only identifies the part's resource; null callbacks suffice because
  // nothing is imposed here.
  PosPart* pack(const std::vector<PosArc>& arcs) {
    for (const PosArc& a : arcs) packer().addArc(a);
    packer().sortArcs();
    return keep(packer().packPart(&marker_, nullptr, nullptr));
  }
  // The scratch is empty and every table entry back at -1 after packing.
  void expectScratchEmpty() {
    EXPECT_EQ(packer().arcs_.size, 0u);
    EXPECT_EQ(packer().seen_.size, 0u);
    EXPECT_EQ(packer().constantTimes_.size, 0u);
    EXPECT_EQ(packer().constantNodes_.size, 0u);
    ASSERT_NE(packer().nodeTable_, nullptr);
    for (uint32_t i = 0; i < packer().nodeTable_->n; ++i) EXPECT_EQ(packer().nodeTable_->entries()[i].outCount, -1) << i;
  }
  int marker_ = 0;
};

TEST_F(PosPackerTest, PacksNodesAndArcWordsAtTheirOffsets) {
  intervals(8);
  // end to start, times rising with the index; the last arc given twice.
  PosPart* p = pack({arc(5, kPosEnd, 7, kPosStart, 5, 7), arc(3, kPosEnd, 5, kPosStart, 3, 5),
                     arc(3, kPosEnd, 7, kPosStart, 3, 7), arc(5, kPosEnd, 7, kPosStart, 5, 7)});
  // The repeated 5.e->7.s is kept once. Node 3 has two words, node 5 one and node 7 none, at
  // offsets 32, 56 and 80; 80 + 16 gives 96 for both sizes.
  EXPECT_EQ(p->totalSize, 96u);
  EXPECT_EQ(p->usedSize, 96u);
  EXPECT_EQ(p->resource, &marker_);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  // Each word is its target's offset plus 2: 56 + 2 for node 5 and 80 + 2 for node 7.
  const std::vector<NodeView> expected{{32, 3, 0, true, {58, 82}}, {56, 5, 0, true, {82}}, {80, 7, 0, true, {}}};
  EXPECT_EQ(nodesOf(p), expected);
  expectScratchEmpty();
}

TEST_F(PosPackerTest, ConstantsFollowIntervalsInAscendingTimeAndShareOneNode) {
  intervals(4);
  PosPart* p = pack({arc(kPosConstantNode, kPosEnd, 2, kPosStart, 40, 50), arc(kPosConstantNode, kPosEnd, 1, kPosStart, 10, 20),
                     arc(0, kPosStart, kPosConstantNode, kPosEnd, 30, 10), arc(kPosConstantNode, kPosEnd, 3, kPosEnd, 10, 60)});
  // Sorted: c10->1.s, c10->3.e, 0.s->c10, c40->2.s. Interval nodes as sources come first (none
  // but 0), then targets only (1, 3, 2), then c10 and c40.
  EXPECT_EQ(arcsOf(p), (std::vector<std::string>{"0.s->c10", "c10->1.s", "c10->3.e", "c40->2.s"}));
  const std::vector<NodeView> nodes = nodesOf(p);
  ASSERT_EQ(nodes.size(), 6u);
  // Six nodes: the four intervals, then the constants at times 10 and 40, whose id is their time
  // and whose interval flag is clear.
  EXPECT_EQ(nodes[0].id, 0);
  EXPECT_EQ(nodes[1].id, 1);
  EXPECT_EQ(nodes[2].id, 3);
  EXPECT_EQ(nodes[3].id, 2);
  EXPECT_EQ(nodes[4].id, 10);
  EXPECT_FALSE(nodes[4].interval);
  EXPECT_EQ(nodes[5].id, 40);
  expectScratchEmpty();
}

TEST_F(PosPackerTest, SortKeysAndDeduplication) {
  intervals(4);
  // A constant at time 5 sorts after interval 3 at time 5; the point breaks ties before the
  // second node; arcs that differ only in data both stay, and the last one's data win.
  for (const PosArc& a : {arc(kPosConstantNode, kPosEnd, 1, kPosStart, 5, 9), arc(3, kPosStart, 1, kPosStart, 5, 9),
                          arc(3, kPosEnd, 2, kPosStart, 5, 9), arc(3, kPosEnd, 2, kPosStart, 5, 9, 4, 7),
                          arc(3, kPosEnd, 2, kPosStart, 5, 9, 4, 7), arc(3, kPosEnd, 2, kPosStart, 5, 9)}) {
    packer().addArc(a);
  }
  packer().sortArcs();
  const AccountedArray<PosArc>& s = packer().arcs_;
  // Six arcs leave four: the two copies with data 0 merge, as do the two with data (4, 7), and
  // data 0 sorts before data 4.
  ASSERT_EQ(s.size, 4u);
  EXPECT_EQ(s[0].nodeA, 3u);
  EXPECT_EQ(s[0].pointA, kPosEnd);
  EXPECT_EQ(s[0].dataA, 0);
  EXPECT_EQ(s[1].nodeA, 3u);
  EXPECT_EQ(s[1].dataA, 4);
  EXPECT_EQ(s[2].pointA, kPosStart);
  EXPECT_EQ(s[3].nodeA, kPosConstantNode);
  PosPart* p = keep(packer().packPart(nullptr, nullptr, nullptr));
  const std::vector<NodeView> nodes = nodesOf(p);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].id, 3);
  EXPECT_EQ(nodes[0].words.size(), 3u);
  EXPECT_EQ(nodes[0].data, 0);  // written 0, 4, then 0 by its last arc 3.s->1.s
  EXPECT_EQ(nodes[1].id, 2);
  EXPECT_EQ(nodes[1].data, 7);  // written 0, then 7
  // Both 3.e->2.s arcs appear, since they differ only in data.
  EXPECT_EQ(arcsOf(p), (std::vector<std::string>{"3.e->2.s", "3.e->2.s", "3.s->1.s", "c5->1.s"}));
}

TEST_F(PosPackerTest, NoArcsGiveTheHeaderAlone) {
  intervals(2);
  PosPart* p = pack({});
  EXPECT_EQ(p->totalSize, 32u);
  EXPECT_TRUE(p->empty());
  EXPECT_TRUE(nodesOf(p).empty());
}

TEST_F(PosPackerTest, BuildPosCallsEveryBuilderInRegistryOrderAndDestroyFreesAll) {
  intervals(3);
  // prepare sizes the scratch to at least 128 arcs and the node table to the 3 intervals.
  packer().prepare();
  EXPECT_GE(packer().arcs_.capacity, 128u);
  EXPECT_GE(packer().seen_.capacity, 128u);
  EXPECT_EQ(packer().nodeTable_->n, 3u);
  static int first = 1;
  static int second = 2;
  // The lambda captures nothing, so it converts to the builder function pointer; only the second
  // resource gets the extra arc.
  auto chain = [](PosPacker* r, void* resource, const Solution*) {
    r->addArc(arc(0, kPosEnd, 1, kPosStart, 0, 1));
    if (resource == &second) r->addArc(arc(1, kPosEnd, 2, kPosStart, 1, 2));
    r->sortArcs();
    return r->packPart(resource, nullptr, nullptr);
  };
  packer().registerBuilder(&first, chain);
  packer().registerBuilder(&second, chain);
  packer().registerBuilder(&second, nullptr);  // a resource without builder orders nothing
  Solution* s = solution({{0, 1}, {1, 2}, {2, 3}});
  // Allocator usage before buildPos is the baseline that destroy must restore.
  const uint64_t before = w().bigPageAllocator_.used();
  PartialOrderSchedule* schedule = packer().buildPos(s);
  ASSERT_EQ(schedule->partCount, 3u);
  EXPECT_EQ(schedule->parts()[0]->resource, &first);
  EXPECT_EQ(arcsOf(schedule->parts()[1]), (std::vector<std::string>{"0.e->1.s", "1.e->2.s"}));
  EXPECT_TRUE(schedule->parts()[2]->empty());
  EXPECT_EQ(schedule->criticalityWeights, nullptr);
  EXPECT_EQ(schedule->neighbourLists, nullptr);
  // Starting from capacity 1, nine pushes make the list grow, and destroy must free the grown
  // block too.
  schedule->criticalityWeights = PosCountedList::create(1);
  for (uint32_t i = 0; i < 9; ++i) PosCountedList::push(schedule->criticalityWeights, i);
  EXPECT_EQ(schedule->criticalityWeights->count, 9u);
  EXPECT_EQ(schedule->criticalityWeights->values()[8], 8u);
  const uint32_t pairs[][2] = {{0, 1}};
  schedule->neighbourLists = buildNeighbourLists(3, pairs, 1);
  PartialOrderSchedule::destroy(schedule);
  EXPECT_EQ(w().bigPageAllocator_.used(), before);
}

TEST_F(PosPackerTest, NeighbourListsCountOffsetsFromTheFieldN) {
  const uint32_t pairs[][2] = {{0, 2}, {0, 3}, {2, 1}};
  NeighbourLists* lists = buildNeighbourLists(4, pairs, 3);
  EXPECT_EQ(lists->n, 4u);
  // A fixed 12 bytes, 8 per list and 4 per pair: 12 + 32 + 12 = 56.
  EXPECT_EQ(lists->totalSize, 12u + 16u + 4u * 4 + 4u * 3);
  EXPECT_EQ(lists->usedSize, lists->totalSize);
  // The first list starts right after the offsets: 4 + 4 * n bytes from the field n.
  EXPECT_EQ(lists->offsets()[0], 20u);
  // List 0 takes 12 bytes from offset 20, for its two neighbours and one more word, so list 1
  // starts at 32.
  EXPECT_EQ(lists->offsets()[1], 32u);
  ASSERT_EQ(lists->count(0), 2u);
  EXPECT_EQ(lists->neighbours(0)[0], 2u);
  EXPECT_EQ(lists->neighbours(0)[1], 3u);
  EXPECT_EQ(lists->count(1), 0u);
  ASSERT_EQ(lists->count(2), 1u);
  EXPECT_EQ(lists->neighbours(2)[0], 1u);
  EXPECT_EQ(lists->count(3), 0u);
  NeighbourLists::destroy(lists);

  NeighbourLists* none = buildNeighbourLists(3, nullptr, 0);
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(none->count(j), 0u) << j;
  // Three empty lists: 12 + 8 per list = 36.
  EXPECT_EQ(none->totalSize, 12u + 8u * 3);
  NeighbourLists::destroy(none);
}

}  // namespace
}  // namespace morvane::worker::testing
