/*
 * Keeps unique items in sorted order, with a search path logarithmic in their number. RB_Insert
 * walks down from the root, returns the equal node if it meets one, and otherwise hangs a red leaf
 * there and lets FixUp restore the colour rules by recolouring and rotating. One black sentinel
 * per tree stands for a missing child and for the root's parent.
 */
#pragma once
// RBTree<ItemType>: a red-black tree with a sentinel, insert-or-find and search, no removal.
// ItemType needs operator== and operator< (asked as stored == given, given < stored), copy
// construction for COPY insertion, and LogTo(std::ostream&) when the insertion log is on.
// The tree owns its items and destroys them with itself.

#include <fstream>
#include <iostream>
#include <string>

#include "velm/die.h"
#include "velm/open_for_writing.h"
#include "velm/pool.h"

namespace velm {

enum InsertType { COPY = 0, SHARE = 1 };
enum RBColor { RED = 0, BLACK = 1 };

template <typename ItemType>
struct RBTNode {
  static constexpr const char* kPoolName = "lib/include/RB_tree: RBTNode::operator new";
  using NodePool = Pool<RBTNode, 1024>;

  ItemType* item = nullptr;
  RBTNode* left = nullptr;
  RBTNode* right = nullptr;
  RBTNode* parent = nullptr;
  int color = BLACK;

  static void* operator new(std::size_t) { return NodePool::Acquire(); }
  static void operator delete(void* p) noexcept { NodePool::Release(p); }
};

template <typename ItemType>
class RBTree {
 public:
  using Node = RBTNode<ItemType>;

  RBTree(int logging, const std::string& logName) : logging_(logging) {
    nil_ = new Node;
    root_ = nil_;
    if (logging_ != 0) {
      log_ = new std::ofstream;
      OpenForWriting(*log_, logName);
    }
  }
  RBTree(const RBTree&) = delete;
  RBTree& operator=(const RBTree&) = delete;

  ~RBTree() {
    // The sentinel's own child links are null, not nil_, so Destroy must not start on it.
    if (root_ != nil_) Destroy(root_);
    if (log_ != nullptr) {
      log_->close();
      delete log_;
    }
    delete nil_;
  }

  /// The node of an equal item, or the new node made for `item`.
  Node* RB_Insert(ItemType& item, InsertType type) {
    Node* y = nil_;
    Node* x = root_;
    while (x != nil_) {
      if (*x->item == item) {
        Log(item, " was FOUND in the tree.");
        return x;
      }
      y = x;
      x = item < *x->item ? x->left : x->right;
    }
    Log(item, " was INSERTED in the tree.");
    Node* z = new Node;
    // With SHARE the tree takes over the caller's object and deletes it later, so it must come
    // from new. If an equal item was found above, the caller still owns its object.
    z->item = type == COPY ? new ItemType(item) : &item;
    z->left = z->right = nil_;
    z->parent = y;
    z->color = RED;
    if (y == nil_) {
      root_ = z;
    } else if (item < *y->item) {
      y->left = z;
    } else {
      y->right = z;
    }
    FixUp(z);
    return z;
  }

  /// The node holding an item equal to `key`, or null.
  Node* Search(const ItemType& key) const {
    Node* x = root_;
    while (x != nil_) {
      if (*x->item == key) return x;
      x = key < *x->item ? x->left : x->right;
    }
    return nullptr;
  }

  void LeftRotate(Node* x) {
    if (x == nil_) {
      std::cerr << "RBTree::LeftRotate() : Input is a NULL pointer!\n";
      return;
    }
    Node* y = x->right;
    if (y == nil_) Die(Out::kStderr, 1, "RBTree::LeftRotate() : x->right = NULL !\n");
    x->right = y->left;
    // The sentinel is shared by the whole tree, so its parent link is left alone.
    if (y->left != nil_) y->left->parent = x;
    // Link reads x's old parent, so it must run before x is hung under y.
    Link(x, y);
    y->left = x;
    x->parent = y;
  }

  void RightRotate(Node* x) {
    if (x == nil_) {
      std::cerr << "RBTree::RightRotate() : Input is a NULL pointer!\n";
      return;
    }
    Node* y = x->left;
    if (y == nil_) Die(Out::kStderr, 1, "RBTree::RightRotate() : x->left = NULL !\n");
    x->left = y->right;
    if (y->right != nil_) y->right->parent = x;
    Link(x, y);
    y->right = x;
    x->parent = y;
  }

  Node* root() const { return root_; }
  // Code that walks the tree must compare child links with this, not with null.
  Node* nil() const { return nil_; }

 private:
  // y takes x's place under x's parent.
  void Link(Node* x, Node* y) {
    y->parent = x->parent;
    if (x->parent == nil_) {
      root_ = y;
    } else if (x == x->parent->left) {
      x->parent->left = y;
    } else {
      x->parent->right = y;
    }
  }

  // The one rule an insertion can break is that a red node has no red parent. The root is black on
  // entry, so a red parent has a real parent g.
  void FixUp(Node* x) {
    while (x != root_ && x->parent->color == RED) {
      Node* p = x->parent;
      Node* g = p->parent;
      if (p == g->left) {
        Node* u = g->right;
        if (u != nil_ && u->color == RED) {
          // Recolouring keeps the number of black nodes on each path, but g is now red and may
          // clash with its own parent, so the loop goes on from g.
          p->color = u->color = BLACK;
          g->color = RED;
          x = g;
        } else {
          if (x == p->right) {
            x = p;
            LeftRotate(x);
          }
          x->parent->color = BLACK;
          x->parent->parent->color = RED;
          RightRotate(x->parent->parent);
        }
      } else {
        Node* u = g->left;
        if (u != nil_ && u->color == RED) {
          p->color = u->color = BLACK;
          g->color = RED;
          x = g;
        } else {
          // Inserting 1, 3, 2: x is 2, the left child of 3, so 3 is rotated right and hangs under
          // 2. Then 2 turns black, 1 red, and rotating 1 left leaves 2 as root over red 1 and 3.
          if (x == p->left) {
            x = p;
            RightRotate(x);
          }
          x->parent->color = BLACK;
          x->parent->parent->color = RED;
          LeftRotate(x->parent->parent);
        }
      }
    }
    // The first node arrives red, and recolouring can turn the root red.
    root_->color = BLACK;
  }

  void Log(const ItemType& item, const char* verdict) {
    if (log_ == nullptr) return;
    *log_ << "\nINSERT:\tThe element  ";
    item.LogTo(*log_);
    *log_ << verdict;
  }

  void Destroy(Node* n) {
    if (n->left != nil_) Destroy(n->left);
    if (n->right != nil_) Destroy(n->right);
    delete n->item;
    delete n;
  }

  Node* root_ = nullptr;
  Node* nil_ = nullptr;
  int logging_ = 0;
  std::ofstream* log_ = nullptr;
};

}  // namespace velm
