#pragma once
// List<ItemType>: the doubly linked list of the whole program, with nodes from a pool per item
// type. Callers read `first`, `last`, `size` and the node links directly; there is no iterator.
//
// Ownership: a node owns its item and destroys it with itself, unless `item` was set to null
// first. Lists of borrowed items (offset lists, which point into the position table) are
// always emptied with Clear(1).

#include <cstddef>
#include <iostream>

#include "velm/die.h"
#include "velm/pool.h"

namespace velm {

enum ListType { REGULAR };

template <typename ItemType>
struct ListNode {
  static constexpr const char* kPoolName = "lib/include/list: ListNode::operator new";
  using NodePool = Pool<ListNode, 1024>;

  ItemType* item = nullptr;
  ListNode* next = nullptr;
  ListNode* prev = nullptr;

  /// Takes ownership of `p`.
  explicit ListNode(ItemType* p) noexcept : item(p) {}
  /// Holds a heap copy of `value`.
  explicit ListNode(const ItemType& value) : item(new ItemType(value)) {}
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  ~ListNode() { delete item; }

  static void* operator new(std::size_t) { return NodePool::Acquire(); }
  static void operator delete(void* p) noexcept { NodePool::Release(p); }
};

inline constexpr std::string_view kInsertLastOfFirst = "InsertLast() - : HAHAHAHAHAHAHAHAHA!\n";
inline constexpr std::string_view kDeleteFromEmpty =
    "\nList::Delete(): About to delete from empty list!!\n";
inline constexpr std::string_view kCrappedList = "\nList::Delete(): Crapped list!!\n";
inline constexpr std::string_view kInconsistentList =
    "List::IsEmpty(): MY ERROR! Inconsistency, size/*first.\n";

template <typename ItemType, ListType kKind = REGULAR>
class List {
 public:
  using Node = ListNode<ItemType>;

  Node* first = nullptr;
  Node* last = nullptr;
  int size = 0;

  List() = default;

  /// A new chain over the source's items (share != 0) or over copies of them (share == 0).
  List(const List& source, int share) { source.CopyInto(*this, share); }

  List(const List&) = delete;

  /// Header copy: both headers then describe one chain; the former owner must be reset with
  /// Forget() before it is used again.
  List& operator=(const List& other) {
    first = other.first;
    last = other.last;
    size = other.size;
    return *this;
  }

  ~List() { Clear(0); }

  /// Drops the header without touching the chain it described.
  void Forget() {
    first = last = nullptr;
    size = 0;
  }

  /// Appends a node per source node; stops at a null link or at a link back to `first`.
  void CopyInto(List& destination, int share) const {
    for (Node* n = first; n != nullptr;) {
      Node* copy = share != 0 ? new Node(n->item) : new Node(*n->item);
      destination.InsertLast(copy);
      n = n->next;
      if (n == first) break;
    }
  }

  /// Destroys every node; with mode 1 the items survive.
  void Clear(int mode) {
    while (first != nullptr) {
      Node* n = first;
      Delete(n);
      if (mode == 1) n->item = nullptr;
      delete n;
    }
    first = last = nullptr;
    size = 0;
  }

  void InsertLast(Node* node) {
    if (last == nullptr) {
      first = last = node;
      node->next = node->prev = nullptr;
    } else {
      if (node == first) Die(Out::kStdout, 1, kInsertLastOfFirst);
      node->prev = last;
      node->next = last->next;
      if (node->next != nullptr) node->next->prev = node;
      last->next = node;
      last = node;
    }
    ++size;
  }

  void InsertLast(const ItemType& value) { InsertLast(new Node(value)); }

  void InsertFirst(Node* node) {
    if (first == nullptr) {
      InsertLast(node);
    } else {
      InsertBefore(node, first);
    }
  }

  void InsertBefore(Node* node, Node* where) {
    node->next = where;
    node->prev = where->prev;
    if (node->prev != nullptr) node->prev->next = node;
    where->prev = node;
    if (where == first) first = node;
    ++size;
  }

  /// Unlinks `node`; neither destroys it nor touches its item. Null is ignored.
  void Delete(Node* node) {
    if (node == nullptr) return;
    if (size == 0) Warn(kDeleteFromEmpty);
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node == first) first = node->next;
    if (node == last) last = node->prev;
    --size;
    if (size == 0 && (first != nullptr || last != nullptr)) Warn(kCrappedList);
    if (size == 0) first = last = nullptr;
    node->next = node->prev = nullptr;
  }

  /// 1 when empty. An inconsistent header ends the process with status 2.
  int IsEmpty() const {
    if ((size == 0 && first != nullptr) || (size != 0 && first == nullptr)) {
      Die(Out::kStderr, 2, kInconsistentList);
    }
    return size == 0 ? 1 : 0;
  }

 private:
  static void Warn(std::string_view text) { std::cout << text << std::flush; }
};

}  // namespace velm
