#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "engine/message_queue.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

SolutionPtr solutionWith(int32_t value) {
  SolutionPtr s(Solution::create(1, 0, ObjectiveValue::single(value, true)));
  s->setIntValue(0, value);
  return s;
}

TEST(MessageQueueTest, PopWithPastDeadlineTakesOnlyWhatIsQueued) {
  MessageQueue<ToMasterMessage> q;
  EXPECT_FALSE(q.pop(Clock::time_point::min()).has_value());
  q.push(ToMasterAbort{""});  // an empty reason is a valid message
  q.pushError("Broken pipe.");
  auto first = q.pop(Clock::time_point::min());
  ASSERT_TRUE(first && std::holds_alternative<ToMasterAbort>(*first));
  EXPECT_EQ(std::get<ToMasterAbort>(*first).reason, "");
  auto second = q.pop(Clock::time_point::min());
  ASSERT_TRUE(second && std::holds_alternative<ToMasterError>(*second));
  EXPECT_EQ(std::get<ToMasterError>(*second).text, "Broken pipe.");
  EXPECT_FALSE(q.pop(Clock::time_point::min()).has_value());
}

TEST(MessageQueueTest, PopWaitsUntilTheDeadlineOrAMessage) {
  MessageQueue<ToMasterMessage> q;
  auto start = Clock::now();
  EXPECT_FALSE(q.pop(start + std::chrono::milliseconds(30)).has_value());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    q.push(ToMasterWorkerFinished{4});
  });
  auto m = q.pop(Clock::now() + std::chrono::seconds(30));
  producer.join();
  ASSERT_TRUE(m && std::holds_alternative<ToMasterWorkerFinished>(*m));
  EXPECT_EQ(std::get<ToMasterWorkerFinished>(*m).workerId, 4u);
}

// A ticket names one message while it waits: the message pushed under it is replaced in its
// place, and once it has been taken (by `pop` or `popAll`) a replacing push appends.
TEST(MessageQueueTest, PushReplacingTakesThePlaceOfAWaitingMessageOnly) {
  using Queue = MessageQueue<ToMasterMessage>;
  Queue q;
  q.push(ToMasterAbort{"first"});
  const Queue::Ticket a = q.pushReplacing(Queue::kNoTicket, ToMasterSolutionFound{0, solutionWith(1), 0, 1});
  q.push(ToMasterWorkerFinished{0});
  EXPECT_EQ(q.pushReplacing(a, ToMasterSolutionFound{0, solutionWith(2), 0, 2}), a);
  std::deque<ToMasterMessage> batch = q.popAll(Clock::time_point::min());
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(std::get<ToMasterSolutionFound>(batch[1]).solution->intValue(0), 2);
  EXPECT_TRUE(std::holds_alternative<ToMasterWorkerFinished>(batch[2]));
  // Taken: the next one is appended under a new ticket, and replaced again while it waits.
  const Queue::Ticket b = q.pushReplacing(a, ToMasterSolutionFound{0, solutionWith(3), 0, 3});
  EXPECT_NE(b, a);
  q.push(ToMasterAbort{"second"});
  EXPECT_EQ(q.pushReplacing(b, ToMasterSolutionFound{0, solutionWith(4), 0, 4}), b);
  auto front = q.pop(Clock::time_point::min());
  ASSERT_TRUE(front && std::holds_alternative<ToMasterSolutionFound>(*front));
  EXPECT_EQ(std::get<ToMasterSolutionFound>(*front).solution->intValue(0), 4);
  EXPECT_NE(q.pushReplacing(b, ToMasterSolutionFound{0, solutionWith(5), 0, 5}), b);
  EXPECT_EQ(q.popAll(Clock::time_point::min()).size(), 2u);
  EXPECT_TRUE(q.popAll(Clock::time_point::min()).empty());
  // A queue that keeps every message appends however its tickets are.
  q.keepEveryMessage();
  const Queue::Ticket c = q.pushReplacing(Queue::kNoTicket, ToMasterSolutionFound{0, solutionWith(6), 0, 6});
  EXPECT_NE(q.pushReplacing(c, ToMasterSolutionFound{0, solutionWith(7), 0, 7}), c);
  EXPECT_EQ(q.popAll(Clock::time_point::min()).size(), 2u);
}

// A producer told to stop adds nothing new: it may still replace its waiting message, but one that
// would be appended is dropped. Once the consumer has taken the queue after the stop, nothing of
// that producer's comes any more.
TEST(MessageQueueTest, AStoppedProducerOnlyReplaces) {
  using Queue = MessageQueue<ToMasterMessage>;
  Queue q;
  std::atomic<uint8_t> stop{0};
  const Queue::Ticket a = q.pushReplacing(Queue::kNoTicket, ToMasterSolutionFound{0, solutionWith(1), 0, 1}, &stop);
  stop = 1;
  EXPECT_EQ(q.pushReplacing(a, ToMasterSolutionFound{0, solutionWith(2), 0, 2}, &stop), a);
  std::deque<ToMasterMessage> batch = q.popAll(Clock::time_point::min());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(std::get<ToMasterSolutionFound>(batch[0]).solution->intValue(0), 2);
  EXPECT_EQ(q.pushReplacing(a, ToMasterSolutionFound{0, solutionWith(3), 0, 3}, &stop), Queue::kNoTicket);
  EXPECT_EQ(q.size(), 0u);
  // Without a stop flag (bounds) a push appends as ever.
  EXPECT_NE(q.pushReplacing(a, ToMasterSolutionFound{0, solutionWith(4), 0, 4}), Queue::kNoTicket);
  EXPECT_EQ(q.size(), 1u);
}

