#include "convolve/orderings.h"

#include "scan/seed_scan.h"

namespace velmora {

void CreateDirectories(Directories&) {}
void BuildOrderings(SampleSet&, Directories&, int) {}
void RemoveFromDirectories(Directories&, Pattern&, int) {}

}  // namespace velmora
