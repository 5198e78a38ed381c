#pragma once
// The files of a run: the input (read twice), the results file and, with -d, the diagnosis
// file with its follower on the console. Opened once after validation, closed once at the end.
// No run file is ever opened over the input or the bracket file.

#include <cstdio>
#include <fstream>
#include <string>

#include "base/diagnosis.h"
#include "pattern/results_stream.h"
#include "run/options.h"

namespace velmora {

/// The diagnosis file is always contrib.debug.1234 in the current directory: each -d run
/// replaces the last one's.
inline constexpr int kDebugFileNumber = 1234;
std::string DebugFileName();

struct RunFiles {
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  /// Leaves nothing registered for the exit flush and closes the input.
  ~RunFiles();

  std::FILE* input = nullptr;
  ResultsStream results;
  std::ofstream debug;  // open only with -d
  int debugLock = -1;   // with -d, holds the diagnosis file's lock to the end
};

/// Opens input, diagnosis file, results file in that order, then starts the follower. Every
/// failure ends the process; a run file that is the input or the bracket file, both run files
/// being one, or an input or bracket file that is a pipe, socket or device (standard input
/// aside), ends it before anything is opened for writing. The diagnosis file must be a
/// regular file, not a link, that no other run holds locked, else nothing is emptied. The open
/// output streams are flushed by every exit, fatal ones included. From here to the end of the
/// results file, SIGTERM, SIGINT and SIGHUP end the run with a line saying it is incomplete.
void OpenRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis);

/// Closes input, results and diagnosis file in that order. A failed write ends the run with
/// a message naming the file.
void CloseRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis);

}  // namespace velmora