// A producer that replaces its waiting solution keeps at most one queued however fast it sends;
// the consumer, taking the queue whole, sees them in order and the last one always arrives (the
// sanitizer build checks that every replaced payload is freed once).
TEST(MessageQueueTest, AFloodingProducerKeepsOneSolutionWaiting) {
  using Queue = MessageQueue<ToMasterMessage>;
  const int count = 20000;
  Queue q;
  std::thread producer([&] {
    Queue::Ticket ticket = Queue::kNoTicket;
    for (int i = 0; i < count; ++i) {
      ticket = q.pushReplacing(ticket, ToMasterSolutionFound{0, solutionWith(i), 0, i});
      if (i % 100 == 0) q.push(ToMasterLowerBound{0, ObjectiveValue::single(i, true)});
    }
    q.push(ToMasterWorkerFinished{0});
  });
  int last = -1;
  bool finished = false;
  while (!finished) {
    int solutions = 0;
    for (ToMasterMessage& m : q.popAll(Clock::now() + std::chrono::seconds(30))) {
      if (auto* s = std::get_if<ToMasterSolutionFound>(&m)) {
        ++solutions;
        EXPECT_GT(s->solution->intValue(0), last);
        last = s->solution->intValue(0);
      }
      finished = finished || std::holds_alternative<ToMasterWorkerFinished>(m);
    }
    EXPECT_LE(solutions, 1);
  }
  producer.join();
  EXPECT_EQ(last, count - 1);
}

TEST(ToWorkerQueueTest, TryPopIsFifoAndEmptyIsNothing) {
  ToWorkerQueue q;
  EXPECT_FALSE(q.tryPop().has_value());
  q.push(ToWorkerSolution{solutionWith(5), 3, 9});
  q.push(ToWorkerObjectiveBound{ObjectiveValue::single(2.0, true)});
  q.push(ToWorkerDestroyAck{});
  auto a = q.tryPop();
  ASSERT_TRUE(a && std::holds_alternative<ToWorkerSolution>(*a));
  EXPECT_EQ(std::get<ToWorkerSolution>(*a).solution->intValue(0), 5);
  EXPECT_EQ(std::get<ToWorkerSolution>(*a).originData, 9);
  EXPECT_TRUE(std::holds_alternative<ToWorkerObjectiveBound>(*q.tryPop()));
  EXPECT_TRUE(std::holds_alternative<ToWorkerDestroyAck>(*q.tryPop()));
  EXPECT_FALSE(q.tryPop().has_value());
  // A message left in a queue is freed with the queue.
  q.push(ToWorkerNoGood{makeNoGood(2)});
}

// Was: every forwarded bound and solution queued for a worker busy in a long step (hundreds of
// thousands of bounds from FDSLB), and the worker's end dropped them one per millisecond.
TEST(ToWorkerQueueTest, ASolutionOrBoundTakesThePlaceOfOneStillWaiting) {
  ToWorkerQueue q;
  q.push(ToWorkerSolution{solutionWith(1), 0, 0});
  q.push(ToWorkerObjectiveBound{ObjectiveValue::single(2.0, true)});
  q.push(ToWorkerNoGood{makeNoGood(1)});
  q.push(ToWorkerSolution{solutionWith(4), 0, 0});
  q.push(ToWorkerObjectiveBound{ObjectiveValue::single(3.0, true)});
  auto a = q.tryPop();
  ASSERT_TRUE(a && std::holds_alternative<ToWorkerSolution>(*a));
  EXPECT_EQ(std::get<ToWorkerSolution>(*a).solution->intValue(0), 4);
  auto b = q.tryPop();
  ASSERT_TRUE(b && std::holds_alternative<ToWorkerObjectiveBound>(*b));
  EXPECT_EQ(std::get<ToWorkerObjectiveBound>(*b).bound.level(0), 3.0);
  EXPECT_TRUE(std::holds_alternative<ToWorkerNoGood>(*q.tryPop()));
  // Once taken, the next one queues behind what is there.
  q.push(ToWorkerNoGood{makeNoGood(1)});
  q.push(ToWorkerSolution{solutionWith(6), 0, 0});
  EXPECT_TRUE(std::holds_alternative<ToWorkerNoGood>(*q.tryPop()));
  auto c = q.tryPop();
  ASSERT_TRUE(c && std::holds_alternative<ToWorkerSolution>(*c));
  EXPECT_EQ(std::get<ToWorkerSolution>(*c).solution->intValue(0), 6);
  EXPECT_FALSE(q.tryPop().has_value());
}

