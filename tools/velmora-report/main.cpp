// velmora-report: velmora's results as a biologist reads them. Reads everything, validates it,
// scores and groups the patterns, and only then writes, through temporary files renamed at the
// end, so that a bad input leaves nothing behind.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "page_html.h"
#include "report.h"

namespace vreport {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kVersion = VELMORA_REPORT_VERSION;
constexpr std::string_view kToken = "__VELMORA_REPORT_JSON__";

constexpr const char* kUsage =
    "Usage: velmora-report [options] SEQUENCES RESULTS\n"
    "Ranks, names and groups the patterns of a velmora run. SEQUENCES is the file velmora read,\n"
    "RESULTS the file it wrote (with or without -p).\n"
    "\n"
    "  --log FILE          velmora's console output of the run (gives its options: -v, -u, -r "
    "...)\n"
    "  --patterns FILE     patterns table, TSV (default: standard output; - is standard output)\n"
    "  --sites FILE        sites table, TSV: rank, sequence, start, end, text\n"
    "  --json FILE         everything as one JSON document, with the inputs' SHA-256\n"
    "  --html FILE         a self-contained HTML page of the report\n"
    "  --html-top N        families kept in the HTML page (default 200)\n"
    "  --top N             write only the N best-ranked patterns (families with --families-only)\n"
    "  --min-evalue X      write only patterns whose E-value is at most X\n"
    "  --families-only     one pattern per family: its best-ranked member\n"
    "  --version           print the version and exit\n"
    "  -h, --help          print this help and exit\n";

struct Options {
  std::string sequences, results, log;
  std::string patterns = "-", sites, json, html;
  long long htmlTop = 200;
  long long top = -1;
  double minEvalue = -1;
  bool familiesOnly = false;
};

// Temporary outputs not yet renamed; a failure removes them.
std::vector<std::string>& PendingFiles() {
  static std::vector<std::string> files;
  return files;
}

[[noreturn]] void Fail(const std::string& text) {
  for (const std::string& f : PendingFiles()) std::remove(f.c_str());
  std::cerr << text << '\n';
  std::exit(1);
}

[[noreturn]] void UsageError(const std::string& what) {
  Fail("velmora-report: " + what + " (velmora-report -h for help)");
}

long long ParseCountOption(const std::string& option, const std::string& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno != 0 || v < 0 || value[0] == '-' || value[0] == '+') {
    UsageError(option + " needs a number of 0 or more, not '" + value + "'");
  }
  return v;
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    auto take = [&]() {
      if (hasValue) return value;
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "velmora-report " << kVersion << '\n';
      std::exit(0);
    } else if (arg == "--log") {
      o.log = take();
    } else if (arg == "--patterns") {
      o.patterns = take();
    } else if (arg == "--sites") {
      o.sites = take();
    } else if (arg == "--json") {
      o.json = take();
    } else if (arg == "--html") {
      o.html = take();
    } else if (arg == "--html-top") {
      o.htmlTop = ParseCountOption(arg, take());
    } else if (arg == "--top") {
      o.top = ParseCountOption(arg, take());
    } else if (arg == "--min-evalue") {
      const std::string v = take();
      char* end = nullptr;
      o.minEvalue = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.minEvalue >= 0)) {
        UsageError("--min-evalue needs a number of 0 or more, not '" + v + "'");
      }
    } else if (arg == "--families-only") {
      o.familiesOnly = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      UsageError("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
    if (hasValue && (arg == "--families-only")) UsageError(arg + " takes no value");
  }
  if (files.size() != 2) UsageError("give two files: SEQUENCES RESULTS");
  o.sequences = files[0];
  o.results = files[1];
  return o;
}

// 10^l written like %.3g, also below the range of a double.
std::string FormatLog10(double l) {
  char buf[64];
  if (std::isinf(l) && l < 0) return "0";
  if (l > -300) {
    std::snprintf(buf, sizeof buf, "%.3g", std::pow(10.0, l));
    return buf;
  }
  double e = std::floor(l);
  double m = std::pow(10.0, l - e);
  if (m >= 9.995) {
    m /= 10;
    e += 1;
  }
  std::snprintf(buf, sizeof buf, "%.2fe%.0f", m, e);
  return buf;
}

