#include "brackets/brackets.h"

namespace velmora {

int ReadBrackets(const std::string&, BracketTable&) { return 0; }
int CoveredBy(const BracketTable&, velm::CHAR, velm::CHAR) { return 0; }
int CompareCoverage(const BracketTable&, velm::CHAR, velm::CHAR) { return 0; }

}  // namespace velmora
