/*
 * Checks a doubly linked list whose nodes own their items, mostly with items that are only lent to
 * it. The tests build a chain, act on it and compare links, ends and size, often through Items,
 * which walks the whole chain. Lending shapes the cleanup: a list over borrowed items must be
 * empty before its destructor runs, since that deletes the nodes left in it together with their
 * items. Calls that end the process run in a child process.
 */
#include "velm/list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

// Lists here borrow their items from a local array, as offset lists borrow position cells,
// and are emptied with Clear(1).
using IntList = List<int>;
using IntNode = ListNode<int>;

// A node on the stack over a borrowed cell: it lets the item go before the node's own
// destructor runs, on every path out of the test (a node owns and deletes its item).
struct BorrowingNode : IntNode {
  using IntNode::IntNode;
  ~BorrowingNode() { item = nullptr; }
};

// The items in list order; checks the back links, `last` and `size` on the way.
std::vector<int> Items(const IntList& list) {
  // The walk stops only at a null `next`, so a chain that links back into itself must be opened
  // before it is passed here.
  std::vector<int> items;
  const IntNode* prev = nullptr;
  for (const IntNode* n = list.first; n != nullptr; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    items.push_back(*n->item);
    prev = n;
  }
  EXPECT_EQ(list.last, prev);
  EXPECT_EQ(list.size, static_cast<int>(items.size()));
  return items;
}

// Sends std::cout into a string for as long as the object lives. `text_` has to stay declared
// before `old_`, because the initializer of `old_` already uses its buffer; the destructor puts
// the old buffer back before `text_` goes away.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

class ListTest : public ::testing::Test {
 protected:
  // A list over cells 0..n-1 of `cells`, built with InsertLast.
  void Fill(IntList& list, int n) {
    for (int i = 0; i < n; ++i) list.InsertLast(new IntNode(&cells[i]));
  }

  // Cell i holds 10 + i, so a value in an expected list tells which cell it came from: 17 is cell
  // 7.
  std::array<int, 8> cells{10, 11, 12, 13, 14, 15, 16, 17};
};

TEST_F(ListTest, InsertLastIntoEmptyListResetsTheNodeLinks) {
  IntList list;
  BorrowingNode stray(&cells[1]);
  BorrowingNode node(&cells[0]);
  // Both links start out non-null, so the null checks below can pass only if InsertLast resets
  // them.
  node.next = node.prev = &stray;
  list.InsertLast(&node);
  EXPECT_EQ(list.first, &node);
  EXPECT_EQ(list.last, &node);
  EXPECT_EQ(node.next, nullptr);
  EXPECT_EQ(node.prev, nullptr);
  EXPECT_EQ(list.size, 1);
  // The node lives on the stack, so it must leave the list before the list's destructor would
  // delete it.
  list.Delete(&node);
}

TEST_F(ListTest, InsertionsAtBothEndsAndBeforeANode) {
  IntList list;
  list.InsertFirst(new IntNode(&cells[1]));  // on an empty list: as InsertLast
  EXPECT_EQ(Items(list), (std::vector<int>{11}));
  list.InsertLast(new IntNode(&cells[3]));
  list.InsertFirst(new IntNode(&cells[0]));
  list.InsertBefore(new IntNode(&cells[2]), list.last);
  EXPECT_EQ(Items(list), (std::vector<int>{10, 11, 12, 13}));
  // Inserting before the first node has to move `first` as well; Items starts from there and would
  // miss the 17 otherwise.
  list.InsertBefore(new IntNode(&cells[7]), list.first);
  EXPECT_EQ(Items(list), (std::vector<int>{17, 10, 11, 12, 13}));
  list.Clear(1);
}

