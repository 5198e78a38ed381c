#include "input/sequence_store.h"

namespace velmora {

void LoadSequences(std::FILE*, const std::string&, const RunFlags&, const BracketTable&,
                   DiagnosisLog&, SequenceStore&, SymbolOffsetLists&) {}

}  // namespace velmora
