#include "convolve/orderings.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
// before a dot. The `len` symbols `s` hold at most kKeyedLength.
ShapeKey KeyOf(const CHAR* s, int len, bool suffixWise, std::uint32_t index) {
  const std::uint64_t fixed = suffixWise ? 0 : 1;
  // The slots past the end all hold the end's code.
  const std::uint64_t ends = (suffixWise ? 1 : 0) * 0x5555555555555555ull;
  ShapeKey k{{ends, ends}, 0, index};
  for (int w = 0; w < 2 && 32 * w < len; ++w) {
    // A word's codes are shifted in one after another, and then up to the word's top.
    const int count = std::min(32, len - 32 * w);
    std::uint64_t codes = 0;
    for (int slot = 32 * w; slot < 32 * w + count; ++slot) {
      const CHAR c = s[suffixWise ? len - 1 - slot : slot];
      codes = codes << 2 | (c == velm::kDot ? 2 : fixed);
      k.classes |= static_cast<std::uint64_t>(c >= velm::kFirstClass) << (63 - slot);
    }
    const int used = 2 * count;
    k.shape[w] = used == 64 ? codes : codes << (64 - used) | (ends & (~std::uint64_t{0} >> used));
  }
  return k;
}

std::uint64_t KeyHash(const CHAR* from, const CHAR* to) {
  std::uint64_t h = 0;
  for (; from != to; ++from) h = (h ^ static_cast<std::uint16_t>(*from)) * 0x100000001B3ull;
  return h ^ (h >> 32);
}

std::uint64_t KeyHash(const CHAR* key) { return KeyHash(key, key + velm::CharStrLength(key)); }

// What the orderings and the filing need of an elementary pattern's symbols, read once, in the
// order the scan made the patterns, which is the order they lie in memory. Each key is a
// stretch of the symbols: the leading one [0, leadEnd), the trailing one [trailStart, length).
struct Facts {
  Pattern* pattern;
  const CHAR* symbols;
  std::int32_t length;
  std::int32_t leadEnd;
  std::int32_t trailStart;
  std::uint64_t hash[2];  // of the leading key and the trailing one
};

Facts FactsOf(Pattern& p, int convolutionLen) {
  const CHAR* s = p.symbols();
  Facts f{&p, s, velm::CharStrLength(s), 0, 0, {0, 0}};
  for (int fixed = 0; fixed < convolutionLen && f.leadEnd < f.length; ++f.leadEnd) {
    fixed += s[f.leadEnd] != velm::kDot ? 1 : 0;
  }
  f.trailStart = f.length;
  for (int fixed = 0; fixed < convolutionLen && f.trailStart > 0;) {
    fixed += s[--f.trailStart] != velm::kDot ? 1 : 0;
  }
  f.hash[0] = KeyHash(s, s + f.leadEnd);
  f.hash[1] = KeyHash(s + f.trailStart, s + f.length);
  return f;
}

// The key of `f` on `side` (0: leading), as a stretch of its symbols.
std::pair<const CHAR*, const CHAR*> KeyStretch(const Facts& f, int side) {
  const CHAR* s = f.symbols;
  return side == 0 ? std::pair{s, s + f.leadEnd} : std::pair{s + f.trailStart, s + f.length};
}

// The distinct shapes met, each numbered as first met, up to `most` of them.
class ShapeTable {
 public:
  // Room for them all, so that the index's pointers stay put.
  explicit ShapeTable(std::size_t most) : most_(most) { shapes_.reserve(most); }

  // The number of `k`'s shape, or -1 where it would be a shape past the `most`-th.
  std::int64_t Number(const ShapeKey& k) {
    const std::uint64_t hash = Hash(k);
    const ShapeKey* found = index_.Find(hash, [&k](const ShapeKey& o) {
      return o.shape[0] == k.shape[0] && o.shape[1] == k.shape[1] && o.classes == k.classes;
    });
    if (found == nullptr) {
      if (shapes_.size() >= most_) return -1;
      shapes_.push_back(k);
      found = &shapes_.back();
      index_.Add(hash, found);
    }
    return found - shapes_.data();
  }
  const std::vector<ShapeKey>& Shapes() const { return shapes_; }

