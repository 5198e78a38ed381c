#include <iostream>

#include "convolve/expand.h"
#include "run/session.h"
#include "scan/seed_scan.h"
#include "velm/symbol_string.h"

namespace velmora {
namespace {

void Progress(std::string_view text) { std::cout << text << std::endl; }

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
  if (flags.bracketMode) ReadBrackets(options.bracketFile, session.brackets);
  writer.WriteHeader();

  Progress(kStartScanning);
  LoadSequences(files.input, options.inputFile, diagnosis, session.store);
  session.offsetLists.Build(session.store, flags, session.brackets);
  const ScanLimits scan{options.templateLen, options.patternLen, options.minSupport,
                        options.convolutionLen};
  GenerateSampleList(scan, flags, session.store, session.brackets, session.offsetLists,
                     session.offsetStack, writer, diagnosis, session.samples);
  Progress(kDoneScanning);
  if (flags.sampleOnly) {
    CloseRunFiles(options, files, diagnosis);
    return 0;
  }

  CreateDirectories(session.directories);
  diagnosis.Stamp(kStartOrderings);
  BuildOrderings(session.samples, session.directories, options.convolutionLen);
  diagnosis.Stamp(kFinishOrderings);
  velm::UseStaticAllocation(ArenaUnits(options));
  options.maxSupport = ClampMaxSupport(options.maxSupport, session.samples.largestSampleSupport);

  Progress(kStartConvolution);
  const ExpansionLimits expansion{options.convolutionLen, options.maxSupport, options.minSupport};
  ExpandPat(expansion, flags, session.samples, session.directories, session.patternStack,
            session.convolver, session.maximality, session.offsetStack, writer, diagnosis);
  Progress(kDoneConvolution);
  CloseRunFiles(options, files, diagnosis);
  Progress(kRunComplete);
  return 0;
}

}  // namespace velmora
