#include "run/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "velm/die.h"
#include "velm/open_for_writing.h"

namespace velmora {
namespace {

// A file as the system knows it, however its path is spelled.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOfPath(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Two names of which one does not exist (yet) are not the same file.
bool SameFile(const std::optional<FileId>& a, const std::optional<FileId>& b) {
  return a && b && *a == *b;
}

void StartFollower(const std::string& debugName) {
  // --pid ends the follower with this process; a plain "tail -f" would outlive the run and
  // keep its output open.
  std::string command = "tail --pid=" + std::to_string(::getpid()) + " -f " + debugName + " &";
  std::cout.flush();
  [[maybe_unused]] int ignored = std::system(command.c_str());
}

void CloseChecked(std::ofstream& stream, const Message& failure, const std::string& name) {
  stream.flush();
  bool written = !stream.fail();
  velm::ForgetOnExit(&stream);
  stream.close();
  if (!written || stream.fail()) Fatal(failure, name);
}

}  // namespace

RunFiles::~RunFiles() {
  velm::ForgetOnExit(&results);
  velm::ForgetOnExit(&debug);
  if (input != nullptr) std::fclose(input);
}

std::string DebugFileName() { return "contrib.debug." + std::to_string(kDebugFileNumber); }

void OpenRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis) {
  const RunFlags& flags = options.flags;
  files.input = std::fopen(options.inputFile.c_str(), "r");
  if (files.input == nullptr) Fatal(kCannotOpenInput);
  struct stat inputStat;
  std::optional<FileId> input;
  if (::fstat(::fileno(files.input), &inputStat) == 0) {
    // A directory opens for reading but every read fails.
    if (S_ISDIR(inputStat.st_mode)) Fatal(kInputIsDirectory, options.inputFile);
    input = FileId{inputStat.st_dev, inputStat.st_ino};
  }

  // Everything that could destroy an input is refused before anything is opened for writing.
  std::optional<FileId> bracketFile;
  if (flags.bracketMode) bracketFile = IdOfPath(options.bracketFile);
  std::optional<FileId> results = IdOfPath(options.resultFile);
  if (SameFile(results, input)) Fatal(kResultsIsInput, options.resultFile);
  if (SameFile(results, bracketFile)) Fatal(kResultsIsBracketFile, options.resultFile);
  const std::string debugName = DebugFileName();
  if (flags.diagnosis) {
    std::optional<FileId> debug = IdOfPath(debugName);
    if (SameFile(debug, input)) Fatal(kDebugIsInput, debugName);
    if (SameFile(debug, bracketFile)) Fatal(kDebugIsBracketFile, debugName);
  }

  if (flags.diagnosis) {
    if (!velm::OpenForWriting(files.debug, debugName)) Fatal(kCannotOpenDebug);
    velm::FlushOnExit(&files.debug);
    diagnosis.Attach(&files.debug);
    // Only now does the diagnosis file surely exist, so a results path naming it (a link
    // included) shows.
    if (SameFile(IdOfPath(options.resultFile), IdOfPath(debugName))) {
      Fatal(kResultsIsDebug, options.resultFile);
    }
  }
  if (!velm::OpenForWriting(files.results, options.resultFile)) Fatal(kCannotOpenResults);
  velm::FlushOnExit(&files.results);
  if (flags.diagnosis) StartFollower(debugName);
}

void CloseRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis) {
  if (files.input != nullptr) {
    std::fclose(files.input);
    files.input = nullptr;
  }
  CloseChecked(files.results, kCannotWriteResults, options.resultFile);
  if (options.flags.diagnosis) {
    diagnosis.Attach(nullptr);
    CloseChecked(files.debug, kCannotWriteDebug, DebugFileName());
  }
}

}  // namespace velmora
