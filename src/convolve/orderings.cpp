#include "convolve/orderings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "base/hash_index.h"
#include "base/parallel_sort.h"
#include "base/threads.h"
#include "base/uninitialized.h"
#include "pattern/samples.h"

namespace velmora {
namespace {

using velm::CHAR;

// The length of the longest pattern: each is a walk through its node to scattered symbols,
// so they are measured on threads.
int Longest(const std::vector<PatternNode*>& nodes, int threads) {
  std::atomic<int> longest{0};
  ParallelFor(nodes.size(), threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    int part = 0;
    for (std::size_t i = begin; i < end; ++i) {
      part = std::max(part, velm::CharStrLength(nodes[i]->item->symbols()));
    }
    for (int seen = longest.load(); seen < part && !longest.compare_exchange_weak(seen, part);) {
    }
  });
  return longest.load();
}

// The patterns lie scattered in memory and are read here in an order of their own: what the
// pattern some places on reads is asked for on the way, its node, then its record, then its
// symbols, each once the step before has had time to arrive. Part [begin, end) of `nodes`.
void Ahead(const std::vector<PatternNode*>& nodes, std::size_t i, std::size_t end) {
  if (i + 24 < end) __builtin_prefetch(nodes[i + 24]);
  if (i + 16 < end) __builtin_prefetch(nodes[i + 16]->item);
  if (i + 8 < end) __builtin_prefetch(nodes[i + 8]->item->symbols());
}

std::uint64_t KeyHash(const CHAR* key) {
  std::uint64_t h = 0;
  for (; *key != velm::kEnd; ++key) h = (h ^ static_cast<std::uint16_t>(*key)) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

// Files every pattern under its key; `entries` gets each entry made, once, and `index` too. The
// keys are made on threads, a chunk of patterns at a time; the entries are found or made here, in
// the order of the patterns; the patterns learn where they were filed on threads again.
template <typename KeyOf>
void File(const std::vector<PatternNode*>& nodes, velm::RBTree<DirEntry>& tree,
          HashIndex<DirEntry>& index, DirEntry& scratchKey, std::size_t keyRoom, KeyOf keyOf,
          int side, std::vector<DirEntry*>& entries, int threads) {
  // The entries made so far, in `index`: most patterns share a key filed before theirs, and
  // one probe there is cheaper than a walk down the tree.
  const std::size_t chunk = std::clamp<std::size_t>((std::size_t{4} << 20) / keyRoom, 1024, 65536);
  // Not cleared: every cell is written before it is read, the first three on threads.
  UnclearedVector<CHAR> keys(std::min(nodes.size(), chunk) * keyRoom);
  UnclearedVector<std::uint64_t> hashes(std::min(nodes.size(), chunk));
  UnclearedVector<Pattern*> patterns(hashes.size());
  UnclearedVector<DirEntry*> entryOf(nodes.size());
  UnclearedVector<std::int32_t> at(nodes.size());
  for (std::size_t first = 0; first < nodes.size(); first += chunk) {
    const std::size_t count = std::min(chunk, nodes.size() - first);
    ParallelFor(count, threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        Ahead(nodes, first + i, first + end);
        patterns[i] = nodes[first + i]->item;
        hashes[i] = KeyHash(keyOf(*patterns[i], &keys[i * keyRoom]));
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      const CHAR* k = &keys[i * keyRoom];
      DirEntry* found = index.Find(
          hashes[i], [k](const DirEntry& e) { return velm::CharStrCompare(e.str, k) == 0; });
      if (found == nullptr) {
        scratchKey = k;
        found = tree.RB_Insert(scratchKey, velm::COPY)->item;
        index.Add(hashes[i], found);
        entries.push_back(found);
      }
      // The entry refers to the pattern; the SampleList node owns it.
      entryOf[first + i] = found;
      at[first + i] = static_cast<std::int32_t>(found->filed.size());
      found->filed.push_back(patterns[i]);
    }
  }
  ParallelFor(nodes.size(), threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Ahead(nodes, i, end);
      Pattern& p = *nodes[i]->item;
      p.filedIn[side] = entryOf[i];
      p.filedAt[side] = at[i];
    }
  });
  for (DirEntry* e : entries) {
    const std::size_t n = e->filed.size();
    e->present.reset(new std::atomic<std::uint64_t>[n / 64 + 1]);
    for (std::size_t w = 0; w <= n / 64; ++w) {
      e->present[w].store(w < n / 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n % 64)) - 1,
                          std::memory_order_relaxed);
    }
  }
}

