#include "convolve/orderings.h"

#include <algorithm>
#include <vector>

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

template <typename KeyOf>
void File(std::vector<PatternNode*>& nodes, velm::RBTree<DirEntry>& tree, DirEntry& scratchKey,
          std::vector<CHAR>& key, KeyOf keyOf, PatternNode* Pattern::*entry, int side) {
  for (PatternNode* n : nodes) {
    Pattern& p = *n->item;
    scratchKey = keyOf(p, key.data());
    DirEntry& e = *tree.RB_Insert(scratchKey, velm::COPY)->item;
    // The directory's node refers to the pattern; the SampleList node owns it.
    auto* filed = new PatternNode(&p);
    e.patterns.InsertLast(filed);
    p.*entry = filed;
    p.filedAt[side] = static_cast<std::int32_t>(e.filed.size());
    e.filed.push_back(&p);
  }
}

void Unfile(velm::RBTree<DirEntry>& tree, DirEntry& scratchKey, const CHAR* key,
            PatternNode* filed) {
  scratchKey = key;
  auto* found = tree.Search(scratchKey);
  VELM_CHECK(found != nullptr, "RemoveFromDirectories(): a filed pattern has no entry");
  found->item->patterns.Delete(filed);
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
  std::stable_sort(nodes.begin(), nodes.end(), [](PatternNode* a, PatternNode* b) {
    return ComparePrefixWise(*a->item, *b->item) < 0;
  });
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
  File(nodes, *directories.prefix, directories.scratchKey, key, prefixKey, &Pattern::prefixEntry,
       0);
  std::stable_sort(nodes.begin(), nodes.end(), [](PatternNode* a, PatternNode* b) {
    return CompareSuffixWise(*a->item, *b->item) < 0;
  });
  File(nodes, *directories.suffix, directories.scratchKey, key, suffixKey, &Pattern::suffixEntry,
       1);
  // Left partners end with the pattern's leading key; right partners start with its trailing key.
  for (PatternNode* n : nodes) {
    Pattern& p = *n->item;
    directories.scratchKey = prefixKey(p, key.data());
    auto* left = directories.suffix->Search(directories.scratchKey);
    directories.scratchKey = suffixKey(p, key.data());
    auto* right = directories.prefix->Search(directories.scratchKey);
    p.partners[0] = left != nullptr ? left->item : nullptr;
    p.partners[1] = right != nullptr ? right->item : nullptr;
  }
}

void RemoveFromDirectories(Directories& directories, Pattern& p, int convolutionLen) {
  if (p.prefixEntry == nullptr) return;
  p.unfiled.store(true, std::memory_order_relaxed);
  std::vector<CHAR>& key = directories.keyBuffer;
  key.resize(static_cast<std::size_t>(velm::CharStrLength(p.symbols())) + 1);
  Unfile(*directories.suffix, directories.scratchKey, SuffixKey(p, convolutionLen, key.data()),
         p.suffixEntry);
  Unfile(*directories.prefix, directories.scratchKey, PrefixKey(p, convolutionLen, key.data()),
         p.prefixEntry);
}

}  // namespace velmora
