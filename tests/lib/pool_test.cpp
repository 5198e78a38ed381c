/*
 * Checks how a pool hands out fixed-size slots from blocks and takes them back. Slots are acquired
 * until a block is full, then released and acquired again, while addresses and the block count
 * show which slot came from where. The same is then done through ListNode, whose new and delete
 * draw on such a pool.
 */
#include "velm/pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "velm/list.h"

namespace velm {
namespace {

// Each test uses a type of its own, so its pool starts with no block.
struct Probe {
  static constexpr const char* kPoolName = "pool_test: Probe";
  long payload[3];
};
using ProbePool = Pool<Probe, 4>;

TEST(PoolTest, FreshBlockGoesOutInAddressOrderAndLastReleasedComesBackFirst) {
  ASSERT_EQ(ProbePool::Blocks(), 0u);
  std::vector<char*> first;
  for (int i = 0; i < 4; ++i) first.push_back(static_cast<char*>(ProbePool::Acquire()));
  EXPECT_EQ(ProbePool::Blocks(), 1u);
  for (int i = 1; i < 4; ++i) EXPECT_GT(first[i], first[i - 1]);

  char* fifth = static_cast<char*>(ProbePool::Acquire());
  EXPECT_EQ(ProbePool::Blocks(), 2u);
  // The fifth slot does not fit into a block of four, so it must lie outside the first block's
  // range.
  EXPECT_TRUE(fifth < first[0] || fifth > first[3]);

  // Released slots come back in reverse: 1 then 3 go in, 3 then 1 come out.
  ProbePool::Release(first[1]);
  ProbePool::Release(first[3]);
  EXPECT_EQ(ProbePool::Acquire(), first[3]);
  EXPECT_EQ(ProbePool::Acquire(), first[1]);
  // With the released ones taken again, the second block goes on where it left off.
  char* sixth = static_cast<char*>(ProbePool::Acquire());
  EXPECT_GT(sixth, fifth);
  EXPECT_EQ(ProbePool::Blocks(), 2u);
  // Both blocks are seen, the later first, each holding its slots.
  std::vector<const char*> blocks;
  ProbePool::ForEachBlock([&](const void* block, std::size_t bytes) {
    blocks.push_back(static_cast<const char*>(block));
    EXPECT_GE(bytes, 4 * sizeof(Probe));
  });
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_LE(blocks[0], fifth);
  EXPECT_LE(blocks[1], first[0]);
  EXPECT_GT(blocks[1] + 4 * sizeof(Probe), first[3]);

  // The two slots taken again are the same addresses as before, so `first` still names four slots
  // in use and each is released once.
  for (char* p : first) ProbePool::Release(p);
  ProbePool::Release(fifth);
  ProbePool::Release(sixth);
}

struct Cell {
  int value = 0;
};
using CellNode = ListNode<Cell>;

TEST(PoolTest, ListNodeBlockHolds1024Nodes) {
  ASSERT_EQ(CellNode::NodePool::Blocks(), 0u);
  std::vector<CellNode*> nodes;
  for (int i = 0; i < 1024; ++i) nodes.push_back(new CellNode(Cell{i}));
  EXPECT_EQ(CellNode::NodePool::Blocks(), 1u);
  // Node 1025 is the first that needs a second block.
  nodes.push_back(new CellNode(Cell{1024}));
  EXPECT_EQ(CellNode::NodePool::Blocks(), 2u);

  CellNode* released = nodes[500];
  delete released;
  CellNode* again = new CellNode(Cell{7});
  EXPECT_EQ(again, released);
  EXPECT_EQ(again->item->value, 7);
  EXPECT_EQ(again->next, nullptr);
  nodes[500] = again;
  for (CellNode* n : nodes) delete n;
  // Deleted nodes go back to the pool, but the blocks stay.
  EXPECT_EQ(CellNode::NodePool::Blocks(), 2u);
}

#ifdef VELM_HAS_ASAN
struct Stale {
  int value = 0;
};

// The node is deleted before the child process starts; the write to it there must hit memory the
// pool has poisoned.
TEST(PoolDeathTest, ReleasedNodeInUseIsReported) {
  auto* node = new ListNode<Stale>(Stale{1});
  delete node;
  EXPECT_DEATH(
      {
        ListNode<Stale>* volatile stale = node;
        stale->next = nullptr;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace velm
