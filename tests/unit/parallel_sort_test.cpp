#include "base/parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Many ties, so that a merge taking an equal element from the wrong part shows.
TEST(ParallelStableSort, GivesTheStableOrderOnAnyNumberOfThreads) {
  std::mt19937 rng(5);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{40000}, std::size_t{100003}}) {
    std::vector<std::pair<int, std::size_t>> items(size);
    for (std::size_t i = 0; i < size; ++i) items[i] = {static_cast<int>(rng() % 50), i};
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    for (const int threads : {1, 2, 3, 7, 16}) {
      for (const bool team : {false, true}) {
        // A team of fewer threads than parts: the parts still all run.
        std::optional<ThreadTeam> kept;
        if (team) kept.emplace(3);
        auto sorted = items;
        ParallelStableSort(sorted, byKey, threads);
        EXPECT_EQ(sorted, expected) << size << " items, " << threads << " threads, team " << team;
      }
    }
  }
}

// Every index is visited once, by teams of any size, also when a part asks for parts of its
// own (they then run in turn) and when teams nest.
TEST(ThreadTeam, ParallelForVisitsEveryIndexOnce) {
  constexpr std::size_t kCount = 10007;
  for (const int size : {1, 2, 5}) {
    ThreadTeam team(size);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> seen(kCount);
      ParallelFor(kCount, 7, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
        if (begin == 0) {
          ParallelFor(kCount, 4, 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) seen[i].fetch_add(1);
          });
        }
      });
      {
        ThreadTeam inner(2);
        ParallelFor(kCount, 3, 1, [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
        });
      }
      for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i].load(), 3) << i;
    }
  }
  EXPECT_EQ(ThreadTeam::Current(), nullptr);
}

// Started parts run on the helpers alone, more parts than helpers too, while the owner goes
// on (its own parallel steps then run in turn), their allocations named as the owner's; a
// phase finds the team at hand, or makes one.
TEST(ThreadTeam, StartedPartsRunOnTheHelpersWhileTheOwnerWorks) {
  {
    const TeamAtHand alone(3);
    EXPECT_EQ(alone->Helpers(), 2);
    EXPECT_EQ(&*alone, ThreadTeam::Current());
  }
  EXPECT_EQ(ThreadTeam::Current(), nullptr);
  ThreadTeam team(4);
  const std::thread::id owner = std::this_thread::get_id();
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> ran(5);
    std::atomic<int> onOwner{0};
    std::atomic<int> namedAsOwner{0};  // their allocations are named as the owner's
    const velm::OutOfMemoryPlace place("Phase()");
    auto part = [&](std::size_t i) {
      onOwner += std::this_thread::get_id() == owner;
      namedAsOwner += std::string_view(velm::OutOfMemoryPlace::Innermost()) == "Phase()";
      ran[i].fetch_add(1);
    };
    team.Start(ran.size(), part);
    std::vector<int> mine(1000, 0);
    ParallelFor(mine.size(), 4, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++mine[i];
    });
    EXPECT_EQ(std::count(mine.begin(), mine.end(), 1), 1000);
    const TeamAtHand same(9);
    EXPECT_EQ(&*same, &team);
    team.Wait();
    for (const auto& r : ran) ASSERT_EQ(r.load(), 1);
    EXPECT_EQ(onOwner.load(), 0);
    EXPECT_EQ(namedAsOwner.load(), 5);
  }
}

}  // namespace
}  // namespace velmora
