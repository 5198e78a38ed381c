#include <iostream>
#include <optional>
#include <vector>

#include "base/page_release.h"
#include "base/threads.h"
#include "convolve/expand.h"
#include "run/session.h"
#include "scan/seed_scan.h"
#include "velm/symbol_string.h"

namespace velmora {
namespace {

void Progress(std::string_view text) { std::cout << text << std::endl; }

// Read as words in threes, a FASTA file gives a run that looks fine and means nothing.
void WarnFastaGiven(const std::string& inputFile, char mark) {
  std::cerr << "velmora: warning: " << inputFile
            << " looks like FASTA or FASTQ (its first word begins with '" << mark
            << "'); velmora reads it as words in threes (ID LENGTH SEQUENCE) all the same. "
               "Convert it first: tidyseq "
            << inputFile << " -o " << inputFile << ".seq" << std::endl;
}

}  // namespace

int Run(Session& session, int argc, const char* const* argv) {
  if (argc <= 1) {
    WriteUsage(std::cout, argc == 1 && argv[0] != nullptr ? argv[0] : "");
    std::cout.flush();
    return 1;
  }
  RunOptions& options = session.options;
  if (auto failure = ParseOptions(argc, argv, options)) Fatal(failure->message, failure->detail);
  WriteOptionsEcho(std::cout, options);
  if (auto failure = ValidateOptions(options, std::cout)) Fatal(failure->message, failure->detail);
  const RunFlags& flags = options.flags;
  DiagnosisLog& diagnosis = session.diagnosis;
  PatternWriter& writer = session.writer;

  RunFiles& files = session.files;
  OpenRunFiles(options, files, diagnosis);
  if (char mark = FastaOrFastqMark(files.input)) WarnFastaGiven(options.inputFile, mark);
  // With -d the follower and "date" write to the console too; the diagnosis file is the view.
  TerminalProgress& progress = session.progress;
  if (!flags.diagnosis && TerminalProgress::Wanted()) progress.Activate(writer);
  if (flags.bracketMode) ReadBrackets(options.bracketFile, session.brackets);
  writer.WriteHeader();

  // One team of threads for every parallel phase of the run, rather than threads started and
  // ended by each phase. It has a helper per thread, for the phases whose own work keeps this
  // thread (the scan's replay, the expansion).
  std::optional<ThreadTeam> team;
  if (const int threads = ThreadCount(); threads > 1) team.emplace(threads + 1);
  Progress(kStartScanning);
  progress.Begin("reading the sequences");
  LoadSequences(files.input, options.inputFile, diagnosis, session.store);
  session.offsetLists.Build(session.store, flags, session.brackets);
  progress.Begin("scan", &session.samples.sampleList.size);
  const ScanLimits scan{options.templateLen, options.patternLen, options.minSupport,
                        options.convolutionLen};
  GenerateSampleList(scan, flags, session.store, session.brackets, session.offsetLists,
                     session.offsetStack, writer, diagnosis, session.samples, progress);
  progress.End();
  Progress(kDoneScanning);
  if (flags.sampleOnly) {
    CloseRunFiles(options, files, diagnosis);
    return 0;
  }

  CreateDirectories(session.directories, SketchLayout(session.store, flags.bySequences,
                                                      options.convolutionLen, options.minSupport));
  progress.Begin("ordering", &session.samples.sampleList.size);
  diagnosis.Stamp(kStartOrderings);
  BuildOrderings(session.samples, session.directories, options.convolutionLen);
  diagnosis.Stamp(kFinishOrderings);
  velm::UseStaticAllocation(ArenaUnits(options), options.memorySize != kNotSet);
  options.maxSupport = ClampMaxSupport(options.maxSupport, session.samples.largestSampleSupport);

  progress.End();
  Progress(kStartConvolution);
  progress.Begin("convolution");
  const ExpansionLimits expansion{options.convolutionLen, options.maxSupport, options.minSupport};
  // The expansion hands over a line per reported pattern: on several threads one of them does
  // the writing; on one, the lines go in a call every 2 ms.
  if (ThreadCount() > 1) files.results.file().StartWriter();
  ExpandPat(expansion, flags, session.store, session.samples, session.directories,
            session.patternStack, session.convolver, session.maximality, session.offsetStack,
            writer, diagnosis, progress);
  files.results.file().StopWriter();
  progress.End();
  Progress(kDoneConvolution);
  CloseRunFiles(options, files, diagnosis);
  Progress(kRunComplete);
  return 0;
}

void ReleaseMemory(Session& session) {
  std::vector<MemoryBlock> blocks;
  session.offsetStack.AddBlocks(blocks);
  session.samples.symbols.AddBlocks(blocks);
  session.maximality.AddBlocks(blocks);
  const auto add = [&](const void* block, std::size_t bytes) { blocks.push_back({block, bytes}); };
  Pattern::Pool::ForEachBlock(add);
  DirEntry::Pool::ForEachBlock(add);
  Signature::Pool::ForEachBlock(add);
  ReleasePages(blocks, ThreadCount());
}

}  // namespace velmora
