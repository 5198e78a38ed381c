#include "run/run_files.h"

namespace velmora {

void OpenRunFiles(const RunOptions&, RunFiles&, DiagnosisLog&) {}
void CloseRunFiles(const RunOptions&, RunFiles&, DiagnosisLog&) {}

}  // namespace velmora