 private:
  // Shapes differ in their high bits: every bit is mixed into the low ones, which pick slots.
  static std::uint64_t Hash(const ShapeKey& k) {
    std::uint64_t h = k.shape[0] ^ std::rotl(k.shape[1], 21) ^ std::rotl(k.classes, 42);
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

  std::size_t most_;
  std::vector<ShapeKey> shapes_;
  HashIndex<const ShapeKey> index_;
};

// Patterns taken in parts on threads: parts of 16,384 at least, one a thread.
std::size_t PartsOf(std::size_t n, int threads) {
  return std::clamp<std::size_t>(n / (1 << 14), 1, static_cast<std::size_t>(std::max(threads, 1)));
}

// Shapes repeat: a run's patterns take a few hundred or thousand of them. Where they are few,
// `order` gets the patterns counted out by their shape's rank among the distinct ones, in the
// order made: the stable order, without a table of all their keys or a sort of it. False, and
// `order` as it was, where more than a quarter of the patterns have shapes of their own.
bool OrderByShapes(const UnclearedVector<Facts>& facts, bool suffixWise,
                   std::vector<std::uint32_t>& order, int threads) {
  const std::size_t n = facts.size();
  const std::size_t parts = PartsOf(n, threads);
  // Each part numbers the shapes it meets; the numbers are then made the run's, and ranked. A
  // part gives up as soon as a quarter of its own patterns have shapes of their own, or another
  // part has.
  std::vector<ShapeTable> tables;
  tables.reserve(parts);
  for (std::size_t part = 0; part < parts; ++part) {
    tables.emplace_back((n * (part + 1) / parts - n * part / parts) / 4 + 1);
  }
  UnclearedVector<std::uint32_t> shapeOf(n);
  std::atomic<bool> many{false};
  ParallelFor(parts, threads, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t part = begin; part < end; ++part) {
      for (std::size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
        const Facts& f = facts[i];
        const std::int64_t d = tables[part].Number(KeyOf(f.symbols, f.length, suffixWise, 0));
        if (d < 0 || (i % 4096 == 0 && many.load(std::memory_order_relaxed))) {
          many.store(true, std::memory_order_relaxed);
          return;
        }
        shapeOf[i] = static_cast<std::uint32_t>(d);
      }
    }
  });
  if (many.load()) return false;
  ShapeTable all(n / 4 + 1);
  std::vector<std::vector<std::uint32_t>> theirs(parts);
  for (std::size_t part = 0; part < parts; ++part) {
    for (const ShapeKey& k : tables[part].Shapes()) {
      const std::int64_t d = all.Number(k);
      if (d < 0) return false;
      theirs[part].push_back(static_cast<std::uint32_t>(d));
    }
  }
  const std::vector<ShapeKey>& shapes = all.Shapes();
  std::vector<std::uint32_t> ranked(shapes.size());
  for (std::size_t d = 0; d < ranked.size(); ++d) ranked[d] = static_cast<std::uint32_t>(d);
  std::sort(ranked.begin(), ranked.end(),
            [&](std::uint32_t a, std::uint32_t b) { return shapes[a] < shapes[b]; });
  std::vector<std::uint32_t> rank(shapes.size());
  for (std::size_t r = 0; r < ranked.size(); ++r) rank[ranked[r]] = static_cast<std::uint32_t>(r);
  for (std::size_t part = 0; part < parts; ++part) {
    for (std::uint32_t& d : theirs[part]) d = rank[d];
  }
  ParallelFor(parts, threads, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t part = begin; part < end; ++part) {
      for (std::size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
        shapeOf[i] = theirs[part][shapeOf[i]];
      }
    }
  });
  // Counted out by rank, in the order made.
  std::vector<std::uint32_t> at(shapes.size() + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++at[shapeOf[i] + 1];
  for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
  for (std::size_t i = 0; i < n; ++i) order[at[shapeOf[i]]++] = static_cast<std::uint32_t>(i);
  return true;
}

