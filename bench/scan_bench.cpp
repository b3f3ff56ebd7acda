// Throughput of link extraction on large generated pages, against a plain
// search for the attribute names and against a real HTML parser (Gumbo).
//
//   velmora_scan_bench [runs]     (default 7; the median of the runs counts)
//
// The pages are UTF-8 with some non-ASCII text and links. "scan alone" is
// both passes of NextAttributeValue with IsUsableLink over a lower-case copy
// made beforehand, as the plain search gets it; "decoding" is DecodePage of
// the bytes; "whole listing" is decoding, ExtractLinks (lower-casing
// included) and the sorted list.
#include <gumbo.h>

#include <memory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/page_generator.h"
#include "browser/page/LinkScanner.h"
#include "browser/page/PageDecoding.h"
#include "frame/Env.h"
#include "frame/HttpTransport.h"
#include "frame/StringList.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps results alive so the optimiser cannot drop the work.
volatile size_t g_sink = 0;

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename Work>
double Seconds(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The system Env with a plain ASCII case-insensitive order in place of the
// locale's: shows how much of the listing's time is the name comparison.
class AsciiOrderEnv : public Env {
 public:
  explicit AsciiOrderEnv(const Env& system) : system_(system) {}
  int CompareNames(TextView a, TextView b) const override {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  std::string NameSortKey(TextView name) const override {
    std::string key;
    for (const char16_t c : name) {
      const char16_t lower = AsciiLower(c);
      key += static_cast<char>(lower >> 8);
      key += static_cast<char>(lower & 0xFF);
    }
    return key;
  }
  Text DecodeAnsi(std::string_view bytes) const override { return system_.DecodeAnsi(bytes); }
  std::string EncodeAnsi(TextView text) const override { return system_.EncodeAnsi(text); }
  std::unique_ptr<TextConverter> NewTextConverter(std::string_view encoding) const override {
    return system_.NewTextConverter(encoding);
  }
  char16_t DecimalSeparator() const override { return system_.DecimalSeparator(); }
  Text ModuleFileName() const override { return system_.ModuleFileName(); }
  Text TemporaryFolder() const override { return system_.TemporaryFolder(); }
  bool FileExists(const Text& path) const override { return system_.FileExists(path); }
  std::string ReadFile(const Text& path) const override { return system_.ReadFile(path); }
  void WriteFileAtomically(const Text& path, std::string_view bytes) const override {
    system_.WriteFileAtomically(path, bytes);
  }
  std::unique_ptr<WritableFile> CreateFileReplacing(const Text& path) const override {
    return system_.CreateFileReplacing(path);
  }
  std::unique_ptr<WritableFile> CreateNewFile(const Text& path) const override {
    return system_.CreateNewFile(path);
  }
  std::vector<Text> FindNames(const Text& pattern) const override {
    return system_.FindNames(pattern);
  }
  void MarkAsDownloaded(const Text& path, const Text& url) const override {
    system_.MarkAsDownloaded(path, url);
  }
  LocalDateTime Now() const override { return system_.Now(); }
  FileTime LocalDosTimeToUtc(uint16_t dosDate, uint16_t dosTime) const override {
    return system_.LocalDosTimeToUtc(dosDate, dosTime);
  }
  void OpenWithShell(const Text& path) const override { system_.OpenWithShell(path); }
  void* LoadModuleIcon(const Text& name) const override { return system_.LoadModuleIcon(name); }
  std::unique_ptr<HttpTransport> NewHttpTransport() const override {
    return system_.NewHttpTransport();
  }

 private:
  const Env& system_;
};

// The floor of any scanner of this kind: find every "href" and "src".
size_t PlainSearch(TextView lower) {
  size_t hits = 0;
  for (TextView name : {TextView(u"href"), TextView(u"src")}) {
    for (size_t at = lower.find(name); at != TextView::npos; at = lower.find(name, at + 1)) ++hits;
  }
  return hits;
}

// Both passes of the scanner with the filter, values taken but not kept.
size_t ScanOnly(TextView page, TextView lower) {
  size_t usable = 0;
  Text value;
  for (TextView name : {TextView(u"href"), TextView(u"src")}) {
    ScanState state{page, lower};
    while (NextAttributeValue(state, name, value)) {
      if (IsUsableLink(value)) ++usable;
    }
  }
  return usable;
}

size_t Decoding(const std::string& bytes, const Env& env) {
  return DecodePage(bytes, u"text/html", env).text.size();
}

// What the listing does: decode, extract, then one sorted, duplicate-free
// list.
size_t WholeExtraction(const std::string& bytes, const Env& env) {
  SortedStringList list(env);
  list.AddAll(ExtractLinks(DecodePage(bytes, u"text/html", env).text));
  return list.Count();
}

void CollectGumboLinks(const GumboNode* root, std::vector<std::string>& links) {
  std::vector<const GumboNode*> pending{root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboElement& element = node->v.element;
    for (const char* name : {"href", "src"}) {
      if (const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name)) {
        links.emplace_back(attribute->value);
      }
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
      pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
  }
}

size_t GumboExtraction(const std::string& bytes) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size());
  std::vector<std::string> links;
  CollectGumboLinks(output->root, links);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return links.size();
}

