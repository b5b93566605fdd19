#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/callback_compaction.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

std::vector<int> visits;

// A 24-byte record: logs its tag when its variable's min is at least 1, and raises the variable
// `target` (an IntVar reference, or 0xFFFFFFFF) to that min.
struct TagRecord {
  CallbackFn function;
  uint32_t next;
  int32_t tag;
  VarRef target;
  uint32_t word;  // a slot some tests use to hold a callback offset
};
static_assert(sizeof(TagRecord) == 24);
int32_t logTag(VarCallback* record, VarHeader* var) {
  auto* r = reinterpret_cast<TagRecord*>(record);
  auto* v = reinterpret_cast<IntVar*>(var);
  if (v->min < 1) return 0;
  visits.push_back(r->tag);
  if (r->target != kNoVar) return thisWorker().intVarAt(r->target)->setMin(v->min) ? 0 : 1;
  return 0;
}

class CallbackCompactionTest : public ::testing::Test {
protected:
  void SetUp() override {
    WorkerParameters params;
    params.defaultCallbackBlockSize = 96;  // three 24-byte records per page
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
    visits.clear();
  }
  void TearDown() override { destroyWorker(); }
  Worker& w() { return thisWorker(); }
  uint32_t attach(IntVar* v, int32_t tag, VarRef target = kNoVar) {
    TagRecord r{logTag, kNoCallback, tag, target, 0xFFFFFFFF};
    return w().callbackAllocator_.offsetOf(v->addCallback(&r, sizeof r));
  }
  std::vector<int> chainTags(IntVar* v) {
    std::vector<int> tags;
    for (uint32_t c = v->header.firstCallback; c != kNoCallback;
         c = w().callbackAllocator_.at<VarCallback>(c)->next) {
      tags.push_back(w().callbackAllocator_.at<TagRecord>(c)->tag);
    }
    return tags;
  }
  TagRecord* recordAt(uint32_t offset) { return w().callbackAllocator_.at<TagRecord>(offset); }
};