// The patterns (by their index in `facts`) in the order of the comparator, stably: by their
// packed shapes where all are short enough, else by the comparator on their symbols.
template <typename Less>
std::vector<std::uint32_t> Ordered(const UnclearedVector<Facts>& facts, bool suffixWise, Less less,
                                   int longest, int threads) {
  std::vector<std::uint32_t> order(facts.size());
  if (longest > kKeyedLength) {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    ParallelStableSort(
        order,
        [&](std::uint32_t a, std::uint32_t b) {
          return less(*facts[a].pattern, *facts[b].pattern);
        },
        threads);
    return order;
  }
  if (OrderByShapes(facts, suffixWise, order, threads)) return order;
  // Written on threads, after a resize that leaves them as they are.
  UnclearedVector<ShapeKey> keys(facts.size());
  ParallelFor(facts.size(), threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      keys[i] = KeyOf(facts[i].symbols, facts[i].length, suffixWise, static_cast<std::uint32_t>(i));
    }
  });
  ParallelStableSort(keys, std::less<ShapeKey>(), threads);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = keys[i].index;
  return order;
}

// A key met: its copy, its length and its hash.
struct Met {
  const CHAR* key;
  std::uint32_t length;
  std::uint64_t hash;
};

// The keys of one shard, each copied as first met, so that the patterns after compare with the
// copy rather than with a scattered pattern.
struct KeyShard {
  struct Copy {
    std::uint32_t from;  // in `copies`
    std::uint32_t length;
    std::uint64_t hash;
  };
  std::vector<Copy> met;
  std::vector<CHAR> copies;
};

// Numbers the keys of the patterns on `side` into keyOf, each shard's keys in the order first
// met from 0, and returns the shards; their numbers follow on from shard to shard. A pattern's
// shard is taken from its hash's high bits, its slot in a shard's index from the low ones.
std::vector<KeyShard> MeetKeys(const UnclearedVector<Facts>& facts, int side,
                               UnclearedVector<std::uint32_t>& keyOf, int threads) {
  const std::size_t n = facts.size();
  const std::size_t parts = PartsOf(n, threads);
  const std::size_t shardCount = parts == 1 ? 1 : 64;
  const auto shardOf = [&](std::size_t i) {
    return static_cast<std::size_t>((facts[i].hash[side] >> 32) * shardCount >> 32);
  };
  // The patterns of each shard in the order they lie in memory, by a count and a scatter on
  // the same parts; with one shard, they are all the patterns as they lie.
  UnclearedVector<std::uint32_t> members;  // written whole by the scatter
  std::vector<std::size_t> shardBegin(shardCount + 1, 0);
  shardBegin[1] = n;
  if (shardCount > 1) {
    std::vector<std::size_t> at(parts * shardCount, 0);
    ParallelFor(parts, threads, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t part = begin; part < end; ++part) {
        for (std::size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
          ++at[part * shardCount + shardOf(i)];
        }
      }
    });
    std::size_t sum = 0;
    for (std::size_t shard = 0; shard < shardCount; ++shard) {
      shardBegin[shard] = sum;
      for (std::size_t part = 0; part < parts; ++part) {
        const std::size_t count = at[part * shardCount + shard];
        at[part * shardCount + shard] = sum;
        sum += count;
      }
    }
    shardBegin[shardCount] = sum;
    members.resize(n);
    ParallelFor(parts, threads, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t part = begin; part < end; ++part) {
        for (std::size_t i = n * part / parts; i < n * (part + 1) / parts; ++i) {
          members[at[part * shardCount + shardOf(i)]++] = static_cast<std::uint32_t>(i);
        }
      }
    });
  }
  std::vector<KeyShard> shards(shardCount);
  std::atomic<std::size_t> next{0};
  ParallelFor(parts, threads, 1, [&](std::size_t, std::size_t) {
    for (std::size_t s; (s = next.fetch_add(1, std::memory_order_relaxed)) < shardCount;) {
      KeyShard& shard = shards[s];
      const std::size_t from = shardBegin[s];
      const std::size_t count = shardBegin[s + 1] - from;
      const auto member = [&](std::size_t m) {
        return members.empty() ? m : static_cast<std::size_t>(members[from + m]);
      };
      HashIndex<const KeyShard::Copy> index;
      // Room for every key met, so that the index's pointers stay put.
      shard.met.reserve(count);
      for (std::size_t m = 0; m < count; ++m) {
        if (m + 16 < count) {
          const Facts& ahead = facts[member(m + 16)];
          index.Prefetch(ahead.hash[side]);
          __builtin_prefetch(ahead.symbols);
        }
        const std::size_t i = member(m);
        const Facts& f = facts[i];
        // Not a structured binding: the lambda below takes them, which some compilers refuse.
        const std::pair<const CHAR*, const CHAR*> stretch = KeyStretch(f, side);
        const CHAR* keyFrom = stretch.first;
        const CHAR* keyTo = stretch.second;
        const auto length = static_cast<std::uint32_t>(keyTo - keyFrom);
        const KeyShard::Copy* c = index.Find(f.hash[side], [&](const KeyShard::Copy& k) {
          return k.length == length && std::equal(keyFrom, keyTo, shard.copies.data() + k.from);
        });
        if (c == nullptr) {
          shard.met.push_back(
              {static_cast<std::uint32_t>(shard.copies.size()), length, f.hash[side]});
          shard.copies.insert(shard.copies.end(), keyFrom, keyTo);
          c = &shard.met.back();
          index.Add(f.hash[side], c);
        }
        keyOf[i] = static_cast<std::uint32_t>(c - shard.met.data());
      }
    }
  });
  // Each shard's numbers follow those of the shards before.
  if (shardCount > 1) {
    std::vector<std::uint32_t> base(shardCount, 0);
    for (std::size_t s = 1; s < shardCount; ++s) {
      base[s] = base[s - 1] + static_cast<std::uint32_t>(shards[s - 1].met.size());
    }
    ParallelFor(shardCount, threads, 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t s = begin; s < end; ++s) {
        for (std::size_t m = shardBegin[s]; m < shardBegin[s + 1]; ++m) {
          keyOf[members[m]] += base[s];
        }
      }
    });
  }
  return shards;
}