// The shape of a pattern as both orderings compare it, packed: two bits per position (where
// the dots stand, and where the pattern ends) and a bit per position holding a class. A
// comparison then reads two words instead of two scattered symbol strings. The index makes
// the keys distinct, so that any sort gives the stable order.
struct ShapeKey {
  std::uint64_t shape[2];
  std::uint64_t classes;
  std::uint32_t index;

  bool operator<(const ShapeKey& o) const {
    return std::tie(shape[0], shape[1], classes, index) <
           std::tie(o.shape[0], o.shape[1], o.classes, o.index);
  }
};

// Positions a key holds: 32 two-bit codes per word, one of them for the end.
constexpr int kKeyedLength = 63;

// Prefix-wise, positions are read from the first; an end goes before a fixed symbol, which
// goes before a dot. Suffix-wise, from the last; a fixed symbol goes before an end, which goes
// before a dot.
ShapeKey KeyOf(const Pattern& p, bool suffixWise, std::uint32_t index) {
  const CHAR* s = p.symbols();
  const int len = velm::CharStrLength(s);
  const std::uint64_t fixed = suffixWise ? 0 : 1;
  const std::uint64_t end = suffixWise ? 1 : 0;
  ShapeKey k{{0, 0}, 0, index};
  // The slots past the end all hold the end's code.
  const std::uint64_t ends = end * 0x5555555555555555ull;
  k.shape[0] = k.shape[1] = ends;
  for (int slot = 0; slot < len; ++slot) {
    const CHAR c = s[suffixWise ? len - 1 - slot : slot];
    const std::uint64_t code = c == velm::kDot ? 2 : fixed;
    if (c >= velm::kFirstClass) k.classes |= std::uint64_t{1} << (63 - slot);
    const int shift = 62 - 2 * (slot % 32);
    k.shape[slot / 32] = (k.shape[slot / 32] & ~(std::uint64_t{3} << shift)) | code << shift;
  }
  return k;
}

// Puts the nodes in the order of the comparator, stably.
template <typename Less>
void SortByShape(std::vector<PatternNode*>& nodes, bool suffixWise, Less less, int longest,
                 int threads, UnclearedVector<ShapeKey>& keys, std::vector<PatternNode*>& sorted) {
  if (longest > kKeyedLength) {
    ParallelStableSort(nodes, less, threads);
    return;
  }
  keys.resize(nodes.size());
  ParallelFor(nodes.size(), threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Ahead(nodes, i, end);
      keys[i] = KeyOf(*nodes[i]->item, suffixWise, static_cast<std::uint32_t>(i));
    }
  });
  ParallelStableSort(keys, std::less<ShapeKey>(), threads);
  sorted.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) sorted[i] = nodes[keys[i].index];
  nodes.swap(sorted);
}

// The entry of `index` under `key`, or null.
DirEntry* Find(const HashIndex<DirEntry>& index, const CHAR* key) {
  return index.Find(KeyHash(key),
                    [key](const DirEntry& e) { return velm::CharStrCompare(e.str, key) == 0; });
}

// The entries of the other directory under the same keys; the lookups only read its index.
void FindTwins(const std::vector<DirEntry*>& entries, const HashIndex<DirEntry>& other,
               int threads) {
  ParallelFor(entries.size(), threads, 1 << 10, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) entries[i]->twin = Find(other, entries[i]->str);
  });
}

}  // namespace

void CreateDirectories(Directories& directories, const SketchLayout& sketches) {
  directories.sketches = sketches;
  directories.prefix = std::make_unique<velm::RBTree<DirEntry>>(0, "RBTree.log");
  directories.suffix = std::make_unique<velm::RBTree<DirEntry>>(0, "RBTree.log");
}