TEST_F(CallbackCompactionTest, ChainOverThreePagesBecomesOnePageWithReferencesRewritten) {
  IntVar* x = w().createIntVar(w().nextIntId_++, true, 0, 10, nullptr);
  IntVar* y = w().createIntVar(w().nextIntId_++, true, 0, 10, nullptr);
  std::vector<uint32_t> xRecords;
  // x's records and y's are interleaved, so x's three pages lie apart in the block.
  for (int i = 0; i < 8; ++i) {
    xRecords.push_back(attach(x, i, i == 7 ? w().refOf(y) : kNoVar));
    if (i % 3 == 2) attach(y, 100 + i);
  }
  uint32_t yRecord = attach(y, 200);
  std::set<uint32_t> pages;
  for (uint32_t r : xRecords) pages.insert(r / 96);
  ASSERT_GE(pages.size(), 3u);

  // References: inside a y record, outside the block, and a word that holds no reference.
  recordAt(yRecord)->word = xRecords[4];
  registerCallbackReference(&recordAt(yRecord)->word);
  uint32_t offset = w().constraintAllocator_.allocate(8);
  auto* outside = w().constraintAllocator_.at<uint32_t>(offset);
  outside[0] = xRecords[6];
  outside[1] = 0xFFFFFFFF;
  registerCallbackReference(&outside[0]);
  registerCallbackReference(&outside[1]);

  // Dispatch before compaction, then undo it.
  TrailMark m = w().pushChoice();
  ASSERT_EQ(x->setMin(1), 1);
  ASSERT_EQ(w().propagate(), 0);
  std::vector<int> before = visits;
  int32_t yBefore = y->min;
  w().undoTo(m);
  visits.clear();

  uint64_t committedBefore = w().callbackAllocator_.committed();
  w().intCallbackPages_[0] |= 1;  // a mark bit: compaction clears it
  w().finishModel();
  EXPECT_LE(w().callbackAllocator_.committed(), committedBefore);
  EXPECT_EQ(w().intCallbackPages_[0] & 3u, 0u);

  std::vector<int> tags = chainTags(x);
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  const uint32_t page = w().intCallbackPages_[0];
  auto* header = w().callbackAllocator_.at<CallbackBlock>(page);
  EXPECT_EQ(x->header.firstCallback, page + 16);
  EXPECT_EQ(header->used, 16u + 8 * 24);
  EXPECT_EQ(header->lastRecordSize, 24u);
  EXPECT_EQ(header->nextPage, CallbackBlock::kNoPage);
  // Every record of x lies in the one page.
  for (uint32_t c = x->header.firstCallback; c != kNoCallback; c = recordAt(c)->next) {
    EXPECT_GE(c, page + 16);
    EXPECT_LT(c, page + header->used);
  }

  // The registered words follow their records; the entry inside the block moved with it.
  uint32_t yRef = y->header.firstCallback;
  while (recordAt(yRef)->tag != 200) yRef = recordAt(yRef)->next;
  EXPECT_EQ(recordAt(recordAt(yRef)->word)->tag, 4);
  EXPECT_EQ(w().callbackRefs_.references[0], uint64_t(reinterpret_cast<uintptr_t>(&recordAt(yRef)->word)));
  EXPECT_EQ(recordAt(outside[0])->tag, 6);
  EXPECT_EQ(outside[1], 0xFFFFFFFFu);
  EXPECT_EQ(w().callbackRefs_.relocations.size, 0u);

  // The same dispatch after compaction.
  ASSERT_EQ(w().propagate(), 0);  // the first propagation: nothing is at 1 yet
  EXPECT_TRUE(visits.empty());
  ASSERT_EQ(x->setMin(1), 1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(visits, before);
  EXPECT_EQ(y->min, yBefore);
}

TEST_F(CallbackCompactionTest, VariableWithoutCallbacksKeepsAPageOfItsSize) {
  IntVar* x = w().createIntVar(w().nextIntId_++, true, 0, 10, nullptr);
  IntervalVar* a = w().createIntervalVar(0, Optional, 0, 10, 0, 20, 0, 10, nullptr);
  // A mark bit of another component; the relaxed mark (bit 0) is never live across compaction.
  w().intervalCallbackPages_[0] |= 2;
  w().finishModel();
  for (uint32_t slot : {w().intCallbackPages_[0], w().intervalCallbackPages_[0]}) {
    auto* page = w().callbackAllocator_.at<CallbackBlock>(slot);
    EXPECT_EQ(slot & 3u, 0u);
    EXPECT_EQ(page->size, 96u);
    EXPECT_EQ(page->used, 16u);
    EXPECT_EQ(page->lastRecordSize, 0u);
  }
  EXPECT_EQ(x->header.firstCallback, kNoCallback);
  EXPECT_EQ(a->header.firstCallback, kNoCallback);
  // Callbacks attached afterwards start in the new page.
  attach(x, 1);
  EXPECT_EQ(x->header.firstCallback, w().intCallbackPages_[0] + 16);
}

TEST_F(CallbackCompactionTest, NewPageKeepsTheFreeRoomOfTheLastPage) {
  IntVar* x = w().createIntVar(w().nextIntId_++, true, 0, 10, nullptr);
  for (int i = 0; i < 4; ++i) attach(x, i);  // pages: 3 records, then 1 record and 48 bytes free
  w().finishModel();
  auto* page = w().callbackAllocator_.at<CallbackBlock>(w().intCallbackPages_[0]);
  EXPECT_EQ(page->used, 16u + 4 * 24);
  EXPECT_EQ(page->size, 16u + 3 * 24 + 80);
  // Two more records fit without a new page.
  uint64_t top = w().callbackAllocator_.top;
  TrailMark m = w().pushChoice();
  attach(x, 4);
  attach(x, 5);
  EXPECT_EQ(w().callbackAllocator_.top, top);
  EXPECT_EQ(chainTags(x), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  w().undoTo(m);
  EXPECT_EQ(chainTags(x), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace morvane::worker
