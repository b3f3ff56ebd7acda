#include "bench/page_generator.h"

#include <random>
#include <string_view>

namespace velmora::bench {

namespace {

// One piece of markup; "#" stands for a number that varies from piece to
// piece, so the pages hold many distinct links and some repeated ones.
constexpr std::string_view kPieces[] = {
    // Plain quoted links.
    R"x(<li><a href="/docs/section#/page#.htm">Section # page</a></li>)x" "\n",
    R"x(<a class=nav href='chapter#.html'>Chapter #</a> )x",
    R"x(<img src="/img/photo#.jpg" alt="photo #">)x",
    R"x(<script src='/js/lib#.js'></script>)x" "\n",
    // Unquoted values, ended by a space or by ">".
    R"x(<a href=list.php?page=# title=list>next</a>)x",
    R"x(<img src=icons/i#.png>)x",
    // Spaces around "=" and upper-case names.
    R"x(<A HREF = "Upper#.HTM" >Upper</A>)x" "\n",
    // Escaped quotes inside script strings.
    R"x(<script>w("<a href=\"gen#.htm\">x</a>");</script>)x" "\n",
    R"x(s+='<img src=\'sp#.gif\'>';)x",
    // Values the filter drops.
    R"x(<a href="mailto:user#@example.org">mail</a>)x",
    R"x(<a href="#top">top</a> <a href="javascript:void(0)">js</a>)x" "\n",
    // Longer names and bare attributes.
    R"x(<link rel=alternate hreflang="en" href="/en/#.htm">)x",
    R"x(<img srcset="big#.png 2x" data-src="lazy#.png">)x" "\n",
    // Malformed: a quote closed only after the tag ends, a name at the end of
    // a word, a name in running text.
    R"x(<a href="broken#.htm>broken</a> )x",
    R"x(<p>the href of a link and its src are attributes</p>)x" "\n",
    R"x(<a href>empty</a><a href=>none</a>)x",
    // Text between the links.
    R"x(<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>)x" "\n",
    R"x(<div class="row"><span>item # in stock</span></div>)x" "\n",
    R"x(<p>Sed do eiusmod tempor incididunt ut labore et dolore magna.</p>)x" "\n",
    R"x(<td class="num">#</td><td>Ut enim ad minim veniam</td>)x",
    // UTF-8 text and links, as most pages hold.
    "<li><a href=\"/wiki/Gr\xC3\xBC\xC3\x9F" "e_#.htm\">Gr\xC3\xBC\xC3\x9F" "e #</a></li>\n",
    "<p>Caf\xC3\xA9 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB # \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC</p>\n",
};

}  // namespace

std::string GeneratePage(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string page = "<!DOCTYPE html>\n<html><head><title>bench</title></head><body>\n";
  page.reserve(size + 256);
  const size_t pieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
  while (page.size() < size) {
    const std::string_view piece = kPieces[random() % pieceCount];
    const std::string number = std::to_string(random() % 200000);
    for (char c : piece) {
      if (c == '#' && piece.find("\"#top\"") == std::string_view::npos) {
        page += number;
      } else {
        page += c;
      }
    }
  }
  page += "</body></html>\n";
  return page;
}

}  // namespace velmora::bench