// Two producers push owned payloads into the master's queue while its consumer relays them to a
// worker queue that a third thread drains; every no-good must arrive exactly once, in each
// producer's order, and the solutions in each producer's order, the last one relayed among them
// (a solution may take the place of one still waiting; the sanitizer build checks that nothing
// leaks or is freed twice).
TEST(MessageQueueTest, OwnedPayloadsCrossBothQueuesExactlyOnceUnderConcurrency) {
  constexpr int kPerProducer = 2000;
  MessageQueue<ToMasterMessage> master;
  ToWorkerQueue toWorker;
  auto produce = [&](int32_t id) {
    for (int i = 0; i < kPerProducer; ++i) {
      if (i % 2 == 0) {
        master.push(ToMasterSolutionFound{id, solutionWith(i), 0, i});
      } else {
        NoGoodPtr ng = makeNoGood(1);
        ng[1] = uint32_t(id);
        ng[2] = uint32_t(i);
        master.push(ToMasterNoGoodFound{uint32_t(id), std::move(ng)});
      }
    }
  };
  std::atomic<bool> relayDone{false};
  std::vector<int> lastNoGood(2, -1), lastSolution(2, -1);
  int noGoods = 0;
  std::thread consumerOfWorker([&] {
    for (;;) {
      auto m = toWorker.tryPop();
      if (!m) {
        if (relayDone.load()) {
          m = toWorker.tryPop();
          if (!m) return;
        } else {
          std::this_thread::yield();
          continue;
        }
      }
      if (auto* s = std::get_if<ToWorkerSolution>(&*m)) {
        const int id = int(s->origin);
        const int i = s->solution->intValue(0);
        EXPECT_GT(i, lastSolution[id]);
        lastSolution[id] = i;
      } else {
        auto& ng = std::get<ToWorkerNoGood>(*m).noGood;
        const int id = int(ng[1]);
        const int i = int(ng[2]);
        EXPECT_GT(i, lastNoGood[id]);
        lastNoGood[id] = i;
        ++noGoods;
      }
    }
  });
  int lastRelayed[2] = {-1, -1};  // producer, value
  std::thread p0(produce, 0), p1(produce, 1);
  for (int n = 0; n < 2 * kPerProducer; ++n) {
    auto m = master.pop(Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(m.has_value());
    if (auto* s = std::get_if<ToMasterSolutionFound>(&*m)) {
      lastRelayed[0] = s->workerId;
      lastRelayed[1] = s->solution->intValue(0);
      toWorker.push(ToWorkerSolution{std::move(s->solution), s->workerId, s->originData});
    } else {
      auto& ng = std::get<ToMasterNoGoodFound>(*m);
      toWorker.push(ToWorkerNoGood{std::move(ng.noGood)});
    }
  }
  p0.join();
  p1.join();
  relayDone = true;
  consumerOfWorker.join();
  EXPECT_EQ(noGoods, kPerProducer);
  EXPECT_EQ(lastNoGood[0], kPerProducer - 1);
  EXPECT_EQ(lastNoGood[1], kPerProducer - 1);
  ASSERT_GE(lastRelayed[0], 0);
  EXPECT_EQ(lastSolution[lastRelayed[0]], lastRelayed[1]);
}

// Back-pressure on solutions that none supersedes: a producer marks each one outstanding and sends
// the next only once the consumer has marked it handled, so however fast it finds them every one
// arrives, in order, with at most one in the consumer's hands; a stop ends a wait unhandled. A
// queue whose consumer gives no such word never waits.
TEST(ToWorkerQueueTest, ASolutionIsSentOnceTheLastIsHandledOrTheProducerStops) {
  using Queue = MessageQueue<ToMasterMessage>;
  std::atomic<uint8_t> stop{0};
  {
    ToWorkerQueue silent;
    silent.markSolutionOutstanding();
    EXPECT_TRUE(silent.waitUntilSolutionHandled(stop));
  }
  ToWorkerQueue word;
  word.expectSolutionsHandled();
  Queue master;
  const int count = 5000;
  std::thread producer([&] {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(word.waitUntilSolutionHandled(stop));
      word.markSolutionOutstanding();
      master.pushReplacing(Queue::kNoTicket, ToMasterSolutionFound{0, solutionWith(i), 0, i}, &stop);
    }
  });
  for (int expected = 0; expected < count;) {
    std::deque<ToMasterMessage> batch = master.popAll(Clock::now() + std::chrono::seconds(30));
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(std::get<ToMasterSolutionFound>(batch[0]).solution->intValue(0), expected++);
    word.markSolutionHandled();
  }
  producer.join();
  word.markSolutionOutstanding();
  std::thread waiter([&] { EXPECT_FALSE(word.waitUntilSolutionHandled(stop)); });
  stop = 1;
  word.wakeForStop();
  waiter.join();
}

}  // namespace
}  // namespace morvane