std::string FormatDouble(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

Json NumberOrNull(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Output files: written under a temporary name beside the target, renamed when all are done.
// A target that exists and is not a regular file (a device such as /dev/null, a FIFO, a link)
// is written in place at the end instead: a rename would replace the device or the link.
class Outputs {
 public:
  std::ostream& Open(const std::string& name) {
    if (name == "-") return stdoutBuffer_;
    File& f = files_.emplace_back();
    f.name = name;
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      f.buffer = std::make_unique<std::ostringstream>();
      return *f.buffer;
    }
    f.temp = name + ".tmp-XXXXXX";
    std::vector<char> pattern(f.temp.begin(), f.temp.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    if (fd < 0) Fail("velmora-report: " + name + ": " + std::strerror(errno));
    close(fd);
    f.temp.assign(pattern.data());
    PendingFiles().push_back(f.temp);
    f.stream = std::make_unique<std::ofstream>(f.temp, std::ios::binary | std::ios::trunc);
    if (!*f.stream) Fail("velmora-report: " + name + ": cannot write");
    return *f.stream;
  }
  void Commit() {
    for (auto& f : files_) {
      if (f.buffer != nullptr) continue;
      f.stream->flush();
      if (!*f.stream) Fail("velmora-report: " + f.name + ": write failed");
      f.stream->close();
      // Made like any new file: 0666 under the umask (mkstemp makes 0600).
      const mode_t mask = umask(0);
      umask(mask);
      chmod(f.temp.c_str(), 0666 & ~mask);
    }
    for (auto& f : files_) {
      if (f.buffer != nullptr) {
        std::ofstream direct(f.name, std::ios::binary);
        const std::string text = f.buffer->str();
        direct.write(text.data(), static_cast<std::streamsize>(text.size()));
        direct.flush();
        if (!direct) Fail("velmora-report: " + f.name + ": write failed");
        continue;
      }
      if (std::rename(f.temp.c_str(), f.name.c_str()) != 0) {
        Fail("velmora-report: " + f.name + ": " + std::strerror(errno));
      }
    }
    PendingFiles().clear();
    const std::string out = stdoutBuffer_.str();
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) Fail("velmora-report: standard output: write failed");
  }

 private:
  struct File {
    std::string name, temp;
    std::unique_ptr<std::ofstream> stream;
    std::unique_ptr<std::ostringstream> buffer;  // a target that is not a regular file
  };
  std::vector<File> files_;
  std::ostringstream stdoutBuffer_;
};

void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat o {};
  if (output.empty() || output == "-" || stat(output.c_str(), &o) != 0) return;
  for (const std::string& in : inputs) {
    struct stat i {};
    if (!in.empty() && stat(in.c_str(), &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino) {
      Fail("velmora-report: " + output + ": is an input; not overwritten");
    }
  }
}

Json InputJson(const InputInfo& info) {
  return Json{{"name", info.name}, {"size", info.size}, {"sha256", info.sha256}};
}

Json ParametersJson(const Parameters& params) {
  Json j = Json::object();
  if (!params.known) return j;
  // In the echo's order.
  for (char letter : std::string("lwiockqbnmvudpgsr")) {
    const std::string key(1, letter);
    if (auto it = params.numbers.find(letter); it != params.numbers.end()) {
      j[key] = it->second ? Json(*it->second) : Json(nullptr);
    } else if (auto jt = params.names.find(letter); jt != params.names.end()) {
      j[key] = jt->second ? Json(*jt->second) : Json(nullptr);
    } else if (auto kt = params.flags.find(letter); kt != params.flags.end()) {
      j[key] = kt->second;
    }
  }
  return j;
}

std::string SiteText(const Sequences& seqs, const Site& s, int extent) {
  return seqs.texts[static_cast<std::size_t>(s.seq)].substr(static_cast<std::size_t>(s.start),
                                                            static_cast<std::size_t>(extent));
}

struct Report {
  const Sequences& seqs;
  const Results& results;
  const Parameters& params;
  const InputInfo* log;
  const Background& bg;
  bool upperOnly;
  int families;
};

// Pieces of the document as nlohmann dumps them; for the page, nothing in the data may close
// the script element or open an HTML comment. A piece ends outside a string, so no "</" spans
// two of them.
class JsonSink {
 public:
  JsonSink(std::ostream& os, bool forHtml) : os_(os), forHtml_(forHtml) {}
  void Raw(std::string_view text) { os_ << text; }
  void Value(const Json& j) { Text(j.dump(-1, ' ', true, Json::error_handler_t::replace)); }
  void Text(const std::string& piece) {
    if (!forHtml_) {
      os_ << piece;
      return;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = piece.find('<', from)) != std::string::npos; from = at + 1) {
      os_.write(piece.data() + from, static_cast<std::streamsize>(at - from));
      if (piece.compare(at, 2, "</") == 0) {
        os_ << "<\\/";
        ++at;
      } else if (piece.compare(at, 4, "<!--") == 0) {
        os_ << "\\u003c";
      } else {
        os_.put('<');
      }
    }
    os_.write(piece.data() + from, static_cast<std::streamsize>(piece.size() - from));
  }

 private:
  std::ostream& os_;
  bool forHtml_;
};

