/*
 * Writes the text of the results: a fixed header box, then for a pattern its counts, its symbols
 * and, with printOffsets, its occurrences. WritePatternLine calls WriteSymbols for the middle
 * part, and both append to the caller's stream without flushing it.
 */
#include "run/report.h"

#include "brackets/brackets.h"
#include "input/sequence_store.h"
#include "run/options.h"

namespace velmora {

void WriteResultsHeader(std::ostream& os) {
  os << "##########################################################\n"
        "#                                                        #\n"
        "#                       FINAL RESULTS                    #\n"
        "#                                                        #\n"
        "##########################################################\n";
}

void WriteSymbols(std::ostream& os, const ReportContext& context, const velm::CHAR* symbols) {
  // The array carries no length, so it must end with kEnd; an empty pattern writes nothing.
  for (const velm::CHAR* s = symbols; *s != velm::kEnd; ++s) {
    if (*s == velm::kDot) {
      os.put('.');
    } else if (*s < velm::kFirstClass) {
      os.put(static_cast<char>(*s));
    } else if (context.flags.bracketMode) {
      os.put('[');
      os << context.brackets.Text(*s);
      os.put(']');
    }
  }
}

void WritePatternLine(std::ostream& os, const ReportContext& context, const Pattern& p) {
  os << p.support() << '\t' << p.seqCount << '\t';
  WriteSymbols(os, context, p.symbols());
  if (context.flags.printOffsets) {
    const SequenceStore& store = context.store;
    // Each number brings its own leading space, so the line never ends in a blank.
    for (std::int32_t o : p) os << ' ' << store.positions[o] << ' ' << store.PositionInSequence(o);
  }
  os.put('\n');
}

}  // namespace velmora
