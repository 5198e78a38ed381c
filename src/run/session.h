#pragma once
// Every process-wide object of a run, in one place. main() holds the one Session with static
// storage; Run hands each phase the objects it uses, by name.

#include "base/diagnosis.h"
#include "brackets/brackets.h"
#include "convolve/convolve.h"
#include "convolve/maximality.h"
#include "convolve/orderings.h"
#include "input/offset_lists.h"
#include "input/sequence_store.h"
#include "pattern/offset_stack.h"
#include "pattern/pattern_writer.h"
#include "pattern/samples.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/run_files.h"

namespace velmora {

struct Session {
  RunOptions options;
  RunFiles files;
  DiagnosisLog diagnosis;
  BracketTable brackets;
  SequenceStore store;
  SymbolOffsetLists offsetLists;
  OffsetStack offsetStack;
  SampleSet samples;
  Directories directories;
  PatternList patternStack;
  PatternWriter writer{files.results, options.flags, brackets, store};
  Convolver convolver{options.flags, diagnosis, store, offsetStack};
  MaximalityDirectory maximality{options.flags, brackets, store};
  TerminalProgress progress;
};

/// The whole run after parsing: returns the exit status of a complete run.
int Run(Session& session, int argc, const char* const* argv);

/// Once the process is to end, gives the session's largest blocks back to the system on every
/// core (ReleasePages); nothing may read the session's patterns, offsets or signatures after.
void ReleaseMemory(Session& session);

}  // namespace velmora
