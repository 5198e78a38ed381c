#pragma once
// The convolution phase: grows patterns on the PatternStack from the elementary patterns,
// drops those a combination makes redundant, and reports the maximal ones.

namespace velmora {

struct Session;

void ExpandPat(Session& session, int convolutionLen, int maxSupport, int minSupport);

}  // namespace velmora
