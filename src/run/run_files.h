#pragma once
// The files of a run: the input (read twice), the results file and, with -d, the diagnosis
// file with its follower on the console. Opened once after validation, closed once at the end.

#include <cstdio>
#include <fstream>

#include "run/diagnosis.h"
#include "run/options.h"

namespace velmora {

struct RunFiles {
  std::FILE* input = nullptr;
  std::ofstream results;
  std::ofstream debug;  // open only with -d
};

/// Opens input, diagnosis file, results file in that order, then starts the follower. Every
/// failure ends the process; nothing is opened for writing over an input.
void OpenRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis);

/// Closes input, results and diagnosis file in that order. A failed write ends the run with
/// a message naming the file.
void CloseRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis);

}  // namespace velmora
