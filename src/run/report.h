#pragma once
// The results file's format: the header box and one line per pattern. The only writer of
// pattern lines; neither writer flushes.

#include <ostream>

#include "pattern/records.h"

namespace velmora {

struct BracketTable;
struct RunFlags;
struct SequenceStore;

void WriteResultsHeader(std::ostream& os);

/// What a pattern line needs besides the pattern: -b, -p, the class texts, the positions.
struct ReportContext {
  const RunFlags& flags;
  const BracketTable& brackets;
  const SequenceStore& store;
};

/// support TAB seqCount TAB pattern [ seq pos]... newline.
void WritePatternLine(std::ostream& os, const ReportContext& context, const Pattern& p);

/// Dots as ".", characters as themselves, classes as "[" text "]" in bracket mode.
void WriteSymbols(std::ostream& os, const ReportContext& context, const velm::CHAR* symbols);

}  // namespace velmora
