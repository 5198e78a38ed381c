#include "run/session.h"

namespace velmora {

int Run(Session&, int, const char* const*) { return 0; }

}  // namespace velmora
