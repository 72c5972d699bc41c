/*
 * Tests the growable pointer list, the queue list that producers fill under a lock and a consumer
 * flushes, and two locks. Each BaseList case builds a fresh list of pointers into the shared items
 * array, so Indexes recovers each element's position by pointer difference and order can be
 * compared as plain integers. The QueueList tests check that Add only touches the pending list
 * while Flush appends it behind the main list, first on one thread and then with four producers
 * racing a draining consumer. The lock tests check that CCSLock nests on its holder and that
 * CHandOverLock can be released by another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Lists.h"
#include "support/Lock.h"

using ostlib::container::CBaseList;
using ostlib::container::CQueueList;
using ostlib::sync::lock::CCSLock;
using ostlib::sync::lock::CHandOverLock;

namespace {

// Every stored pointer points into this array; the highest slot used is items[139], from the
// AddArray cases.
int items[200];

// A list holding pointers to items[0..n).
void Fill(CBaseList<int*>& list, int n) {
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(list.Add(&items[i]));
    }
}

// Turns each stored pointer back into its place in items, so &items[7] gives 7 and a list's order
// reads as a vector of ints.
std::vector<int> Indexes(const CBaseList<int*>& list) {
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i) {
        out.push_back(static_cast<int>(list[i] - items));
    }
    return out;
}

TEST(BaseList, AddGrowsToSixteenThenDoubles) {
    struct Case {
        int adds;
        int capacity;
    };
    // Capacity starts at zero, jumps to 16 on the first Add and doubles whenever a full list gets
    // one more: 17 adds pass 16 and give 32, and 129 adds pass 128 and give 256.
    for (Case c : {Case{0, 0}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{32, 32}, Case{33, 64},
                   Case{129, 256}}) {
        CBaseList<int*> list;
        Fill(list, c.adds);
        EXPECT_EQ(list.Capacity(), c.capacity) << c.adds << " adds";
        EXPECT_EQ(list.Count(), c.adds);
        std::vector<int> expected;
        for (int i = 0; i < c.adds; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(Indexes(list), expected);
    }
}

TEST(BaseList, AddArrayGrowsToExactlyWhatItNeeds) {
    struct Case {
        int before;  // items added one by one first
        int n;
        int capacity;
    };
    int* more[40];
    for (int i = 0; i < 40; ++i) {
        more[i] = &items[100 + i];
    }
    // AddArray grows the storage to exactly count plus n when that exceeds the capacity, with no
    // rounding. After 3 adds there are 16 slots, so 3 + 13 fits and 3 + 14 needs 17. After 17 adds
    // there are 32, and 40 more need 57.
    for (Case c :
         {Case{0, 5, 5}, Case{0, 0, 0}, Case{3, 13, 16}, Case{3, 14, 17}, Case{17, 40, 57}}) {
        CBaseList<int*> list;
        Fill(list, c.before);
        ASSERT_TRUE(list.AddArray(more, c.n));
        EXPECT_EQ(list.Capacity(), c.capacity) << c.before << " + " << c.n;
        ASSERT_EQ(list.Count(), c.before + c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(list[c.before + i], more[i]);
        }
    }
    CBaseList<int*> list;
    // A negative count is refused and adds nothing.
    EXPECT_FALSE(list.AddArray(more, -1));
    EXPECT_EQ(list.Count(), 0);
}

TEST(BaseList, SetCapacityNeverGoesBelowTheCountAndKeepsItems) {
    struct Case {
        int n;
        int capacity;
    };
    // Ten items in sixteen slots.
    for (Case c : {Case{-1, 16}, Case{0, 16}, Case{9, 16}, Case{10, 16}, Case{16, 16}, Case{11, 11},
                   Case{100, 100}}) {
        // SetCapacity ignores any value not above the count, here 10, so -1, 0, 9 and 10 all leave
        // 16. A larger value, 11 or 100, becomes the exact capacity, and the items keep their
        // order either way.
        CBaseList<int*> list;
        Fill(list, 10);
        list.SetCapacity(c.n);
        EXPECT_EQ(list.Capacity(), c.capacity) << "SetCapacity(" << c.n << ")";
        EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(BaseList, RemoveAtKeepsTheOrderOfTheRest) {
    struct Case {
        int index;
        bool removed;
        std::vector<int> rest;
    };
    for (const Case& c :
         {Case{0, true, {1, 2, 3, 4}}, Case{2, true, {0, 1, 3, 4}}, Case{4, true, {0, 1, 2, 3}},
          Case{5, false, {0, 1, 2, 3, 4}}, Case{-1, false, {0, 1, 2, 3, 4}}}) {
        // A valid index closes the gap by shifting later items down. An index outside 0..Count()-1
        // returns false and leaves the list as it was. Removing never shrinks the 16 slots.
        CBaseList<int*> list;
        Fill(list, 5);
        EXPECT_EQ(list.RemoveAt(c.index), c.removed) << c.index;
        EXPECT_EQ(Indexes(list), c.rest) << c.index;
        EXPECT_EQ(list.Capacity(), 16);
    }
}

TEST(BaseList, EmptyFreesAndStartsOverAtSixteen) {
    CBaseList<int*> list;
    Fill(list, 20);
    // Empty releases the storage itself, unlike Clear in the queue test below, so the next Add
    // starts again from 16.
    list.Empty();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Data(), nullptr);
    Fill(list, 1);
    EXPECT_EQ(list.Capacity(), 16);
}

// Add goes only to the pending list. Flush appends that list to the main one, growing the main
// list to exactly the size needed (3, then 3 + 17 = 20). It empties the pending list but keeps its
// slots.
TEST(QueueList, FlushMovesPendingItemsBehindTheMainList) {
    CCSLock lock;
    CQueueList<int*> queue(&lock);

    queue.Flush();  // nothing pending: nothing changes
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.Capacity(), 0);

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.Add(&items[i]));
    }
    EXPECT_EQ(queue.Count(), 0);  // producers never touch the main list
    EXPECT_EQ(queue.Pending().Count(), 3);
    EXPECT_EQ(queue.Pending().Capacity(), 16);
    queue.Flush();
    EXPECT_EQ(Indexes(queue), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.Capacity(), 3);
    EXPECT_EQ(queue.Pending().Count(), 0);
    EXPECT_EQ(queue.Pending().Capacity(), 16);  // kept for reuse

    for (int i = 3; i < 20; ++i) {
        ASSERT_TRUE(queue.Add(&items[i]));
    }
    EXPECT_EQ(queue.Pending().Capacity(), 32);
    queue.Flush();
    EXPECT_EQ(queue.Count(), 20);
    EXPECT_EQ(queue.Capacity(), 20);
    EXPECT_EQ(Indexes(queue)[19], 19);

    // The consumer edits its own list; a later Flush appends behind what is left.
    ASSERT_TRUE(queue.RemoveAt(0));
    // Clear drops the items but keeps the 20 slots, so the flushed item fits without any growth.
    queue.Clear();
    ASSERT_TRUE(queue.Add(&items[42]));
    queue.Flush();
    EXPECT_EQ(Indexes(queue), (std::vector<int>{42}));
    EXPECT_EQ(queue.Capacity(), 20);
}

TEST(QueueList, EveryItemOfSeveralProducersArrivesOnceInProducerOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    struct Item {
        int producer;
        int sequence;
    };
    std::vector<std::vector<Item>> made(kProducers, std::vector<Item>(kPerProducer));

    CCSLock lock;
    CQueueList<Item*> queue(&lock);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                made[p][i] = Item{p, i};
                queue.Add(&made[p][i]);
            }
            ++finished;
        });
    }

    // For each producer, next holds the sequence expected next; an item arriving early, late or
    // twice makes inOrder false.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool inOrder = true;
    auto drain = [&] {
        queue.Flush();
        for (int i = 0; i < queue.Count(); ++i) {
            Item* item = queue[i];
            inOrder = inOrder && item->sequence == next[item->producer];
            next[item->producer] = item->sequence + 1;
            ++received;
        }
        queue.Clear();
    };
    // A producer raises finished only after its last Add, so once all four have done so, the final
    // drain below collects everything still pending.
    while (finished.load() < kProducers) {
        drain();
        std::this_thread::yield();
    }
    drain();
    for (std::thread& t : producers) {
        t.join();
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kProducers * kPerProducer);
    EXPECT_EQ(next, std::vector<int>(kProducers, kPerProducer));
}

TEST(CCSLock, IsReentrantAndHeldUntilReleasedAsOften) {
    CCSLock lock;
    lock.Lock();
    // TryLock answers non-zero on success. Because the holder gets it a second time, it now needs
    // two Unlock calls.
    ASSERT_NE(lock.TryLock(), 0);  // the holder takes it again

    // A fresh thread tries the lock to show whether any other thread could take it; a successful
    // try is released at once, so each check starts from the same state.
    auto otherThreadTakes = [&] {
        int taken = 0;
        std::thread([&] {
            taken = lock.TryLock();
            if (taken != 0) {
                lock.Unlock();
            }
        }).join();
        return taken != 0;
    };
    EXPECT_FALSE(otherThreadTakes());
    lock.Unlock();
    EXPECT_FALSE(otherThreadTakes());  // still held once
    lock.Unlock();
    EXPECT_TRUE(otherThreadTakes());
}

// Taken on one thread and released on another; threads that wait meanwhile take it one at a
// time once it is released, each seeing what the one before it wrote.
TEST(CHandOverLock, IsReleasedByTheThreadItWasHandedToAndTakenInTurn) {
    CHandOverLock lock;
    lock.Lock();
    int counter = 0;
    // The main thread took the lock and the worker releases it, so every waiter blocks until the
    // worker has written 1000. The final count of 1000 + 4 × 1000 shows that no increment was
    // lost.
    std::thread worker([&] {
        counter = 1000;
        lock.Unlock();
    });
    constexpr int kWaiters = 4;
    constexpr int kRounds = 1000;
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                lock.Lock();
                ++counter;
                lock.Unlock();
            }
        });
    }
    worker.join();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(counter, 1000 + kWaiters * kRounds);
    ASSERT_NE(lock.TryLock(), 0);
    EXPECT_EQ(lock.TryLock(), 0);  // it does not nest
    lock.Unlock();
}

}  // namespace
