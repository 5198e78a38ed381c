/*
 * Checks a red-black tree that uses one sentinel node in place of null children and of the root's
 * parent. Most tests insert keys and then call ExpectSound, which looks at the sentinel and lets
 * CheckSubtree recurse through the tree for order, colours, parent links and black heights. Others
 * look at who owns an item, the log file, and the rotations called directly. Keys count their
 * copies and destructions in static members, so tests compare against a count taken just before
 * the step they measure.
 */
#include "velm/rb_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

// Carries what the tree needs of an item: equality, order and LogTo for the log line. Types
// derived from it share the two counters.
struct Key {
  static inline int copies = 0;
  static inline int destroyed = 0;

  explicit Key(int v) : value(v) {}
  Key(const Key& other) : value(other.value) { ++copies; }
  ~Key() { ++destroyed; }
  bool operator==(const Key& other) const { return value == other.value; }
  bool operator<(const Key& other) const { return value < other.value; }
  void LogTo(std::ostream& os) const { os << value; }

  int value;
};

using Tree = RBTree<Key>;
using Node = Tree::Node;

void Insert(Tree& tree, int value) {
  Key key(value);
  // COPY is needed because `key` ends with this function; a shared item would leave the tree with
  // a dangling pointer.
  tree.RB_Insert(key, COPY);
}

// Checks order, colours and parent links below `n`; returns the subtree's black height.
int CheckSubtree(const Tree& tree, const Node* n, const Node* parent, long low, long high,
                 int& count) {
  // The sentinel counts as one black level, so a lone black root has black height 1 + 1 = 2.
  if (n == tree.nil()) return 1;
  ++count;
  EXPECT_EQ(n->parent, parent) << "at " << n->item->value;
  // Both bounds are exclusive, so an equal key stored twice fails as well as one on the wrong
  // side. Each step down narrows one bound to the parent's value.
  EXPECT_GT(n->item->value, low);
  EXPECT_LT(n->item->value, high);
  if (n->color == RED) {
    // A missing child is the sentinel, which is black, so leaves need no special case.
    EXPECT_NE(n->left->color, RED) << "red child under red " << n->item->value;
    EXPECT_NE(n->right->color, RED) << "red child under red " << n->item->value;
  }
  const int left = CheckSubtree(tree, n->left, n, low, n->item->value, count);
  const int right = CheckSubtree(tree, n->right, n, n->item->value, high, count);
  EXPECT_EQ(left, right) << "black heights differ under " << n->item->value;
  return left + (n->color == BLACK ? 1 : 0);
}

// A sound red-black tree of `expected` items; the sentinel untouched.
void ExpectSound(const Tree& tree, int expected) {
  // The sentinel is checked first because the recursion relies on it as its end mark. In an empty
  // tree it is also the root, and the count is 0.
  const Node* nil = tree.nil();
  EXPECT_EQ(nil->color, BLACK);
  EXPECT_EQ(nil->item, nullptr);
  EXPECT_EQ(nil->left, nullptr);
  EXPECT_EQ(nil->right, nullptr);
  EXPECT_EQ(nil->parent, nullptr);
  EXPECT_EQ(tree.root()->color, BLACK);
  int count = 0;
  // The starting bounds lie beyond any int key, so they restrict nothing at the root.
  CheckSubtree(tree, tree.root(), nil, -(1L << 40), 1L << 40, count);
  EXPECT_EQ(count, expected);
}

TEST(RBTreeTest, FirstItemBecomesTheBlackRoot) {
  Tree tree(0, "RBTree.log");
  EXPECT_EQ(tree.root(), tree.nil());
  Insert(tree, 4);
  ASSERT_NE(tree.root(), tree.nil());
  EXPECT_EQ(tree.root()->item->value, 4);
  ExpectSound(tree, 1);
}

TEST(RBTreeTest, EveryOrderOfThreeKeysGivesBlackTwoOverRedOneAndThree) {
  // The first two orders put the keys in a straight line and need one rotation, the next two form
  // a bend and need two, and the last two start with the middle key and need none.
  const std::vector<std::vector<int>> orders = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2},
                                                {3, 1, 2}, {2, 1, 3}, {2, 3, 1}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    Tree tree(0, "RBTree.log");
    for (int v : order) Insert(tree, v);
    const Node* root = tree.root();
    EXPECT_EQ(root->item->value, 2);
    EXPECT_EQ(root->color, BLACK);
    EXPECT_EQ(root->left->item->value, 1);
    EXPECT_EQ(root->left->color, RED);
    EXPECT_EQ(root->right->item->value, 3);
    EXPECT_EQ(root->right->color, RED);
    ExpectSound(tree, 3);
  }
}

