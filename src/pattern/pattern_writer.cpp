#include "pattern/pattern_writer.h"

#include "base/flags.h"
#include "brackets/brackets.h"
#include "input/sequence_store.h"

namespace velmora {

void PatternWriter::WriteHeader() {
  results_ << "##########################################################\n"
              "#                                                        #\n"
              "#                       FINAL RESULTS                    #\n"
              "#                                                        #\n"
              "##########################################################\n";
}

void PatternWriter::WriteSymbols(std::ostream& os, const velm::CHAR* symbols) const {
  for (const velm::CHAR* s = symbols; *s != velm::kEnd; ++s) {
    if (*s == velm::kDot) {
      os.put('.');
    } else if (*s < velm::kFirstClass) {
      os.put(static_cast<char>(*s));
    } else if (flags_.bracketMode) {
      os.put('[');
      os << brackets_.Text(*s);
      os.put(']');
    }
  }
}

void PatternWriter::Write(const Pattern& p) {
  results_ << p.support() << '\t' << p.seqCount << '\t';
  WriteSymbols(results_, p.symbols());
  if (flags_.printOffsets) {
    for (std::int32_t o : p) {
      results_ << ' ' << store_.positions[o] << ' ' << store_.PositionInSequence(o);
    }
  }
  results_.put('\n');
  for (PatternSink* sink : sinks_) sink->Reported(p);
}

}  // namespace velmora