struct Figures {
  double megabytes = 0;
  double plain = 0, scan = 0, decode = 0, extract = 0, whole = 0, wholeAscii = 0, gumbo = 0;  // seconds
  double fastestScan = 0, fastestExtract = 0, fastestWhole = 0;  // best run, seconds
  size_t attributes = 0, entries = 0, gumboLinks = 0;
};

struct Sample {
  std::string bytes;
  Text page;
  Text lower;
  std::vector<double> plain, scan, decode, extract, whole, wholeAscii, gumbo;
};

// Runs every measurement on every page in turn, so that a busy machine
// slows the small and the large page alike.
std::vector<Figures> Measure(const std::vector<size_t>& sizes, int runs, const Env& env) {
  const AsciiOrderEnv asciiEnv(env);
  std::vector<Sample> samples(sizes.size());
  for (size_t k = 0; k < sizes.size(); ++k) {
    samples[k].bytes = GeneratePage(sizes[k], 7);
    samples[k].page = DecodePage(samples[k].bytes, u"text/html", env).text;
    samples[k].lower = AsciiLower(samples[k].page);
  }
  for (int run = 0; run < runs; ++run) {
    for (Sample& s : samples) {
      s.plain.push_back(Seconds([&] { g_sink = g_sink + PlainSearch(s.lower); }));
      s.scan.push_back(Seconds([&] { g_sink = g_sink + ScanOnly(s.page, s.lower); }));
      s.decode.push_back(Seconds([&] { g_sink = g_sink + Decoding(s.bytes, env); }));
      s.extract.push_back(Seconds([&] { g_sink = g_sink + ExtractLinks(s.page).size(); }));
      s.whole.push_back(Seconds([&] { g_sink = g_sink + WholeExtraction(s.bytes, env); }));
      s.wholeAscii.push_back(Seconds([&] { g_sink = g_sink + WholeExtraction(s.bytes, asciiEnv); }));
      if (run < std::max(3, runs / 2)) {
        s.gumbo.push_back(Seconds([&] { g_sink = g_sink + GumboExtraction(s.bytes); }));
      }
    }
  }
  std::vector<Figures> figures;
  for (Sample& s : samples) {
    Figures f;
    f.megabytes = s.bytes.size() / 1e6;
    f.attributes = PlainSearch(s.lower);
    f.entries = WholeExtraction(s.bytes, env);
    f.gumboLinks = GumboExtraction(s.bytes);
    f.plain = Median(s.plain);
    f.scan = Median(s.scan);
    f.decode = Median(s.decode);
    f.extract = Median(s.extract);
    f.whole = Median(s.whole);
    f.fastestScan = *std::min_element(s.scan.begin(), s.scan.end());
    f.fastestExtract = *std::min_element(s.extract.begin(), s.extract.end());
    f.fastestWhole = *std::min_element(s.whole.begin(), s.whole.end());
    f.wholeAscii = Median(s.wholeAscii);
    f.gumbo = Median(s.gumbo);
    figures.push_back(f);
  }
  return figures;
}

