// velmora-report: velmora's results as a biologist reads them. Reads everything, validates it,
// scores and groups the patterns, and only then writes, through temporary files renamed at the
// end, so that a bad input leaves nothing behind.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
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

void AppendNumber(std::string& out, std::int64_t v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// Writers into a buffer already grown to hold what they write.
char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}
char* PutNumber(char* at, std::int64_t v) { return std::to_chars(at, at + 20, v).ptr; }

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
    // Opened as it is, empty, not truncated: ext4 writes a file truncated on opening out to
    // disk when it is closed, which took longer than making the report.
    f.stream =
        std::make_unique<std::ofstream>(f.temp, std::ios::binary | std::ios::in | std::ios::out);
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

struct Report {
  const Sequences& seqs;
  const Results& results;
  const Parameters& params;
  const InputInfo* log;
  const Background& bg;
  bool upperOnly;
  int families;
};

// For the page: nothing in the data may close the script element or open an HTML comment.
// `text` ends outside a JSON string, so no "</" spans two pieces. Appended to `out`.
void AppendForPage(const std::string& text, std::string& out) {
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('<', from)) != std::string::npos; from = at + 1) {
    out.append(text, from, at - from);
    if (text.compare(at, 2, "</") == 0) {
      out += "<\\/";
      ++at;
    } else if (text.compare(at, 4, "<!--") == 0) {
      out += "\\u003c";
    } else {
      out.push_back('<');
    }
  }
  out.append(text, from, std::string::npos);
}