// The document of the given patterns (indexes in rank order), their families first-seen first.
// Written pattern by pattern: only one pattern's sites are ever held as JSON.
// The document's members before the patterns, for the given patterns (indexes in rank order),
// their families first-seen first; it is left open for the patterns.
void WriteHead(JsonSink& out, const Report& r, const std::vector<std::size_t>& chosen) {
  const auto& ps = r.results.patterns;
  Json doc;
  doc["program"] = {{"name", "velmora-report"}, {"version", kVersion}};
  doc["inputs"] = {{"sequences", InputJson(r.seqs.info)},
                   {"results", InputJson(r.results.info)},
                   {"log", r.log != nullptr ? InputJson(*r.log) : Json(nullptr)}};
  doc["parameters"] = ParametersJson(r.params);
  doc["alphabet"] = r.bg.dna ? "dna" : "protein";
  Json background = Json::object();
  for (int c = 0; c < 256; ++c) {
    if (r.bg.freq[c] > 0) background[std::string(1, static_cast<char>(c))] = r.bg.freq[c];
  }
  doc["background"] = background;
  std::int64_t residues = 0;
  for (const std::string& t : r.seqs.texts) residues += static_cast<std::int64_t>(t.size());
  std::vector<int> familyOrder;
  std::map<int, std::vector<int>> members;
  for (std::size_t i : chosen) {
    auto& m = members[ps[i].family];
    if (m.empty()) familyOrder.push_back(ps[i].family);
    m.push_back(ps[i].rank);
  }
  const auto shown = static_cast<std::int64_t>(familyOrder.size());
  doc["summary"] = {{"sequences", r.seqs.size()}, {"residues", residues},
                    {"patterns", ps.size()},      {"families", r.families},
                    {"shownFamilies", shown},     {"omittedFamilies", r.families - shown}};
  Json sequences = Json::array();
  for (std::size_t s = 0; s < r.seqs.size(); ++s) {
    sequences.push_back({{"id", r.seqs.ids[s]}, {"length", r.seqs.texts[s].size()}});
  }
  doc["sequences"] = std::move(sequences);
  Json families = Json::array();
  for (int f : familyOrder) {
    families.push_back({{"family", f}, {"best", members[f].front()}, {"members", members[f]}});
  }
  doc["families"] = std::move(families);
  std::string head = doc.dump(-1, ' ', true, Json::error_handler_t::replace);
  head.pop_back();  // the closing brace: the patterns follow
  out.Text(head);
  out.Raw(",\"patterns\":[");
}

