#include "input/offset_lists.h"

namespace velmora {

void SymbolOffsetLists::RegisterOffset(int, std::int32_t*) {}
void SymbolOffsetLists::EmptyAll() {}

}  // namespace velmora
