#include "convolve/expand.h"

#include "run/session.h"

namespace velmora {

void ExpandPat(Session&, int, int, int) {}

}  // namespace velmora