// Pieces of the document as nlohmann dumps them, for the page escaped as AppendForPage does.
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
    std::string escaped;
    AppendForPage(piece, escaped);
    os_ << escaped;
  }

 private:
  std::ostream& os_;
  bool forHtml_;
};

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
      positions.push_back("[" + e.Class().text + "]");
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
  const auto extent = static_cast<std::size_t>(p.extent());
  auto matched = [&](const Site& at) {
    return std::string_view(r.seqs.texts[static_cast<std::size_t>(at.seq)])
        .substr(static_cast<std::size_t>(at.start), extent);
  };
  // Texts the serializer writes as they are (sequence letters, nearly always) are written
  // straight, the same bytes without the serializer's pass over a site object per site, which
  // was the bulk of the document's time.
  bool plain = true;
  for (std::size_t s = 0; s < p.siteCount && plain; ++s) {
    const std::string_view letters = matched(r.results.sites[p.firstSite + s]);
    plain = std::all_of(letters.begin(), letters.end(),
                        [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  }
  if (plain) {
    const std::size_t from = out.size();
    out.resize(from + p.siteCount * (96 + extent));
    char* at = out.data() + from;
    for (std::size_t s = 0; s < p.siteCount; ++s) {
      const Site& site = r.results.sites[p.firstSite + s];
      if (s > 0) *at++ = ',';
      at = Put(at, "{\"seq\":");
      at = PutNumber(at, site.seq);
      at = Put(at, ",\"start\":");
      at = PutNumber(at, static_cast<std::int64_t>(site.start) + 1);
      at = Put(at, ",\"end\":");
      at = PutNumber(at, static_cast<std::int64_t>(site.start) + p.extent());
      at = Put(at, ",\"text\":\"");
      at = Put(at, matched(site));
      at = Put(at, "\"}");
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
    out += "]}";
    return;
  }
  for (std::size_t s = 0; s < p.siteCount; ++s) {
    const Site& at = r.results.sites[p.firstSite + s];
    if (s > 0) out.push_back(',');
    seq = at.seq;
    start = at.start + 1;
    end = at.start + p.extent();
    text.assign(matched(at));
    serializer.dump(site, false, true, 0);
  }
  out += "]}";
}

// One line of the patterns table.
void TableLine(const Pattern& p, bool upperOnly, std::string& out) {
  out.clear();
  AppendNumber(out, p.rank);
  out.push_back('\t');
  AppendNumber(out, p.family);
  out.push_back('\t');
  out += p.text;
  out.push_back('\t');
  out += ToProsite(p, upperOnly);
  out.push_back('\t');
  out += ToRegex(p, upperOnly);
  out.push_back('\t');
  AppendNumber(out, p.support);
  out.push_back('\t');
  AppendNumber(out, p.seqCount);
  out.push_back('\t');
  AppendNumber(out, p.fixed);
  out.push_back('\t');
  AppendNumber(out, p.extent());
  out.push_back('\t');
  out += FormatDouble(p.expected);
  out.push_back('\t');
  out += FormatLog10(p.log10P);
  out.push_back('\t');
  out += FormatLog10(p.log10E);
  out.push_back('\n');
}

// A pattern's lines of the sites table.
void SiteLines(const Report& r, const Pattern& p, std::string& out) {
  const auto extent = static_cast<std::size_t>(p.extent());
  std::size_t most = 0;
  for (std::size_t s = 0; s < p.siteCount; ++s) {
    most += 64 + extent +
            r.seqs.ids[static_cast<std::size_t>(r.results.sites[p.firstSite + s].seq)].size();
  }
  out.resize(most);
  char* at = out.data();
  for (std::size_t s = 0; s < p.siteCount; ++s) {
    const Site& site = r.results.sites[p.firstSite + s];
    const auto seq = static_cast<std::size_t>(site.seq);
    at = PutNumber(at, p.rank);
    *at++ = '\t';
    at = Put(at, r.seqs.ids[seq]);
    *at++ = '\t';
    at = PutNumber(at, static_cast<std::int64_t>(site.start) + 1);
    *at++ = '\t';
    at = PutNumber(at, static_cast<std::int64_t>(site.start) + p.extent());
    *at++ = '\t';
    at = Put(
        at,
        std::string_view(r.seqs.texts[seq]).substr(static_cast<std::size_t>(site.start), extent));
    *at++ = '\n';
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
}

// Every output but the table's header: the table and the sites of `chosen`, the JSON document
// of `chosen` and the page's of `inPage` (a part of it, in the same order). Made a block of
// patterns at a time on several threads and written in order, so that only a block is held.
void WriteAll(std::ostream& table, std::ostream* sites, std::ostream* json, std::ostream* html,
              const Report& r, const std::vector<std::size_t>& chosen,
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
  std::vector<bool> onPage(chosen.size(), false);
  for (std::size_t c = 0, nextInPage = 0; c < chosen.size() && nextInPage < inPage.size(); ++c) {
    if (inPage[nextInPage] == chosen[c]) {
      onPage[c] = true;
      ++nextInPage;
    }
  }
  // Workers make the texts of runs of patterns into a ring of slots, in order of taking; one
  // writer per output writes them in order. A slot is taken again once every writer is past it.
  const bool anySites = sites != nullptr || jsonSink || htmlSink;
  std::vector<std::size_t> runBegin{0};
  for (std::size_t k = 0, weight = 0; k < chosen.size(); ++k) {
    weight += 64 + (anySites ? r.results.patterns[chosen[k]].siteCount : 0);
    if (weight >= 1024) {
      runBegin.push_back(k + 1);
      weight = 0;
    }
  }
  if (runBegin.back() != chosen.size()) runBegin.push_back(chosen.size());
  const std::size_t runs = runBegin.size() - 1;
  struct Slot {
    std::string table, sites, json, page;
    std::atomic<std::size_t> ready{0};  // 1 + the run it holds
  };
  constexpr int kWriters = 4;
  // The writers wait in the kernel most of the time, but not all of it: leave them cores.
  const unsigned workers = std::max(Workers(), kWriters + 1u) - kWriters;
  const std::size_t ring = static_cast<std::size_t>(workers) + 2;
  std::vector<Slot> slots(ring);
  std::atomic<std::size_t> nextTake{0};
  std::ostream* streams[kWriters] = {&table, sites, json, html};
  std::array<std::atomic<std::size_t>, kWriters> written{};
  for (int w = 0; w < kWriters; ++w) {
    if (streams[w] == nullptr) written[static_cast<std::size_t>(w)] = runs;
  }
  std::atomic<std::size_t> progress{0};  // moves with every run written, for waiting
  auto freed = [&]() {
    std::size_t low = runs;
    for (const auto& w : written) low = std::min(low, w.load());
    return low;
  };
  // The texts of one run into a slot.
  auto make = [&](std::size_t run, Slot& s, std::string& piece) {
    s.table.clear();
    s.sites.clear();
    s.json.clear();
    s.page.clear();
    for (std::size_t k = runBegin[run]; k < runBegin[run + 1]; ++k) {
      const std::size_t i = chosen[k];
      const Pattern& p = r.results.patterns[i];
      TableLine(p, r.upperOnly, piece);
      s.table += piece;
      if (sites != nullptr) {
        SiteLines(r, p, piece);
        s.sites += piece;
      }
      if (jsonSink || onPage[k]) PatternText(r, i, piece);
      if (jsonSink) {
        if (k > runBegin[run]) s.json.push_back(',');
        s.json += piece;
      }
      if (onPage[k]) {
        if (!s.page.empty()) s.page.push_back(',');
        AppendForPage(piece, s.page);
      }
    }
  };
  auto work = [&]() {
    std::string piece;
    for (std::size_t run; (run = nextTake.fetch_add(1)) < runs;) {
      for (std::size_t seen = progress.load(); run >= freed() + ring; seen = progress.load()) {
        progress.wait(seen);
      }
      Slot& s = slots[run % ring];
      make(run, s, piece);
      s.ready.store(run + 1);
      s.ready.notify_all();
    }
  };
  // Small writes cost the kernel far more per byte: each output gathers a quarter megabyte.
  constexpr std::size_t kGather = 256 << 10;
  // One run's text of output `which` onto what that output has gathered.
  auto gather = [&](int which, const Slot& s, std::string& pending, bool& first) {
    const std::string& text = which == 0   ? s.table
                              : which == 1 ? s.sites
                              : which == 2 ? s.json
                                           : s.page;
    if (which >= 2 && !text.empty()) {
      if (!first) pending.push_back(',');
      first = false;
    }
    pending += text;
    if (pending.size() >= kGather) {
      streams[which]->write(pending.data(), static_cast<std::streamsize>(pending.size()));
      pending.clear();
    }
  };
  auto write = [&](int which) {
    std::string pending;
    pending.reserve(2 * kGather);
    bool first = true;
    for (std::size_t run = 0; run < runs; ++run) {
      Slot& s = slots[run % ring];
      for (std::size_t seen; (seen = s.ready.load()) != run + 1;) s.ready.wait(seen);
      gather(which, s, pending, first);
      written[static_cast<std::size_t>(which)].store(run + 1);
      progress.fetch_add(1);
      progress.notify_all();
    }
    streams[which]->write(pending.data(), static_cast<std::streamsize>(pending.size()));
  };
  std::vector<int> writers;
  for (int w = 0; w < kWriters; ++w) {
    if (streams[w] != nullptr) writers.push_back(w);
  }
  const auto wanted = static_cast<unsigned>(writers.size()) + workers;
  if (const unsigned together = ThreadsAtHand(wanted); together > writers.size()) {
    // The first jobs write, the rest make the texts; all run at once, since each side waits
    // for the other.
    RunOnThreads(together, [&](unsigned job) {
      if (job < writers.size()) {
        write(writers[job]);
      } else {
        work();
      }
    });
  } else {
    // Too few threads to be had (a memory cap, say): one run after another on this thread.
    std::string piece, pending[kWriters];
    bool first[kWriters] = {true, true, true, true};
    for (std::size_t run = 0; run < runs; ++run) {
      make(run, slots[0], piece);
      for (int w : writers) gather(w, slots[0], pending[w], first[w]);
    }
    for (int w : writers) {
      streams[w]->write(pending[w].data(), static_cast<std::streamsize>(pending[w].size()));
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
  std::ostream* sites = nullptr;
  if (!o.sites.empty()) {
    sites = &outputs.Open(o.sites);
    *sites << "rank\tsequence\tstart\tend\ttext\n";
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
  WriteAll(tsv, sites, o.json.empty() ? nullptr : &outputs.Open(o.json),
           o.html.empty() ? nullptr : &outputs.Open(o.html), report, chosen, inPage);
  outputs.Commit();
  return 0;
}

}  // namespace
}  // namespace vreport

int main(int argc, char** argv) {
  try {
    return vreport::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // A memory cap: a plain message rather than an abort with a core.
    std::cerr << "velmora-report: out of memory\n";
    return 1;
  }
}