TEST_F(ListTest, DeleteUnlinksAndKeepsTheNodeAndItsItem) {
  struct Case {
    const char* name;
    int index;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"first", 0, {11, 12}},
      {"middle", 1, {10, 12}},
      {"last", 2, {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntList list;
    Fill(list, 3);
    IntNode* node = list.first;
    for (int i = 0; i < c.index; ++i) node = node->next;
    CoutCapture out;
    list.Delete(node);
    // Silence matters here: Delete reports a bad list on stdout, and these lists are sound.
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(Items(list), c.left);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(node->item, &cells[c.index]);
    // Deleting the node would delete its item too, and that is an element of `cells`, not a heap
    // object.
    node->item = nullptr;
    delete node;
    list.Clear(1);
  }
}

TEST_F(ListTest, DeleteOfOnlyNodeEmptiesHeaderAndNullIsIgnored) {
  IntList list;
  Fill(list, 1);
  IntNode* only = list.first;
  CoutCapture out;
  // A null node must leave header and size alone and print nothing.
  list.Delete(nullptr);
  EXPECT_EQ(list.first, only);
  EXPECT_EQ(list.size, 1);
  list.Delete(only);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.size, 0);
  EXPECT_EQ(out.Text(), "");
  only->item = nullptr;
  delete only;
}

TEST_F(ListTest, DeleteWarnsOnStdoutAndGoesOn) {
  {
    SCOPED_TRACE("from a list whose size is 0");
    IntList list;
    // This node was never inserted, so the size is 0 when Delete is called; only the warning is
    // expected, with the header still empty.
    BorrowingNode node(&cells[0]);
    CoutCapture out;
    list.Delete(&node);
    EXPECT_EQ(out.Text(), "\nList::Delete(): About to delete from empty list!!\n");
    EXPECT_EQ(list.first, nullptr);
  }
  {
    SCOPED_TRACE("size reaches 0 with nodes still linked");
    IntList list;
    Fill(list, 2);
    IntNode* a = list.first;
    IntNode* b = list.last;
    // Understates the size on purpose: two nodes are linked, so deleting `a` brings the count to 0
    // while `b` remains. Delete then warns and empties the header, which leaves `b` out of the
    // list's reach; the test deletes both nodes itself.
    list.size = 1;
    CoutCapture out;
    list.Delete(a);
    EXPECT_EQ(out.Text(), "\nList::Delete(): Crapped list!!\n");
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(b->prev, nullptr);
    a->item = b->item = nullptr;
    delete a;
    delete b;
  }
}

TEST_F(ListTest, IsEmptyOnSoundLists) {
  IntList list;
  EXPECT_EQ(list.IsEmpty(), 1);
  Fill(list, 2);
  EXPECT_EQ(list.IsEmpty(), 0);
  list.Clear(1);
  EXPECT_EQ(list.IsEmpty(), 1);
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, InsertLastOfTheFirstNodeEndsTheProcess) {
  // With one node the first is also the last; with two it is not. Both must be refused.
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    IntList list;
    Fill(list, n);
    // The message goes to stdout but EXPECT_EXIT matches stderr, so the child points descriptor 1
    // at descriptor 2 first. The parent's list is untouched by what the child does and can be
    // cleared as usual.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          list.InsertLast(list.first);
        },
        ExitedWithCode(1), Eq(std::string("InsertLast() - : HAHAHAHAHAHAHAHAHA!\n")));
    list.Clear(1);
  }
}

