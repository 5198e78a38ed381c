#pragma once
// ProgressMeter: how far the long phases are, for a person watching. The scan and the
// expansion call Start once with their number of seeds and Seed once per seed done. This base
// shows nothing; the run driver puts a terminal meter in its place only when standard error
// is a terminal, so no stream of any other run changes.

#include <cstddef>

namespace velmora {

class ProgressMeter {
 public:
  virtual ~ProgressMeter() = default;
  virtual void Start(std::size_t /*seeds*/) {}
  virtual void Seed() {}
};

}  // namespace velmora