void BuildOrderings(SampleSet& samples, Directories& directories, int convolutionLen) {
  PatternList& list = samples.sampleList;
  std::vector<PatternNode*>& nodes = samples.sampleArray;
  nodes.assign(static_cast<std::size_t>(list.size), nullptr);
  std::size_t count = 0;
  for (PatternNode* n = list.first; n != nullptr; n = n->next) nodes[count++] = n;
  list.Forget();
  const int threads = ThreadCount();
  // Some thirty parallel steps follow, most of a few milliseconds: their threads are kept.
  const TeamAtHand team(threads);
  const int longest = Longest(nodes, threads);
  // The shapes are written on threads, after a resize that leaves them as they are.
  UnclearedVector<ShapeKey> keys;
  std::vector<PatternNode*> sorted;
  SortByShape(
      nodes, false,
      [](PatternNode* a, PatternNode* b) { return ComparePrefixWise(*a->item, *b->item) < 0; },
      longest, threads, keys, sorted);
  // The list is linked again in that order, on threads: each node's links are its own.
  samples.seeds.resize(nodes.size());
  ParallelFor(nodes.size(), threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      Ahead(nodes, i, end);
      nodes[i]->prev = i > 0 ? nodes[i - 1] : nullptr;
      nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
      nodes[i]->item->seedIndex = static_cast<std::int32_t>(i);
      nodes[i]->item->length = velm::CharStrLength(nodes[i]->item->symbols());
      samples.seeds[i] = nodes[i]->item;
    }
  });
  if (!nodes.empty()) {
    list.first = nodes.front();
    list.last = nodes.back();
    list.size = static_cast<int>(nodes.size());
  }

  const std::size_t keyRoom = static_cast<std::size_t>(longest) + 1;
  auto prefixKey = [convolutionLen](const Pattern& p, CHAR* b) {
    return PrefixKey(p, convolutionLen, b);
  };
  auto suffixKey = [convolutionLen](const Pattern& p, CHAR* b) {
    return SuffixKey(p, convolutionLen, b);
  };
  std::vector<DirEntry*> prefixEntries, suffixEntries;
  File(nodes, *directories.prefix, directories.prefixIndex, directories.scratchKey, keyRoom,
       prefixKey, 0, prefixEntries, threads);
  SortByShape(
      nodes, true,
      [](PatternNode* a, PatternNode* b) { return CompareSuffixWise(*a->item, *b->item) < 0; },
      longest, threads, keys, sorted);
  File(nodes, *directories.suffix, directories.suffixIndex, directories.scratchKey, keyRoom,
       suffixKey, 1, suffixEntries, threads);
  FindTwins(prefixEntries, directories.suffixIndex, threads);
  FindTwins(suffixEntries, directories.prefixIndex, threads);
  directories.entries = std::move(prefixEntries);
  directories.entries.insert(directories.entries.end(), suffixEntries.begin(), suffixEntries.end());
}

void DrawSketches(Directories& directories, const std::vector<Pattern*>& patterns, int threads) {
  const SketchLayout& layout = directories.sketches;
  const std::size_t words = layout.Words();
  if (words == 0) return;
  // One table for all entries, not cleared: the threads below draw every cell, and so touch
  // the memory first. (An allocation per entry would cost a page fault each.)
  // Entries whose pairs were judged ahead keep none.
  std::size_t cells = 0;
  for (const DirEntry* e : directories.entries) {
    if (!e->judged) cells += e->filed.size() * words;
  }
  if (cells == 0) return;
  directories.sketchTable.reset(new std::uint64_t[cells]);
  std::uint64_t* at = directories.sketchTable.get();
  for (DirEntry* e : directories.entries) {
    if (e->judged) continue;
    e->sketches = at;
    at += e->filed.size() * words;
  }
  // A right partner's key starts where it does, a left partner's where its trailing key does.
  ParallelFor(patterns.size(), threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Pattern& p = *patterns[i];
      DirEntry& leading = *p.filedIn[0];
      DirEntry& trailing = *p.filedIn[1];
      if (leading.judged && trailing.judged) continue;
      const std::int32_t shift = p.length - velm::CharStrLength(trailing.str);
      const SketchLayout::Slot byLeading =
          SketchLayout::In(leading, static_cast<std::size_t>(p.filedAt[0]), 0);
      const SketchLayout::Slot byTrailing =
          SketchLayout::In(trailing, static_cast<std::size_t>(p.filedAt[1]), shift);
      // A slot given twice is drawn once.
      layout.Draw(p, leading.judged ? byTrailing : byLeading,
                  trailing.judged ? byLeading : byTrailing);
    }
  });
}

DirEntry* FindEntry(const Directories& directories, bool suffix, const CHAR* key) {
  return Find(suffix ? directories.suffixIndex : directories.prefixIndex, key);
}

void RemoveFromDirectories(Pattern& p) {
  if (p.seedIndex < 0) return;
  for (int side = 0; side < 2; ++side) {
    p.filedIn[side]->Unfile(static_cast<std::size_t>(p.filedAt[side]));
  }
}

}  // namespace velmora