TEST(RBTreeTest, ManyInsertionsKeepTheInvariantsAndFindEveryItem) {
  // A fixed seed repeats the same sequence on each run, so a failure can be reproduced. With 3000
  // draws from 1000 values, many keys come up again, and the set holds the number of distinct ones
  // the tree should have.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> values(0, 999);
  Tree tree(0, "RBTree.log");
  std::set<int> inserted;
  for (int i = 1; i <= 3000; ++i) {
    const int v = values(random);
    Insert(tree, v);
    inserted.insert(v);
    if (i % 250 == 0) {
      SCOPED_TRACE(i);
      ExpectSound(tree, static_cast<int>(inserted.size()));
    }
  }
  // Runs a little past both ends of the drawn range, so keys below and above every stored one are
  // looked up too.
  for (int v = -5; v < 1005; ++v) {
    const Node* found = tree.Search(Key(v));
    if (inserted.count(v) != 0) {
      ASSERT_NE(found, nullptr) << v;
      EXPECT_EQ(found->item->value, v);
    } else {
      EXPECT_EQ(found, nullptr) << v;
    }
  }
  // Ascending runs are the classic worst case for an unbalanced tree.
  Tree ascending(0, "RBTree.log");
  for (int v = 0; v < 1000; ++v) Insert(ascending, v);
  ExpectSound(ascending, 1000);
}

TEST(RBTreeTest, SearchOfAnAbsentKeyIsNull) {
  Tree tree(0, "RBTree.log");
  EXPECT_EQ(tree.Search(Key(1)), nullptr);
  for (int v : {10, 20, 30}) Insert(tree, v);
  // One key below all, one in each gap and one above all, so the search ends at different missing
  // children.
  for (int v : {5, 15, 25, 35}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(tree.Search(Key(v)), nullptr);
  }
}

TEST(RBTreeTest, EqualItemReturnsTheStoredNodeAndIsNotCopied) {
  Tree tree(0, "RBTree.log");
  Key five(5);
  Node* stored = tree.RB_Insert(five, COPY);
  // Later insertions may move the stored node within the tree, but the pointer to it must stay
  // good.
  for (int v : {1, 9, 3}) Insert(tree, v);
  // Taken after the other insertions, so only a copy made for the second 5 could change it.
  const int copies = Key::copies;
  Key again(5);
  EXPECT_EQ(tree.RB_Insert(again, COPY), stored);
  EXPECT_EQ(Key::copies, copies);
  EXPECT_NE(stored->item, &again);
  EXPECT_EQ(tree.Search(Key(5)), stored);
  ExpectSound(tree, 4);
}

TEST(RBTreeTest, CopyStoresAnItemOfItsOwnShareStoresTheCallers) {
  Tree tree(0, "RBTree.log");
  Key mine(1);
  Node* copied = tree.RB_Insert(mine, COPY);
  EXPECT_NE(copied->item, &mine);
  // Changing the caller's key must not reach the tree's copy, which still reads 1.
  mine.value = 50;
  EXPECT_EQ(copied->item->value, 1);

  auto* given = new Key(2);
  EXPECT_EQ(tree.RB_Insert(*given, SHARE)->item, given);
}

// A type of its own, so that its node pool starts empty.
struct Counted : Key {
  using Key::Key;
};

TEST(RBTreeTest, DestructionDestroysEachItemOnceAndReturnsEveryNode) {
  using Pool = RBTNode<Counted>::NodePool;
  ASSERT_EQ(Pool::Blocks(), 0u);
  // The second round is the proof that nodes come back: 1023 items and the sentinel fill the block
  // of 1024, so a single node kept from the first round would force a second block.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int destroyed = 0;
    {
      RBTree<Counted> tree(0, "RBTree.log");
      for (int v = 0; v < 1023; ++v) {  // with the sentinel, one whole block
        Counted key(v);
        tree.RB_Insert(key, COPY);
      }
      // Read after the loop's own keys are gone, so the difference counts only what the tree's
      // destructor destroys.
      destroyed = Key::destroyed;
    }
    EXPECT_EQ(Key::destroyed - destroyed, 1023);
    EXPECT_EQ(Pool::Blocks(), 1u);
  }
}