// Files every pattern under its key on `side`, in `order`; `entries` gets each entry made, once
// (for the tree to take), and `index` too. The keys are told apart first; the entries are then
// made and filled from that, in `order`, without a look at the scattered symbols.
void File(const UnclearedVector<Facts>& facts, const std::vector<std::uint32_t>& order, int side,
          HashIndex<DirEntry>& index, DirEntry& scratchKey, std::vector<DirEntry*>& entries,
          int threads) {
  const std::size_t n = facts.size();
  // Per pattern, the number of its key.
  UnclearedVector<std::uint32_t> keyOf(n);
  std::vector<KeyShard> shards = MeetKeys(facts, side, keyOf, threads);
  std::vector<Met> met;
  for (const KeyShard& shard : shards) {
    for (const KeyShard::Copy& m : shard.met) {
      met.push_back({shard.copies.data() + m.from, m.length, m.hash});
    }
  }
  // The entries are made, and the patterns filed, in `order`: what that reads of each pattern
  // is gathered first, on threads.
  UnclearedVector<std::uint32_t> keyInOrder(n);
  ParallelFor(n, threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) keyInOrder[j] = keyOf[order[j]];
  });
  // Here only the places are counted out, and the entries made as first met; the tree
  // files them later.
  std::vector<DirEntry*> entryOfKey(met.size(), nullptr);
  std::vector<std::int32_t> filedSoFar(met.size(), 0);
  UnclearedVector<std::int32_t> at(n);
  std::vector<CHAR> key;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint32_t k = keyInOrder[j];
    if (filedSoFar[k] == 0) {
      key.assign(met[k].key, met[k].key + met[k].length);
      key.push_back(velm::kEnd);
      scratchKey = key.data();
      DirEntry* e = new DirEntry(scratchKey);
      entryOfKey[k] = e;
      // The hash from the copy: the facts, taken in `order`, lie scattered.
      index.Add(met[k].hash, e);
      entries.push_back(e);
    }
    at[j] = filedSoFar[k]++;
  }
  // On this thread: the allocations, two an entry, are slower on several, which would fault
  // in fresh pages side by side.
  for (std::size_t k = 0; k < met.size(); ++k) {
    DirEntry& e = *entryOfKey[k];
    const auto count = static_cast<std::size_t>(filedSoFar[k]);
    e.filed.resize(count);
    e.present.reset(new std::atomic<std::uint64_t>[count / 64 + 1]);
    for (std::size_t w = 0; w <= count / 64; ++w) {
      e.present[w].store(
          w < count / 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (count % 64)) - 1,
          std::memory_order_relaxed);
    }
  }
  // The entry refers to the pattern; the SampleList node owns it.
  ParallelFor(n, threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      Pattern* p = facts[order[j]].pattern;
      DirEntry* e = entryOfKey[keyInOrder[j]];
      e->filed[static_cast<std::size_t>(at[j])] = p;
      p->filedIn[side] = e;
      p->filedAt[side] = at[j];
    }
  });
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
  // The nodes in the order made, which is the order they and their patterns lie in memory.
  std::vector<PatternNode*> made(static_cast<std::size_t>(list.size));
  std::size_t count = 0;
  for (PatternNode* n = list.first; n != nullptr; n = n->next) made[count++] = n;
  list.Forget();
  const std::size_t n = made.size();
  const int threads = ThreadCount();
  // Some thirty parallel steps follow, most of a few milliseconds: their threads are kept.
  const TeamAtHand team(threads);
  // Not cleared: the threads below write every cell.
  UnclearedVector<Facts> facts(n);
  std::atomic<int> longest{0};
  ParallelFor(n, threads, 1 << 12, [&](std::size_t begin, std::size_t end) {
    int part = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 8 < end) __builtin_prefetch(made[i + 8]->item->symbols());
      facts[i] = FactsOf(*made[i]->item, convolutionLen);
      part = std::max(part, facts[i].length);
    }
    for (int seen = longest.load(); seen < part && !longest.compare_exchange_weak(seen, part);) {
    }
  });

  // The list is linked again in prefix-wise order. Each node is written from the order made,
  // where its neighbours come from the new order: the writes go along memory.
  const std::vector<std::uint32_t> prefixWise = Ordered(
      facts, false, [](const Pattern& a, const Pattern& b) { return ComparePrefixWise(a, b) < 0; },
      longest.load(), threads);
  std::vector<PatternNode*>& nodes = samples.sampleArray;
  nodes.resize(n);
  UnclearedVector<std::uint32_t> rank(n);
  ParallelFor(n, threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      nodes[i] = made[prefixWise[i]];
      rank[prefixWise[i]] = static_cast<std::uint32_t>(i);
    }
  });
  samples.seeds.resize(n);
  samples.signatureHashes.resize(n);
  ParallelFor(n, threads, 1 << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t r = rank[i];
      PatternNode& node = *made[i];
      Pattern& p = *node.item;
      node.prev = r > 0 ? nodes[r - 1] : nullptr;
      node.next = r + 1 < n ? nodes[r + 1] : nullptr;
      p.seedIndex = static_cast<std::int32_t>(r);
      p.length = facts[i].length;
      samples.seeds[r] = &p;
      const bool known = p.known.firstSeq >= 0 && p.offsetCount > 0;
      samples.signatureHashes[r] = known ? SignatureHash(KnownSignature(p)) : 0;
    }
  });
  if (n > 0) {
    list.first = nodes.front();
    list.last = nodes.back();
    list.size = static_cast<int>(n);
  }

  std::vector<DirEntry*> prefixEntries, suffixEntries;
  File(facts, prefixWise, 0, directories.prefixIndex, directories.scratchKey, prefixEntries,
       threads);
  // Patterns the suffix-wise comparator ties have the same shape, so they stand in the order
  // made prefix-wise too: the order made gives the stable order.
  const std::vector<std::uint32_t> suffixWise = Ordered(
      facts, true, [](const Pattern& a, const Pattern& b) { return CompareSuffixWise(a, b) < 0; },
      longest.load(), threads);
  File(facts, suffixWise, 1, directories.suffixIndex, directories.scratchKey, suffixEntries,
       threads);
  FindTwins(prefixEntries, directories.suffixIndex, threads);
  FindTwins(suffixEntries, directories.prefixIndex, threads);
  directories.prefixEntries = prefixEntries.size();
  directories.entries = std::move(prefixEntries);
  directories.entries.insert(directories.entries.end(), suffixEntries.begin(), suffixEntries.end());
}

void FillTrees(Directories& directories) {
  // The trees take the entries in the order made, and own them.
  const std::vector<DirEntry*>& entries = directories.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    velm::RBTree<DirEntry>& tree =
        i < directories.prefixEntries ? *directories.prefix : *directories.suffix;
    tree.RB_Insert(*entries[i], velm::SHARE);
  }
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

void RemoveFromDirectories(Pattern& p) {
  if (p.seedIndex < 0) return;
  for (int side = 0; side < 2; ++side) {
    p.filedIn[side]->Unfile(static_cast<std::size_t>(p.filedAt[side]));
  }
}

}  // namespace velmora