TEST_F(ListDeathTest, IsEmptyOnInconsistentHeaderEndsWithStatus2) {
  BorrowingNode node(&cells[0]);
  struct Case {
    const char* name;
    IntNode* first;
    int size;
  };
  const Case cases[] = {{"size 0 with a first node", &node, 0}, {"size 1 without", nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntList list;
    // Writes the header directly, since the insert methods would keep `first` and `size` in step.
    list.first = list.last = c.first;
    list.size = c.size;
    EXPECT_EXIT(list.IsEmpty(), ExitedWithCode(2),
                Eq(std::string("List::IsEmpty(): MY ERROR! Inconsistency, size/*first.\n")));
    // Drops the header without deleting anything: `node` is on the stack, and a size that
    // disagrees with `first` must not reach the destructor.
    list.Forget();
  }
}

TEST_F(ListTest, SharingCopyHasNewNodesOverTheSameItemsInOrder) {
  IntList source;
  Fill(source, 4);
  IntList copy(source, 1);
  ASSERT_EQ(copy.size, 4);
  // Walks both chains in step: the nodes must differ while the item pointers are the same.
  for (IntNode *s = source.first, *c = copy.first; s != nullptr; s = s->next, c = c->next) {
    EXPECT_NE(c, s);
    EXPECT_EQ(c->item, s->item);
  }
  EXPECT_EQ(Items(copy), (std::vector<int>{10, 11, 12, 13}));
  copy.Clear(1);
  source.Clear(1);
}

TEST_F(ListTest, ValueCopyOwnsItsItems) {
  List<std::string> source;
  source.InsertLast(std::string("a"));
  source.InsertLast(std::string("b"));
  // Mode 0 gives the copy strings of its own, so both destructors may delete their items and no
  // Clear(1) is needed.
  List<std::string> copy(source, 0);
  ASSERT_EQ(copy.size, 2);
  EXPECT_NE(copy.first->item, source.first->item);
  *copy.first->item = "changed";
  EXPECT_EQ(*source.first->item, "a");
  EXPECT_EQ(*copy.last->item, "b");
}

TEST_F(ListTest, CopyIntoAppendsAndStopsAtALinkBackToFirst) {
  IntList ring;
  Fill(ring, 3);
  // Closes the chain into a ring. The copy must take 10, 11 and 12 once and stop on meeting the
  // first node again, after the 17 already in the destination.
  ring.last->next = ring.first;
  IntList destination;
  destination.InsertLast(new IntNode(&cells[7]));
  ring.CopyInto(destination, 1);
  EXPECT_EQ(Items(destination), (std::vector<int>{17, 10, 11, 12}));
  // Opens the ring again so that Clear gets a chain with an end.
  ring.last->next = nullptr;
  ring.Clear(1);
  destination.Clear(1);
}

// Counts destructions over all objects of the type, so the test compares against a count taken
// beforehand.
struct Tracked {
  static inline int destroyed = 0;
  ~Tracked() { ++destroyed; }
};

TEST_F(ListTest, ClearInMode1KeepsTheItemsOtherwiseDestroysEachOnce) {
  std::array<Tracked, 3> borrowed;
  const int before = Tracked::destroyed;
  {
    List<Tracked> list;
    for (Tracked& t : borrowed) list.InsertLast(new ListNode<Tracked>(&t));
    list.Clear(1);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(Tracked::destroyed, before);

    for (int i = 0; i < 3; ++i) list.InsertLast(new ListNode<Tracked>(new Tracked));
    list.Clear(0);
    EXPECT_EQ(Tracked::destroyed, before + 3);

    // Left in the list on purpose: its destructor must destroy these two, taking the count from 3
    // to 5. The borrowed array outlives the last check and adds nothing to it.
    for (int i = 0; i < 2; ++i) list.InsertLast(new ListNode<Tracked>(new Tracked));
  }
  EXPECT_EQ(Tracked::destroyed, before + 5);  // the destructor's share
}

TEST_F(ListTest, AssignmentSharesTheChainUntilTheOldOwnerForgetsIt) {
  IntList a;
  Fill(a, 3);
  IntList b;
  b = a;
  EXPECT_EQ(b.first, a.first);
  EXPECT_EQ(b.last, a.last);
  EXPECT_EQ(b.size, 3);
  // Both headers name the same nodes after the assignment. One of them has to forget the chain, or
  // the nodes would be deleted twice.
  a.Forget();
  EXPECT_EQ(a.IsEmpty(), 1);
  EXPECT_EQ(Items(b), (std::vector<int>{10, 11, 12}));
  b.Clear(1);
}

}  // namespace
}  // namespace velm