// One pattern's JSON into `out`, as dump(-1, ' ', true, replace) writes it. Its sites (the
// last member) go through nlohmann's serializer one by one, from one object reused, so that
// no object is built per site.
void PatternText(const Report& r, std::size_t i, std::string& out) {
  const auto& ps = r.results.patterns;
  const Pattern& p = ps[i];
  Json positions = Json::array();
  for (const Element& e : p.elements) {
    if (e.kind == Element::kDot) {
      positions.push_back(".");
    } else if (e.kind == Element::kChar) {
      positions.push_back(std::string(1, static_cast<char>(e.c)));
    } else {
      positions.push_back("[" + e.klass->text + "]");
    }
  }
  const Json head = {{"rank", p.rank},
                     {"family", p.family},
                     {"pattern", p.text},
                     {"prosite", ToProsite(p, r.upperOnly)},
                     {"regex", ToRegex(p, r.upperOnly)},
                     {"support", p.support},
                     {"sequences", p.seqCount},
                     {"fixed", p.fixed},
                     {"extent", p.extent()},
                     {"positions", std::move(positions)},
                     {"expected", NumberOrNull(p.expected)},
                     {"pvalue", NumberOrNull(std::pow(10.0, p.log10P))},
                     {"log10Pvalue", NumberOrNull(p.log10P)},
                     {"evalue", NumberOrNull(std::pow(10.0, p.log10E))},
                     {"log10Evalue", NumberOrNull(p.log10E)}};
  out.clear();
  // The library's own serializer, which dump() wraps, writes the sites one by one into the
  // reused buffer without a JSON array per pattern. It lives in the library's detail namespace
  // (stable through 3.x, Debian's 3.11); should it move, dump() of one site at a time is the
  // slower public form.
  nlohmann::detail::serializer<Json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      Json::error_handler_t::replace);
  serializer.dump(head, false, true, 0);
  out.pop_back();  // the closing brace: the sites follow
  out += ",\"sites\":[";
  thread_local Json site = {{"seq", 0}, {"start", 0}, {"end", 0}, {"text", ""}};
  auto& seq = site["seq"].get_ref<Json::number_integer_t&>();
  auto& start = site["start"].get_ref<Json::number_integer_t&>();
  auto& end = site["end"].get_ref<Json::number_integer_t&>();
  auto& text = site["text"].get_ref<std::string&>();
  for (std::size_t s = 0; s < p.siteCount; ++s) {
    const Site& at = r.results.sites[p.firstSite + s];
    seq = at.seq;
    start = at.start + 1;
    end = at.start + p.extent();
    text.assign(r.seqs.texts[static_cast<std::size_t>(at.seq)], static_cast<std::size_t>(at.start),
                static_cast<std::size_t>(p.extent()));
    if (s > 0) out.push_back(',');
    serializer.dump(site, false, true, 0);
  }
  out += "]}";
}

// The JSON document of `chosen` and the page's of `inPage` (a part of it, in the same order),
// written pattern by pattern: one pattern's JSON is made once and only it is held.
void WriteDocuments(std::ostream* json, std::ostream* html, const Report& r,
                    const std::vector<std::size_t>& chosen,
                    const std::vector<std::size_t>& inPage) {
  const std::string_view page(reinterpret_cast<const char*>(kPageHtml), kPageHtmlSize);
  const std::size_t at = page.find(kToken);
  if (html != nullptr && at == std::string_view::npos) {
    Fail("velmora-report: the built-in page has no data token");
  }
  std::optional<JsonSink> jsonSink, htmlSink;
  if (json != nullptr) WriteHead(jsonSink.emplace(*json, false), r, chosen);
  if (html != nullptr) {
    *html << page.substr(0, at);
    WriteHead(htmlSink.emplace(*html, true), r, inPage);
  }
  // The patterns to write, by index into `chosen`; made into JSON a block at a time on several
  // threads, written in order.
  std::vector<std::size_t> wanted;
  std::vector<bool> onPage;
  for (std::size_t c = 0, nextInPage = 0; c < chosen.size(); ++c) {
    const bool page = htmlSink && nextInPage < inPage.size() && inPage[nextInPage] == chosen[c];
    if (page) ++nextInPage;
    if (jsonSink || page) {
      wanted.push_back(c);
      onPage.push_back(page);
    }
  }
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::size_t block = 16 * workers;
  std::vector<std::string> texts(std::min(block, wanted.size()));
  bool firstOnPage = true;
  for (std::size_t from = 0; from < wanted.size(); from += block) {
    const std::size_t n = std::min(block, wanted.size() - from);
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
      for (std::size_t k; (k = next.fetch_add(1)) < n;) {
        PatternText(r, chosen[wanted[from + k]], texts[k]);
      }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers && w < n; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < n; ++k) {
      if (jsonSink) {
        jsonSink->Raw(from + k == 0 ? "" : ",");
        jsonSink->Text(texts[k]);
      }
      if (onPage[from + k]) {
        htmlSink->Raw(firstOnPage ? "" : ",");
        htmlSink->Text(texts[k]);
        firstOnPage = false;
      }
    }
  }
  if (jsonSink) jsonSink->Raw("]}\n");
  if (htmlSink) {
    htmlSink->Raw("]}");
    *html << page.substr(at + kToken.size());
  }
}

