// Cost of reading a directory listing's sizes and dates on top of the link
// scan, on nginx-style listings (its default form: exact sizes).
//
//   velmora_dirlisting_bench [runs]     (default 15; the median of the runs counts)
//
// "scan" is ExtractLinks alone, as every listed page pays it; "listing" is
// ReadDirectoryListing alone; "both" is the two one after the other, what a
// listing page costs once the plugin reads its rows. Goals: both within 1.5
// times the scan on 10,000 rows, and the listing's time per row on 200,000
// rows within 1.5 times its time per row on 10,000 (linear growth). "bare
// searches" is what a reader of its own pass cannot do without (see
// BareSearches): the scan plus that alone shows how near to the scan such
// a reader can come.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "browser/page/DirectoryListing.h"
#include "browser/page/LinkScanner.h"
#include "browser/page/UnitSearch.h"

namespace velmora::bench {
namespace {

// Keeps results alive so the optimiser cannot drop the work.
volatile size_t g_sink = 0;

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Processor time, not wall time: the machine is shared, and a wait for the
// processor is no cost of the code measured.
template <typename Work>
double Seconds(Work work) {
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// A page as nginx's autoindex writes it: names padded to 50 columns, the
// date, the size right-aligned in 19; a sprinkling of folders, escaped and
// cut names.
Text NginxListing(size_t rows) {
  std::string page =
      "<html>\r\n<head><title>Index of /pub/</title></head>\r\n<body>\r\n"
      "<h1>Index of /pub/</h1><hr><pre><a href=\"../\">../</a>\r\n";
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char line[512];
  for (size_t i = 0; i < rows; ++i) {
    const bool folder = i % 17 == 0;
    std::string href = "release-" + std::to_string(i);
    std::string name = href;
    if (i % 5 == 0) {
      href += "%20notes";
      name += " notes";
    }
    if (i % 11 == 0) {
      href += "-with-a-long-tail-that-nginx-cuts-at-fifty-columns";
      name += "-with-a-long-tail-that-nginx-cuts-at-fifty-columns";
    }
    href += folder ? "/" : ".tar.gz";
    name += folder ? "/" : ".tar.gz";
    if (name.size() > 50) name = name.substr(0, 47) + "..&gt;";
    const size_t shown = std::min<size_t>(name.size(), 50);
    const std::string size = folder ? "-" : std::to_string(i * 7919 % 5000000000ULL);
    std::snprintf(line, sizeof line, "<a href=\"%s\">%s</a>%*s %02zu-%s-20%02zu %02zu:%02zu %19s\r\n",
                  href.c_str(), name.c_str(), static_cast<int>(51 - shown), "", i % 28 + 1,
                  kMonths[i % 12], i % 25, i % 24, i % 60, size.c_str());
    page += line;
  }
  page += "</pre><hr></body>\r\n</html>\r\n";
  return FromUtf8(page);
}

// A page of plain links and nothing else (what the test server's big link
// pages serve): no listing, but every ordinary page the plugin lists pays the
// reader's look at it.
Text PlainLinksPage(size_t links) {
  std::string page = "<html><body><ul>\n";
  char line[96];
  for (size_t i = 0; i < links; ++i) {
    std::snprintf(line, sizeof line, "<li><a href=\"item-%07zu.htm\">item %07zu</a>\n", i, i);
    page += line;
  }
  page += "</ul></body></html>\n";
  return FromUtf8(page);
}

// The reader on a page that is no listing, next to the scan; no goal.
void MeasurePlainLinks(size_t links, int runs) {
  const Text page = PlainLinksPage(links);
  std::vector<double> scan, listing;
  for (int run = 0; run < runs; ++run) {
    scan.push_back(Seconds([&] { g_sink = g_sink + ExtractLinks(page).size(); }));
    listing.push_back(Seconds([&] { g_sink = g_sink + ReadDirectoryListing(page).has_value(); }));
  }
  const double s = Median(scan), l = Median(listing);
  std::printf("plain links, %zu links (no listing): scan %.2f ms, listing %.2f ms (%.0f ns/link), "
              "listing / scan %.2f\n",
              links, s * 1e3, l * 1e3, l * 1e9 / links, l / s);
}

// The searches any reader of these rows makes, and nothing else: for each
// row, its link's start, its link's end, its name's end and its line's
// end, eight units at a time. No value is read and no row judged or kept:
// a bound from below on a reader that makes its own pass over the page.
size_t BareSearches(TextView page) {
  static constexpr char16_t kValueEnd[] = {u'"', u'>', u'&'};
  static constexpr char16_t kLineEnd[] = {u'\n', u'<', u'&'};
  size_t rows = 0;
  for (size_t at = page.find(u"<a href=\""); at != TextView::npos; at = page.find(u"<a href=\"", at)) {
    const size_t valueEnd = FindAnyUnit(page, at + 9, kValueEnd);
    const size_t nameEnd = FindUnit(page, valueEnd, u'<');
    if (nameEnd == TextView::npos) break;
    at = FindAnyUnit(page, nameEnd + 1, kLineEnd);
    if (at == TextView::npos) break;
    rows += page[at] == u'\n';
  }
  return rows;
}

struct Figures {
  size_t rows = 0;
  double megabytes = 0;
  double scan = 0, listing = 0, both = 0, bare = 0;  // seconds, median
};

std::vector<Figures> Measure(const std::vector<size_t>& sizes, int runs) {
  std::vector<Text> pages;
  for (size_t rows : sizes) pages.push_back(NginxListing(rows));
  std::vector<std::vector<double>> scan(sizes.size()), listing(sizes.size()), both(sizes.size()),
      bare(sizes.size());
  // Every measurement on every page in turn: a busy machine slows all alike.
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < pages.size(); ++k) {
      const Text& page = pages[k];
      scan[k].push_back(Seconds([&] { g_sink = g_sink + ExtractLinks(page).size(); }));
      listing[k].push_back(Seconds([&] { g_sink = g_sink + ReadDirectoryListing(page)->size(); }));
      both[k].push_back(Seconds([&] {
        g_sink = g_sink + ExtractLinks(page).size() + ReadDirectoryListing(page)->size();
      }));
      bare[k].push_back(Seconds([&] { g_sink = g_sink + BareSearches(page); }));
    }
  }
  std::vector<Figures> figures;
  for (size_t k = 0; k < pages.size(); ++k) {
    Figures f;
    f.rows = ReadDirectoryListing(pages[k])->size();
    f.megabytes = pages[k].size() / 1e6;  // UTF-16 units, millions
    f.scan = Median(scan[k]);
    f.listing = Median(listing[k]);
    f.both = Median(both[k]);
    f.bare = Median(bare[k]);
    figures.push_back(f);
  }
  return figures;
}

void Print(const Figures& f) {
  std::printf("nginx listing, %zu rows, %.1f M units\n", f.rows, f.megabytes);
  std::printf("  scan (ExtractLinks)        %8.2f ms  %6.0f ns/row\n", f.scan * 1e3,
              f.scan * 1e9 / f.rows);
  std::printf("  listing (ReadDirectoryListing) %4.2f ms  %6.0f ns/row\n", f.listing * 1e3,
              f.listing * 1e9 / f.rows);
  std::printf("  both                       %8.2f ms  %6.0f ns/row\n", f.both * 1e3,
              f.both * 1e9 / f.rows);
  std::printf("  bare searches of a row     %8.2f ms  %6.0f ns/row\n", f.bare * 1e3,
              f.bare * 1e9 / f.rows);
}

bool Check(const char* what, double value, const char* relation, double goal, bool met) {
  std::printf("%-52s %6.2f   goal %s %.1f   %s\n", what, value, relation, goal,
              met ? "met" : "MISSED");
  return met;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::vector<Figures> figures = Measure({10'000, 200'000}, runs);
  const Figures& small = figures[0];
  const Figures& large = figures[1];
  Print(small);
  Print(large);
  std::printf("\nmedian of %d runs, processor time\n", runs);
  const double pair = small.both / small.scan;
  const double growth = (large.listing / large.rows) / (small.listing / small.rows);
  bool met = true;
  met &= Check("both / scan alone (10,000 rows)", pair, "<=", 1.5, pair <= 1.5);
  Check("both / scan alone (200,000 rows)", large.both / large.scan, "<=", 1.5,
        large.both / large.scan <= 1.5);
  std::printf("scan and the bare searches / scan alone (10,000 rows): %.2f\n",
              (small.scan + small.bare) / small.scan);
  std::printf("200,000 / 10,000 rows (time): scan %.1f, listing %.1f, both %.1f (rows: 20)\n",
              large.scan / small.scan, large.listing / small.listing, large.both / small.both);
  met &= Check("listing time per row, 200,000 / 10,000 rows", growth, "<=", 1.5, growth <= 1.5);
  MeasurePlainLinks(100'000, runs);
  return met ? 0 : 1;
}