// Gives each test a fresh temporary directory and removes it with its contents afterwards, so a
// log left by an earlier run can't affect the result.
class RBTreeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "rb_tree_test_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's writable
    // buffer; the name is final only after the call.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(RBTreeLogTest, LogNamesEveryInsertionAsInsertedOrFound) {
  const std::string log = (dir_ / "tree.log").string();
  {
    Tree tree(1, log);
    Insert(tree, 5);
    Insert(tree, 5);
  }
  // The tree has ended by now, so the log is complete when it is read.
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "\nINSERT:\tThe element  5 was INSERTED in the tree."
            "\nINSERT:\tThe element  5 was FOUND in the tree.");
}

TEST_F(RBTreeLogTest, NoLogFileWhenLoggingIsOff) {
  const std::string log = (dir_ / "tree.log").string();
  {
    Tree tree(0, log);
    Insert(tree, 5);
  }
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(RBTreeTest, RotationsUndoEachOther) {
  Tree tree(0, "RBTree.log");
  for (int v : {1, 2, 3}) Insert(tree, v);
  Node* two = tree.root();
  Node* one = two->left;
  Node* three = two->right;
  // Rotating left at 2 lifts 3 to the root with 2 as its left child, and 1 stays below 2. Node 3
  // had no left child, so the sentinel moves over to be the right child of 2.
  tree.LeftRotate(two);
  EXPECT_EQ(tree.root(), three);
  EXPECT_EQ(three->parent, tree.nil());
  EXPECT_EQ(three->left, two);
  EXPECT_EQ(two->parent, three);
  EXPECT_EQ(two->left, one);
  EXPECT_EQ(two->right, tree.nil());
  tree.RightRotate(three);
  EXPECT_EQ(tree.root(), two);
  EXPECT_EQ(two->parent, tree.nil());
  EXPECT_EQ(two->right, three);
  EXPECT_EQ(three->parent, two);
  EXPECT_EQ(three->left, tree.nil());
  // Soundness is checked only here: a rotation moves links and leaves colours alone, so in between
  // the root was the red 3.
  ExpectSound(tree, 3);
}

TEST(RBTreeTest, RotatingTheSentinelWarnsAndChangesNothing) {
  struct Case {
    // A pointer to member lets one loop body test both directions.
    void (Tree::*rotate)(Node*);
    const char* text;
  };
  const Case cases[] = {
      {&Tree::LeftRotate, "RBTree::LeftRotate() : Input is a NULL pointer!\n"},
      {&Tree::RightRotate, "RBTree::RightRotate() : Input is a NULL pointer!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tree tree(0, "RBTree.log");
    for (int v : {1, 2, 3}) Insert(tree, v);
    Node* root = tree.root();
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    (tree.*c.rotate)(tree.nil());
    // The old buffer goes back before the checks, so their output is not captured and std::cerr
    // never keeps a buffer that has been destroyed.
    std::cerr.rdbuf(old);
    EXPECT_EQ(err.str(), c.text);
    EXPECT_EQ(tree.root(), root);
    ExpectSound(tree, 3);
  }
}

TEST(RBTreeDeathTest, RotatingWithoutTheNeededChildEnds) {
  struct Case {
    void (Tree::*rotate)(Node*);
    const char* text;
  };
  const Case cases[] = {
      {&Tree::LeftRotate, "RBTree::LeftRotate() : x->right = NULL !\n"},
      {&Tree::RightRotate, "RBTree::RightRotate() : x->left = NULL !\n"},
  };
  Tree tree(0, "RBTree.log");
  // A single item has the sentinel on both sides, so it lacks the child that either rotation would
  // lift. The exit happens in a child process, so the same tree serves both cases.
  Insert(tree, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EXIT((tree.*c.rotate)(tree.root()), ExitedWithCode(1), Eq(std::string(c.text)));
  }
}

}  // namespace
}  // namespace velm
