#pragma once
// Limits of velmora's input that its companion programs share (tidyseq refuses to write more
// sequences than velmora reads). Header only, includes nothing.

namespace velmora {

inline constexpr int kMaxSequences = 1000000;

}  // namespace velmora
