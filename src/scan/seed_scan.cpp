#include "scan/seed_scan.h"

#include "run/session.h"

namespace velmora {

void GenerateSampleList(Session&, int, int, int, int) {}

}  // namespace velmora