void Print(const Figures& f) {
  std::printf("page %.1f MB: %zu name occurrences (one per %.0f bytes), %zu listed entries, "
              "%zu values found by Gumbo\n",
              f.megabytes, f.attributes, f.megabytes * 1e6 / f.attributes, f.entries, f.gumboLinks);
  std::printf("  plain search    %8.1f ms  %8.1f MB/s\n", f.plain * 1e3, f.megabytes / f.plain);
  std::printf("  scan alone      %8.1f ms  %8.1f MB/s\n", f.scan * 1e3, f.megabytes / f.scan);
  std::printf("  decoding        %8.1f ms  %8.1f MB/s\n", f.decode * 1e3, f.megabytes / f.decode);
  std::printf("  ExtractLinks    %8.1f ms  %8.1f MB/s\n", f.extract * 1e3, f.megabytes / f.extract);
  std::printf("  whole listing   %8.1f ms  %8.1f MB/s\n", f.whole * 1e3, f.megabytes / f.whole);
  std::printf("  whole, ASCII order %5.1f ms  %8.1f MB/s\n", f.wholeAscii * 1e3,
              f.megabytes / f.wholeAscii);
  std::printf("  Gumbo           %8.1f ms  %8.1f MB/s\n", f.gumbo * 1e3, f.megabytes / f.gumbo);
}

bool Check(const char* what, double value, const char* relation, double goal, bool met) {
  std::printf("%-44s %6.2f   goal %s %.1f   %s\n", what, value, relation, goal,
              met ? "met" : "MISSED");
  return met;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const velmora::Env& env = velmora::SystemEnv();
  const std::vector<Figures> figures = Measure({10'000'000, 20'000'000}, runs, env);
  const Figures& ten = figures[0];
  const Figures& twenty = figures[1];
  Print(ten);
  Print(twenty);
  std::printf("\nmedian of %d runs\n", runs);
  bool met = true;
  met &= Check("scan alone / plain search (10 MB)", ten.scan / ten.plain, "<=", 4.0,
               ten.scan / ten.plain <= 4.0);
  met &= Check("Gumbo / whole listing (10 MB)", ten.gumbo / ten.whole, ">=", 8.0,
               ten.gumbo / ten.whole >= 8.0);
  met &= Check("decoding / whole listing (10 MB, UTF-8)", ten.decode / ten.whole, "<=", 1.0 / 3,
               ten.decode / ten.whole <= 1.0 / 3);
  met &= Check("whole listing 20 MB / 10 MB (time)", twenty.whole / ten.whole, "<=", 2.1,
               twenty.whole / ten.whole <= 2.1);
  std::printf("with the ASCII order instead of the system's name comparison:\n");
  Check("  Gumbo / whole listing (10 MB)", ten.gumbo / ten.wholeAscii, ">=", 5.0,
        ten.gumbo / ten.wholeAscii >= 5.0);
  Check("  whole listing 20 MB / 10 MB (time)", twenty.wholeAscii / ten.wholeAscii, "<=", 2.2,
        twenty.wholeAscii / ten.wholeAscii <= 2.2);
  std::printf("20 MB / 10 MB (time), median and best run: scan alone %.2f / %.2f, "
              "ExtractLinks %.2f / %.2f, whole listing %.2f / %.2f\n",
              twenty.scan / ten.scan, twenty.fastestScan / ten.fastestScan,
              twenty.extract / ten.extract, twenty.fastestExtract / ten.fastestExtract,
              twenty.whole / ten.whole, twenty.fastestWhole / ten.fastestWhole);
  return met ? 0 : 1;
}
