#pragma once
// The two orderings of the elementary patterns and the two directories that file them by
// their leading and trailing ConvolutionLen fixed symbols. Entries refer to patterns without
// owning them; entries stay in their trees to the end of the run.

#include <memory>
#include <vector>

#include "base/hash_index.h"
#include "convolve/sketches.h"
#include "pattern/records.h"
#include "velm/rb_tree.h"

namespace velmora {

struct SampleSet;

inline constexpr int kScratchKeyRoom = 399;

struct Directories {
  std::unique_ptr<velm::RBTree<DirEntry>> prefix;
  std::unique_ptr<velm::RBTree<DirEntry>> suffix;
  DirEntry scratchKey{kScratchKeyRoom};
  SketchLayout sketches;           // of the sketches each entry keeps of its patterns
  std::vector<DirEntry*> entries;  // of both trees, the prefix tree's first
  std::size_t prefixEntries = 0;
  // The entries of each tree by a hash of their keys, where each entry's twin is found: a
  // lookup reads a slot or two, not the tree's scattered nodes and keys.
  HashIndex<DirEntry> prefixIndex;
  HashIndex<DirEntry> suffixIndex;
  std::unique_ptr<std::uint64_t[]> sketchTable;  // where the entries' sketches lie
};

/// Creates both directories, empty, with logging off, to keep sketches of `sketches`' layout
/// (by default none).
void CreateDirectories(Directories& directories, const SketchLayout& sketches = {});

/// Puts the SampleList in prefix-wise order and files every pattern in both directories,
/// whose trees are left empty until FillTrees.
void BuildOrderings(SampleSet& samples, Directories& directories, int convolutionLen);

/// Files the entries in their trees. The run looks its entries up by their hash and never
/// reads the trees, so another thread may fill them while the run goes on, provided no other
/// tree takes nodes meanwhile.
void FillTrees(Directories& directories);

/// Draws the sketch of each of `patterns`, every filed pattern, in both its entries (in one
/// table, sketchTable); nothing where the directories keep none.
void DrawSketches(Directories& directories, const std::vector<Pattern*>& patterns, int threads);

/// Takes a filed pattern out of both directories; does nothing for one never filed.
void RemoveFromDirectories(Pattern& p);

}  // namespace velmora
