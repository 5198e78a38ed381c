#include "run/run_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "velm/die.h"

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

// The follower's process, for the signal handler to end; 0 while there is none.
volatile std::sig_atomic_t followerPid = 0;

void StartFollower(const std::string& debugName) {
  // --pid ends the follower with this process; a plain "tail -f" would outlive the run and
  // keep its output open.
  std::string pid = "--pid=" + std::to_string(::getpid());
  std::string name = debugName;
  char tail[] = "tail";
  char follow[] = "-f";
  char* argv[] = {tail, pid.data(), follow, name.data(), nullptr};
  std::cout.flush();
  pid_t follower = 0;
  if (::posix_spawnp(&follower, tail, nullptr, nullptr, argv, environ) == 0) {
    followerPid = follower;
  }
}

// SIGTERM, SIGINT and SIGHUP: the one line, then the follower ends and so does the run. The
// text is made before the handler is installed; the handler only reads it.
constexpr int kInterruptions[] = {SIGTERM, SIGINT, SIGHUP};
std::string interruptedText;
struct sigaction previousActions[std::size(kInterruptions)];
bool interruptionsCaught = false;

extern "C" void OnInterruption(int signal) {
  [[maybe_unused]] ssize_t ignored =
      ::write(STDERR_FILENO, interruptedText.data(), interruptedText.size());
  if (followerPid > 0) ::kill(followerPid, SIGTERM);
  ::_exit(128 + signal);
}

// Once the results file is complete, an interruption no longer says otherwise; and a process
// that outlives its run files (a fuzz target) gets its own handlers back.
void ReleaseInterruptions() {
  if (!interruptionsCaught) return;
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    ::sigaction(kInterruptions[i], &previousActions[i], nullptr);
  }
  interruptionsCaught = false;
}

void CatchInterruptions(const std::string& resultFile) {
  ReleaseInterruptions();  // a run in the same process (a fuzz target's) that ended fatally
  interruptedText = kInterrupted;
  interruptedText.replace(interruptedText.find("{}"), 2, resultFile);
  struct sigaction action = {};
  action.sa_handler = OnInterruption;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterruptions) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
    ::sigaction(kInterruptions[i], nullptr, &previousActions[i]);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kInterruptions[i], &action, nullptr);
  }
  interruptionsCaught = true;
}

bool IsSpecial(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// Standard input named as a file (/dev/stdin) keeps its own way of failing or working.
bool IsStandardInput(const struct stat& st) {
  struct stat in;
  return ::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

// A pipe, socket or device, other than standard input: it cannot be read twice, and opening
// a FIFO would wait for a writer.
bool RefusedAsInput(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && IsSpecial(st.st_mode) && !IsStandardInput(st);
}

std::FILE* OpenInput(const std::string& name) {
  if (RefusedAsInput(name)) Fatal(kInputNotRegular, name);
  // Non-blocking, so that a FIFO put in place after the check is refused below, not waited on.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fatal(kCannotOpenInput);
  struct stat st;
  if (::fstat(fd, &st) == 0 && IsSpecial(st.st_mode) && !IsStandardInput(st)) {
    ::close(fd);
    Fatal(kInputNotRegular, name);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) Fatal(kCannotOpenInput);
  return file;
}

// The diagnosis file has a fixed name in the current directory, the classic place for a
// planted link: it is opened without following one, and only a regular file with no other name
// (a hard link) is emptied, once this run holds it alone. Returns the descriptor that holds
// the lock.
int OpenDebugFile(const std::string& name, std::ofstream& stream) {
  struct stat st;
  // A directory keeps the plain failure to open.
  if (::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
      (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    Fatal(kDebugNotRegular, name);
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
  if (fd < 0 && (errno == ELOOP || errno == ENXIO)) Fatal(kDebugNotRegular, name);
  if (fd < 0) Fatal(kCannotOpenDebug);
  const Message* refusal = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    refusal = &kDebugNotRegular;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // Another run writes it; a file system without locks lets the run go on unlocked.
    refusal = &kDebugInUse;
  }
  if (refusal != nullptr) {
    ::close(fd);
    Fatal(*refusal, name);
  }
  if (::ftruncate(fd, 0) != 0) Fatal(kCannotOpenDebug);
  // The stream writes to the file just checked, whatever the name has come to mean since.
  const auto mode = std::ios::out | std::ios::trunc | std::ios::binary;
  stream.open("/proc/self/fd/" + std::to_string(fd), mode);
  if (!stream.is_open()) stream.open(name, mode);
  if (!stream.is_open()) Fatal(kCannotOpenDebug);
  return fd;
}

void CloseChecked(ResultsStream& stream, const Message& failure, const std::string& name) {
  stream.flush();
  bool written = !stream.fail();
  velm::ForgetOnExit(&stream);
  if (!stream.file().Close() || !written) Fatal(failure, name);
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
  ReleaseInterruptions();
  velm::ForgetOnExit(&results);
  velm::ForgetOnExit(&debug);
  if (input != nullptr) std::fclose(input);
  if (debugLock >= 0) ::close(debugLock);
}

std::string DebugFileName() { return "contrib.debug." + std::to_string(kDebugFileNumber); }

void OpenRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis) {
  const RunFlags& flags = options.flags;
  files.input = OpenInput(options.inputFile);
  struct stat inputStat;
  std::optional<FileId> input;
  if (::fstat(::fileno(files.input), &inputStat) == 0) {
    // A directory opens for reading but every read fails.
    if (S_ISDIR(inputStat.st_mode)) Fatal(kInputIsDirectory, options.inputFile);
    input = FileId{inputStat.st_dev, inputStat.st_ino};
  }

  // Everything that could destroy an input is refused before anything is opened for writing.
  std::optional<FileId> bracketFile;
  if (flags.bracketMode) {
    if (RefusedAsInput(options.bracketFile)) Fatal(kBracketFileNotRegular, options.bracketFile);
    bracketFile = IdOfPath(options.bracketFile);
  }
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
    files.debugLock = OpenDebugFile(debugName, files.debug);
    velm::FlushOnExit(&files.debug);
    diagnosis.Attach(&files.debug);
    // Only now does the diagnosis file surely exist, so a results path naming it (a link
    // included) shows.
    if (SameFile(IdOfPath(options.resultFile), IdOfPath(debugName))) {
      Fatal(kResultsIsDebug, options.resultFile);
    }
  }
  if (!files.results.file().Open(options.resultFile)) Fatal(kCannotOpenResults);
  velm::FlushOnExit(&files.results);
  CatchInterruptions(options.resultFile);
  if (flags.diagnosis) StartFollower(debugName);
}

void CloseRunFiles(const RunOptions& options, RunFiles& files, DiagnosisLog& diagnosis) {
  if (files.input != nullptr) {
    std::fclose(files.input);
    files.input = nullptr;
  }
  CloseChecked(files.results, kCannotWriteResults, options.resultFile);
  ReleaseInterruptions();
  if (options.flags.diagnosis) {
    diagnosis.Attach(nullptr);
    CloseChecked(files.debug, kCannotWriteDebug, DebugFileName());
    ::close(files.debugLock);
    files.debugLock = -1;
  }
}

}  // namespace velmora
