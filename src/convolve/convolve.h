#pragma once
// Convolve: glues two patterns whose ends share a key, keeping the occurrences of the left
// pattern that continue into an occurrence of the right one. The result is the one WorkPattern,
// overwritten by every call; its offset nodes belong to whoever takes the result.

#include <vector>

#include "pattern/records.h"

namespace velmora {

class DiagnosisLog;
struct RunFlags;

inline constexpr int kMatchStackSlots = 45000;
inline constexpr int kWorkPatternRoom = 100000;

class Convolver {
 public:
  Convolver(const RunFlags& flags, const DiagnosisLog& diagnosis);
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;
  ~Convolver();

  /// The WorkPattern, or null when the pair is refused (bracket budget, support, or no
  /// occurrence at all). Ends the process when more than 44,999 occurrences match.
  Pattern* Convolve(Pattern& right, Pattern& left, int keyLen, int convolutionLen,
                    int minSupport);

 private:
  void Glue(const Pattern& left, const Pattern& right, int keyLen);
  void Trace(const Pattern& left, const Pattern& right, bool accepted, int support);

  const RunFlags& flags_;
  const DiagnosisLog& diagnosis_;
  Pattern work_{-1};
  std::vector<velm::CHAR> workSymbols_;
  std::vector<OffsetNode*> matchStack_;
};

}  // namespace velmora