int Main(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
  for (const std::string& out : {o.patterns, o.sites, o.json, o.html}) {
    CheckNotAnInput(out, {o.sequences, o.results, o.log});
  }

  Parameters params;
  InputInfo logInfo;
  if (!o.log.empty()) {
    if (auto e = ReadLog(o.log, params, logInfo)) Fail(e->Text());
  }
  Sequences seqs;
  if (auto e = ReadSequences(o.sequences, seqs)) Fail(e->Text());
  Results results;
  if (auto e = ReadResults(o.results, seqs, params, results)) Fail(e->Text());
  const bool upperOnly = params.Flag('u');
  const bool bySequences = params.Flag('v');
  if (results.anyMatched && params.Flag('r')) {
    std::cerr << "velmora-report: " << o.results
              << ": the run used -r without -p: the sites are every match, not the occurrences "
                 "velmora kept\n";
  }

  const Background bg = ComputeBackground(seqs, upperOnly);
  Score(results, seqs, bg, bySequences, upperOnly);
  const int families = RankAndGroup(results, bySequences);

  // What is written: E-value filter, one per family, then the top N.
  std::vector<std::size_t> chosen;
  std::vector<bool> familySeen(static_cast<std::size_t>(families) + 1, false);
  const double maxLog10E = o.minEvalue >= 0 ? std::log10(o.minEvalue) : HUGE_VAL;
  for (std::size_t i = 0; i < results.patterns.size(); ++i) {
    const Pattern& p = results.patterns[i];
    if (o.top >= 0 && static_cast<long long>(chosen.size()) >= o.top) break;
    if (o.familiesOnly) {
      if (familySeen[static_cast<std::size_t>(p.family)]) continue;
      familySeen[static_cast<std::size_t>(p.family)] = true;
    }
    if (!(p.log10E <= maxLog10E)) continue;
    chosen.push_back(i);
  }

  const Report report{seqs, results,   params,  o.log.empty() ? nullptr : &logInfo,
                      bg,   upperOnly, families};
  Outputs outputs;
  std::ostream& tsv = outputs.Open(o.patterns);
  tsv << "rank\tfamily\tpattern\tprosite\tregex\tsupport\tsequences\tfixed\textent\texpected"
         "\tpvalue\tevalue\n";
  for (std::size_t i : chosen) {
    const Pattern& p = results.patterns[i];
    tsv << p.rank << '\t' << p.family << '\t' << p.text << '\t' << ToProsite(p, upperOnly) << '\t'
        << ToRegex(p, upperOnly) << '\t' << p.support << '\t' << p.seqCount << '\t' << p.fixed
        << '\t' << p.extent() << '\t' << FormatDouble(p.expected) << '\t' << FormatLog10(p.log10P)
        << '\t' << FormatLog10(p.log10E) << '\n';
  }
  if (!o.sites.empty()) {
    std::ostream& os = outputs.Open(o.sites);
    os << "rank\tsequence\tstart\tend\ttext\n";
    for (std::size_t i : chosen) {
      const Pattern& p = results.patterns[i];
      for (std::size_t s = 0; s < p.siteCount; ++s) {
        const Site& site = results.sites[p.firstSite + s];
        os << p.rank << '\t' << seqs.ids[static_cast<std::size_t>(site.seq)] << '\t'
           << site.start + 1 << '\t' << site.start + p.extent() << '\t'
           << SiteText(seqs, site, p.extent()) << '\n';
      }
    }
  }
  std::vector<std::size_t> inPage;
  if (!o.html.empty()) {
    std::vector<bool> kept(static_cast<std::size_t>(families) + 1, false);
    long long shown = 0;
    for (std::size_t i : chosen) {
      const auto f = static_cast<std::size_t>(results.patterns[i].family);
      if (!kept[f]) {
        if (shown >= o.htmlTop) continue;
        kept[f] = true;
        ++shown;
      }
      inPage.push_back(i);
    }
  }
  WriteDocuments(o.json.empty() ? nullptr : &outputs.Open(o.json),
                 o.html.empty() ? nullptr : &outputs.Open(o.html), report, chosen, inPage);
  outputs.Commit();
  return 0;
}

}  // namespace
}  // namespace vreport

int main(int argc, char** argv) { return vreport::Main(argc, argv); }
