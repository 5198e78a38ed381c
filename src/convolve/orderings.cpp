#include "convolve/orderings.h"

#include <algorithm>
#include <vector>

#include "base/parallel_sort.h"
#include "base/threads.h"
#include "pattern/samples.h"

namespace velmora {
namespace {

using velm::CHAR;

// Room for the key of the longest elementary pattern.
std::vector<CHAR> KeyBuffer(const SampleSet& samples) {
  int longest = 0;
  for (PatternNode* n : samples.sampleArray) {
    longest = std::max(longest, velm::CharStrLength(n->item->symbols()));
  }
  return std::vector<CHAR>(static_cast<std::size_t>(longest) + 1, velm::kEnd);
}

// Files every pattern under its key; `entries` gets each entry made, once.
template <typename KeyOf>
void File(std::vector<PatternNode*>& nodes, velm::RBTree<DirEntry>& tree, DirEntry& scratchKey,
          std::vector<CHAR>& key, KeyOf keyOf, PatternNode* Pattern::*entry, int side,
          std::vector<DirEntry*>& entries) {
  for (PatternNode* n : nodes) {
    Pattern& p = *n->item;
    scratchKey = keyOf(p, key.data());
    DirEntry& e = *tree.RB_Insert(scratchKey, velm::COPY)->item;
    if (e.filed.empty()) entries.push_back(&e);
    // The directory's node refers to the pattern; the SampleList node owns it.
    auto* filed = new PatternNode(&p);
    e.patterns.InsertLast(filed);
    p.*entry = filed;
    p.filedIn[side] = &e;
    p.filedAt[side] = static_cast<std::int32_t>(e.filed.size());
    e.filed.push_back(&p);
  }
}

// The entries of the other directory under the same keys.
void FindTwins(const std::vector<DirEntry*>& entries, const velm::RBTree<DirEntry>& other) {
  for (DirEntry* e : entries) {
    auto* twin = other.Search(*e);
    e->twin = twin != nullptr ? twin->item : nullptr;
  }
}

void Unfile(DirEntry& entry, PatternNode* filed) {
  entry.patterns.Delete(filed);
  filed->item = nullptr;
  delete filed;
}

}  // namespace

void CreateDirectories(Directories& directories) {
  directories.prefix = std::make_unique<velm::RBTree<DirEntry>>(0, "RBTree.log");
  directories.suffix = std::make_unique<velm::RBTree<DirEntry>>(0, "RBTree.log");
}

void BuildOrderings(SampleSet& samples, Directories& directories, int convolutionLen) {
  PatternList& list = samples.sampleList;
  std::vector<PatternNode*>& nodes = samples.sampleArray;
  nodes.assign(static_cast<std::size_t>(list.size), nullptr);
  for (std::size_t i = 0; list.first != nullptr; ++i) {
    PatternNode* n = list.first;
    list.Delete(n);
    nodes[i] = n;
  }
  const int threads = ThreadCount();
  ParallelStableSort(
      nodes,
      [](PatternNode* a, PatternNode* b) { return ComparePrefixWise(*a->item, *b->item) < 0; },
      threads);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    list.InsertLast(nodes[i]);
    nodes[i]->item->seedIndex = static_cast<std::int32_t>(i);
  }

  std::vector<CHAR> key = KeyBuffer(samples);
  auto prefixKey = [convolutionLen](const Pattern& p, CHAR* b) {
    return PrefixKey(p, convolutionLen, b);
  };
  auto suffixKey = [convolutionLen](const Pattern& p, CHAR* b) {
    return SuffixKey(p, convolutionLen, b);
  };
  std::vector<DirEntry*> prefixEntries, suffixEntries;
  File(nodes, *directories.prefix, directories.scratchKey, key, prefixKey, &Pattern::prefixEntry, 0,
       prefixEntries);
  ParallelStableSort(
      nodes,
      [](PatternNode* a, PatternNode* b) { return CompareSuffixWise(*a->item, *b->item) < 0; },
      threads);
  File(nodes, *directories.suffix, directories.scratchKey, key, suffixKey, &Pattern::suffixEntry, 1,
       suffixEntries);
  FindTwins(prefixEntries, *directories.suffix);
  FindTwins(suffixEntries, *directories.prefix);
}

void RemoveFromDirectories(Pattern& p) {
  if (p.prefixEntry == nullptr) return;
  p.unfiled.store(true, std::memory_order_relaxed);
  Unfile(*p.filedIn[1], p.suffixEntry);
  Unfile(*p.filedIn[0], p.prefixEntry);
}

}  // namespace velmora
