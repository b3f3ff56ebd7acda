#include "browser/page/DirectoryListing.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <utility>

#include "browser/page/CharacterReferences.h"
#include "browser/page/LinkScanner.h"
#include "browser/page/ListingValues.h"
#include "browser/page/UnitSearch.h"

namespace velmora {

namespace {

// Far more than any date or size column holds; longer text is a name or a
// description and is read no further.
constexpr size_t kColumnCap = 160;
constexpr size_t kHeadingCap = 64;

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0xA0;
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsBlankText(TextView text) {
  for (char16_t c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Where a row's link leads, seen from the listed folder.
enum class Target { kChild, kUp, kElsewhere };

// An absolute link to one name in the folder whose path is `folderPath`
// ("/pub/a.txt", "/pub/docs/" in "/pub/"): IIS links its rows so.
bool IsChildPath(TextView href, TextView folderPath) {
  if (folderPath.empty() || folderPath.back() != u'/' || href.size() <= folderPath.size()) return false;
  for (size_t i = 0; i < folderPath.size(); ++i) {
    if (LowerAscii(href[i]) != LowerAscii(folderPath[i])) return false;
  }
  const TextView name = href.substr(folderPath.size());
  if (name == u"." || name == u".." || name == u"./" || name == u"../" || name[0] == u'/') return false;
  static constexpr char16_t kMarks[] = {u'#', u'/', u'?', u'\\'};
  const size_t mark = FindAnyUnit(name, 0, kMarks);
  return mark == TextView::npos || (name[mark] == u'/' && mark + 1 == name.size());
}

Target TargetOf(TextView href, TextView folderPath) {
  if (href.size() <= 3 && (href == u".." || href == u"../")) return Target::kUp;
  if (!href.empty() && href[0] == u'/') {
    if (href.size() > 1 && href[1] == u'/') return Target::kElsewhere;
    return IsChildPath(href, folderPath) ? Target::kChild : Target::kUp;
  }
  // "./" lets a name hold a colon without being read as a scheme.
  const bool dotSlash = href.size() >= 2 && href[0] == u'.' && href[1] == u'/';
  const TextView name = dotSlash ? href.substr(2) : href;
  if (dotSlash && (name == u".." || name == u"../")) return Target::kUp;  // Node's http-server
  if (name.size() <= 3 &&
      (name.empty() || name == u"." || name == u".." || name == u"./" || name == u"../")) {
    return Target::kElsewhere;
  }
  // What makes a link more than a name: "#", "/", ":", "?", "\\".
  static constexpr char16_t kMarks[] = {u'#', u'/', u':', u'?', u'\\'};
  for (size_t at = FindAnyUnit(name, 0, kMarks); at != TextView::npos;
       at = FindAnyUnit(name, at + 1, kMarks)) {
    if (name[at] == u'/' && at + 1 == name.size()) continue;  // a folder
    if (name[at] == u':' && dotSlash) continue;
    return Target::kElsewhere;
  }
  return Target::kChild;
}

// The text of one column or of the rest of a line, read as it arrives: a
// single piece of page text stays where it is (the common case: a cell or
// the rest of a line between two tags), several pieces are copied together
// with runs of white space collapsed. At most kColumnCap units count.
class ColumnText {
 public:
  void Clear() {
    piece_ = TextView();
    pieces_ = 0;
    references_ = false;
    text_.clear();
    overflow_ = false;
  }

  // `references`: whether the piece holds a "&" (the caller may know).
  void Append(TextView raw, bool references) {
    if (raw.empty() || overflow_) return;
    references_ = references_ || references;
    if (pieces_++ == 0) {
      piece_ = raw;
      overflow_ = raw.size() > kColumnCap;
      return;
    }
    if (pieces_ == 2) Copy(piece_);
    Copy(raw);
  }

  void Append(TextView raw) { Append(raw, FindUnit(raw, 0, u'&') != TextView::npos); }

  bool Overflow() const { return overflow_; }

  // The text with its character references decoded (no-break spaces count
  // as white space). Valid until the next change.
  TextView Finish() {
    if (!references_) return pieces_ == 1 ? piece_ : TextView(text_);
    if (pieces_ == 1) {
      Copy(piece_);
      pieces_ = 2;
    }
    if (text_.find(u'&') != Text::npos) {
      const Text decoded = DecodeAttributeReferences(text_);
      text_.clear();
      Copy(decoded);
    }
    return text_;
  }

 private:
  void Copy(TextView raw) {
    const char16_t* at = raw.data();
    const char16_t* const end = at + raw.size();
    while (at < end && !overflow_) {
      if (IsBlank(*at)) {
        while (at < end && IsBlank(*at)) ++at;
        if (!text_.empty() && text_.back() != u' ') Add(TextView(u" "));
        continue;
      }
      const char16_t* const word = at;
      while (at < end && !IsBlank(*at)) ++at;
      Add(TextView(word, static_cast<size_t>(at - word)));
    }
  }

  void Add(TextView part) {
    const size_t room = kColumnCap - text_.size();
    if (part.size() > room) overflow_ = true;
    text_.append(part.substr(0, room));
  }

  TextView piece_;
  size_t pieces_ = 0;
  bool references_ = false;
  Text text_;
  bool overflow_ = false;
};

enum class BlockKind { kTable, kPre, kList };

// The kept rows' links, copied one after the other into shared chunks: one
// allocation for hundreds of links, and none so large that the allocator
// maps fresh pages for it at every listing. Chunks grow from small (most
// listings are short) to a few pages.
class HrefStore {
 public:
  TextPiece Keep(TextView href) {
    if (!chunk_ || chunk_->capacity() - chunk_->size() < href.size()) {
      nextUnits_ = std::min(nextUnits_ * 2, kMostChunkUnits);
      chunk_ = std::make_shared<Text>();
      chunk_->reserve(std::max(nextUnits_, href.size()));
    }
    const size_t offset = chunk_->size();
    chunk_->append(href);
    return TextPiece(chunk_, offset, href.size());
  }

 private:
  static constexpr size_t kMostChunkUnits = 16 * 1024;  // 32 KiB
  std::shared_ptr<Text> chunk_;
  size_t nextUnits_ = 128;
};

// One row while it is read.
struct RowScan {
  bool open = false;
  bool inLink = false;
  bool passedLink = false;       // <pre> and list rows: the link has begun
  bool wordsBeforeLink = false;  // <pre> and list rows
  int links = 0;                 // different links, sort and fragment links aside
  // The first of them: in the page where it stands there as it is read
  // (most links), else in `decodedHref`.
  TextView href;
  Text decodedHref;
  // Table rows: the cell being read.
  bool inCell = false;
  bool cellHasLink = false;
  std::optional<int64_t> cellExactSize;
  ColumnText column;  // the cell's text, or a line's or item's text after its link
  ColumnText before;  // a line's or item's words before its link
  // What the row shows.
  std::optional<ShownDate> date;
  std::optional<ShownSize> size;
  std::optional<int64_t> exactSize;  // the exact count beside `size`

  void Reset() {
    open = inLink = passedLink = wordsBeforeLink = inCell = cellHasLink = false;
    links = 0;
    href = TextView();
    decodedHref.clear();
    cellExactSize.reset();
    column.Clear();
    before.Clear();
    date.reset();
    size.reset();
    exactSize.reset();
  }
};

struct BlockScan {
  BlockKind kind = BlockKind::kTable;
  size_t start = 0;    // where in the page it begins
  size_t ordinal = 0;  // how many blocks began before it
  // Its rows, kept only while the block may still be the page's listing: a
  // page holds many blocks that are none, some of them long lists of links.
  std::vector<ListingRow> rows;
  bool rowsLeftOut = false;
  HrefStore hrefs;
  size_t entries = 0;
  size_t datedEntries = 0;
  size_t upRows = 0;
  bool foreign = false;
};

// The tags the reader acts on.
enum class Tag { kA, kTable, kPre, kList, kRow, kCell, kItem, kLineBreak, kHeading, kRaw, kOther };

struct TagName {
  Tag tag = Tag::kOther;
  bool closing = false;
};

// Whether a tag name ends at this unit (a name that goes on is another tag).
bool EndsTagName(char16_t c) { return IsBlank(c) || c == u'>' || c == u'/'; }

TagName NameOf(TextView tag) {
  // Links and their ends, most of a listing's tags, first.
  if (tag.size() >= 3 && (tag[1] | 0x20) == u'a' && EndsTagName(tag[2])) return {Tag::kA, false};
  if (tag.size() >= 4 && tag[1] == u'/' && (tag[2] | 0x20) == u'a' && EndsTagName(tag[3])) return {Tag::kA, true};
  TagName result;
  size_t i = 1;
  if (i < tag.size() && tag[i] == u'/') {
    result.closing = true;
    ++i;
  }
  std::array<char16_t, 8> name{};
  size_t length = 0;
  for (; i < tag.size() && (IsAsciiLetter(tag[i]) || (tag[i] >= u'0' && tag[i] <= u'9')); ++i) {
    if (length == name.size()) return result;
    name[length++] = LowerAscii(tag[i]);
  }
  if (i < tag.size() && !IsBlank(tag[i]) && tag[i] != u'>' && tag[i] != u'/') return result;
  if (length == 1) {
    if (name[0] == u'a') result.tag = Tag::kA;
    return result;
  }
  const TextView n(name.data(), length);
  if (n == u"table") result.tag = Tag::kTable;
  else if (n == u"pre") result.tag = Tag::kPre;
  else if (n == u"ul" || n == u"ol") result.tag = Tag::kList;
  else if (n == u"tr") result.tag = Tag::kRow;
  else if (n == u"td" || n == u"th") result.tag = Tag::kCell;
  else if (n == u"li") result.tag = Tag::kItem;
  else if (n == u"hr" || n == u"br") result.tag = Tag::kLineBreak;
  else if (n == u"title" || n == u"h1" || n == u"h2") result.tag = Tag::kHeading;
  else if (n == u"script" || n == u"style") result.tag = Tag::kRaw;
  return result;
}

bool StartsWithIgnoringCase(TextView text, TextView lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (LowerAscii(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// First position at or after `from` of a "<" that `lowerStart` begins in
// any ASCII case, or npos.
size_t FindTagStart(TextView text, size_t from, TextView lowerStart) {
  for (size_t at = FindUnit(text, from, u'<'); at != TextView::npos; at = FindUnit(text, at + 1, u'<')) {
    if (StartsWithIgnoringCase(text.substr(at), lowerStart)) return at;
  }
  return TextView::npos;
}

// First position of `lowerName` in any ASCII case, or npos.
size_t FindIgnoringCaseAnywhere(TextView text, TextView lowerName) {
  for (size_t at = 0; at + lowerName.size() <= text.size(); ++at) {
    if (StartsWithIgnoringCase(text.substr(at), lowerName)) return at;
  }
  return TextView::npos;
}

bool AllDigits(TextView text) {
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

class ListingReader {
 public:
  ListingReader(TextView page, TextView folderPath) : page_(page), folderPath_(folderPath) {}

  std::optional<std::vector<ListingRow>> Read() {
    ReadAll();
    BlockScan* const chosen = bestDated_ ? &*bestDated_ : headingSaysListing_ && bestPlain_ ? &*bestPlain_ : nullptr;
    if (!chosen) return std::nullopt;
    if (!chosen->rowsLeftOut) return RowsOf(*chosen);
    // It looked like no listing while it was read (the heading that makes
    // it one came after its first rows): read again, keeping its rows. The
    // reading does not depend on which rows are kept, so it is the same.
    ListingReader again(page_, folderPath_);
    again.keepAllOf_ = chosen->ordinal;
    again.ReadAll();
    return RowsOf(*again.keptBlock_);
  }

  static std::vector<ListingRow> RowsOf(BlockScan& block) { return std::move(block.rows); }

 private:
  void ReadAll() {
    Scan();
    row_.Reset();  // a row the text ends in the middle of is cut: none of it counts
    CloseBlock();
  }

  void Scan() {
    const size_t size = page_.size();
    size_t at = 0;
    size_t afterTag = 0;  // where the text after the last ">" begins
    bool midText = false;  // `at` is within text the scan has begun to read
    while (at < size) {
      if (!midText) position_ = at;
      midText = false;
      size_t open = FindUnit(page_, at, u'<');
      if (open == TextView::npos) open = size;
      if (open > at) OnText(page_.substr(at, open - at));
      if (open == size) return;
      textBeforeTag_ = page_.substr(afterTag, open - afterTag);
      textBeforeTagPlain_ = open == plainTextEnd_;
      const TextView rest = page_.substr(open);
      if (rest.size() >= 4 && rest[1] == u'!' && rest[2] == u'-' && rest[3] == u'-') {
        const size_t end = page_.find(u"-->", open + 4);
        if (end == TextView::npos) return;
        at = afterTag = end + 3;
        continue;
      }
      // "<" before anything but a name, "/", "!" or "?" is text.
      const char16_t next = rest.size() > 1 ? rest[1] : u'\0';
      if (!IsAsciiLetter(next) && next != u'/' && next != u'!' && next != u'?') {
        OnText(rest.substr(0, 1));
        at = open + 1;
        continue;
      }
      TextView plainHref;  // the link of a plain "<a href="...">", found on the way to its end
      size_t close = next == u'a' ? PlainLinkTagEnd(open, plainHref) : TextView::npos;
      if (close == TextView::npos) close = FindUnit(page_, open + 1, u'>');
      if (close == TextView::npos) return;  // an unterminated tag ends the page
      const TextView tag = page_.substr(open, close - open + 1);
      const TagName name = plainHref.empty() ? NameOf(tag) : TagName{Tag::kA, false};
      at = afterTag = close + 1;
      if (name.tag == Tag::kRaw && !name.closing) {
        // Scripts and styles hold no rows, but may hold "<" and "</tr>".
        const bool script = LowerAscii(tag[1]) == u's' && LowerAscii(tag[2]) == u'c';
        const size_t end = FindTagStart(page_, at, script ? u"</script" : u"</style");
        if (end == TextView::npos) return;
        const size_t endClose = FindUnit(page_, end, u'>');
        if (endClose == TextView::npos) return;
        at = afterTag = endClose + 1;
        continue;
      }
      OnTag(name, tag, plainHref);
      if (name.tag == Tag::kA && !name.closing && ReadRestOfPreLine(at)) {
        afterTag = position_;
        midText = true;
      }
    }
  }

  // Most <pre> lines of a listing go on after their link's tag as
  // "NAME</a>  DATE  SIZE\r\n": read at once what the scan would read piece
  // by piece, up to that line break, where the same text follows. False,
  // having read nothing, for every other text. Else `at` is past the line
  // break and `position_` and `textBeforeTag_` are as the scan would leave
  // them there (after the "</a>"; the link's text).
  bool ReadRestOfPreLine(size_t& at) {
    if (!row_.inLink || inHeading_ || !block_ || block_->kind != BlockKind::kPre) return false;
    // The link's text: in a link, it adds nothing to the row.
    const size_t linkEnd = FindUnit(page_, at, u'<');
    if (linkEnd == TextView::npos || page_.size() - linkEnd < 4 || page_[linkEnd + 1] != u'/' ||
        (page_[linkEnd + 2] | 0x20) != u'a' || page_[linkEnd + 3] != u'>') {
      return false;
    }
    // The columns, to the line break, without tags or references.
    const size_t columns = linkEnd + 4;
    // Nor an "h": the next link's check for "href" before it is then done.
    static constexpr char16_t kStops[] = {u'\n', u'<', u'&', u'h', u'H'};
    const size_t lineEnd = FindAnyUnit(page_, columns, kStops);
    if (lineEnd == TextView::npos || page_[lineEnd] != u'\n') return false;
    plainTextEnd_ = lineEnd + 1;
    textBeforeTag_ = page_.substr(at, linkEnd - at);
    row_.inLink = false;
    position_ = columns;
    if (lineEnd > columns) row_.column.Append(page_.substr(columns, lineEnd - columns), false);
    CloseRow();
    at = lineEnd + 1;
    return true;
  }

  void OnText(TextView text) {
    if (inHeading_ && heading_.size() < kHeadingCap) {
      heading_.append(text.substr(0, kHeadingCap - heading_.size()));
    }
    if (!block_) return;
    switch (block_->kind) {
      case BlockKind::kTable:
        if (row_.inCell && !row_.inLink && !row_.cellHasLink) row_.column.Append(text);
        break;
      case BlockKind::kPre:
        OnPreText(text);
        break;
      case BlockKind::kList:
        OnRowText(text, row_.open, FindUnit(text, 0, u'&') != TextView::npos);
        break;
    }
  }

  // Text in a <pre>: its line breaks end rows. A link's text is a name,
  // line breaks and all.
  void OnPreText(TextView text) {
    if (row_.inLink) return;
    size_t begin = 0;
    bool references = false;
    for (size_t at = FindEitherUnit(text, 0, u'\n', u'&'); at != TextView::npos;
         at = FindEitherUnit(text, at + 1, u'\n', u'&')) {
      if (text[at] == u'&') {
        references = true;
        continue;
      }
      OnRowText(text.substr(begin, at - begin), true, references);
      CloseRow();
      begin = at + 1;
      references = false;
    }
    OnRowText(text.substr(begin), true, references);
  }

  // Text of a <pre> line or a list item: words before the link count
  // against the row, words after it are its columns.
  void OnRowText(TextView text, bool inRow, bool references) {
    if (!inRow || row_.inLink || text.empty()) return;
    if (!row_.passedLink) {
      if (!IsBlankText(text)) {
        row_.open = true;
        row_.wordsBeforeLink = true;
      }
      row_.before.Append(text, references);
      return;
    }
    row_.column.Append(text, references);
  }

  // `plainHref`: the link of a tag PlainLinkTagEnd read, else empty.
  void OnTag(TagName name, TextView tag, TextView plainHref) {
    const bool table = block_ && block_->kind == BlockKind::kTable;
    switch (name.tag) {
      case Tag::kA:
        if (name.closing) {
          row_.inLink = false;
        } else {
          OnLink(tag, plainHref);
        }
        break;
      case Tag::kTable:
        OnBlockTag(name, BlockKind::kTable);
        break;
      case Tag::kPre:
        OnBlockTag(name, BlockKind::kPre);
        break;
      case Tag::kList:
        OnBlockTag(name, BlockKind::kList);
        break;
      case Tag::kRow:
        if (!table) break;
        CloseRow();
        row_.open = !name.closing;
        break;
      case Tag::kCell:
        if (!table) break;
        CloseCell();
        if (!name.closing) {
          row_.open = true;
          row_.inCell = true;
          ReadExactSize(tag);
        }
        break;
      case Tag::kItem:
        if (!block_ || block_->kind != BlockKind::kList) break;
        CloseRow();
        row_.open = !name.closing;
        break;
      case Tag::kLineBreak:
        if (block_ && block_->kind == BlockKind::kPre) CloseRow();
        break;
      case Tag::kHeading:
        OnHeadingTag(name);
        break;
      case Tag::kRaw:
      case Tag::kOther:
        if (table && row_.inCell && !row_.inLink) ReadExactSize(tag);
        break;
    }
  }

  void OnBlockTag(TagName name, BlockKind kind) {
    if (!name.closing) {
      CloseBlock();
      block_.emplace();
      block_->kind = kind;
      block_->start = position_;
      block_->ordinal = blocksBegun_++;
    } else if (block_ && block_->kind == kind) {
      CloseBlock();
    }
  }

  void OnHeadingTag(TagName name) {
    if (!name.closing) {
      inHeading_ = true;
      heading_.clear();
      return;
    }
    if (!inHeading_) return;
    inHeading_ = false;
    size_t begin = 0;
    while (begin < heading_.size() && IsBlank(heading_[begin])) ++begin;
    const TextView words = TextView(heading_).substr(begin);
    if (StartsWithIgnoringCase(words, u"index of /") ||
        StartsWithIgnoringCase(words, u"directory listing for /")) {
      headingSaysListing_ = true;
    }
  }

  void OnLink(TextView tag, TextView plainHref) {
    if (!block_) return;
    switch (block_->kind) {
      case BlockKind::kTable:
      case BlockKind::kList:
        if (!row_.open) return;
        break;
      case BlockKind::kPre:
        break;
    }
    // "href=" in the text just before the tag can make the scanner read a
    // value across the tag's start and miss its link: no row for it then.
    if (!textBeforeTagPlain_ && FindEitherUnit(textBeforeTag_, 0, u'h', u'H') != TextView::npos &&
        FindIgnoringCaseAnywhere(textBeforeTag_, u"href") != TextView::npos) {
      return;
    }
    TextView href = plainHref;
    bool decoded = false;
    if (href.empty() && !HrefOf(tag, href, decoded)) return;  // an anchor without a link
    row_.open = true;
    row_.inLink = true;
    row_.passedLink = true;
    if (row_.inCell) row_.cellHasLink = true;
    if (href[0] == u'?' || href[0] == u'#') return;  // sorting, or a place on this page
    if (row_.links == 0) {
      row_.href = href;
      if (decoded) {
        row_.decodedHref = hrefValue_;
        row_.href = row_.decodedHref;
      }
      row_.links = 1;
    } else if (href != row_.href) {
      row_.links = 2;  // an icon that links to the same entry counts once
    }
  }

  // The tag's first non-empty href as the link scanner reads it: in the
  // page, or `decoded` into `hrefValue_` (valid until the next tag).
  bool HrefOf(TextView tag, TextView& href, bool& decoded) {
    if (PlainHref(tag, href)) return true;
    LowerTag(tag);
    ScanState state{tag, tagLower_};
    while (NextAttributeValue(state, u"href", hrefValue_)) {
      if (!hrefValue_.empty()) {
        href = hrefValue_;
        decoded = true;
        return true;
      }
    }
    return false;
  }

  // Servers write `<a href="name">`. Such a value, without references,
  // white space or control characters, is what the scanner reads from it
  // (its first "href", a quoted value closed before any ">", nothing to
  // clean), so it is taken as it stands.
  static bool PlainHref(TextView tag, TextView& href) {
    constexpr TextView kStart = u"<a href=\"";
    if (tag.size() <= kStart.size()) return false;
    for (size_t i = 1; i < kStart.size(); ++i) {  // tag[0] is "<"
      if (tag[i] != kStart[i]) return false;
    }
    static constexpr char16_t kStops[] = {u'"', u'>', u'&'};
    const size_t end = FindAnyUnit(tag, kStart.size(), kStops, u'!');  // "!": past the space
    if (end == TextView::npos || end == kStart.size() || tag[end] != u'"') return false;
    href = tag.substr(kStart.size(), end - kStart.size());
    return true;
  }

  // The end (">") of the tag at `open` where it is `<a href="name">` with a
  // name PlainHref takes, and that name; else npos. The search for the name's
  // end finds the tag's end too.
  size_t PlainLinkTagEnd(size_t open, TextView& href) const {
    constexpr TextView kStart = u"<a href=\"";
    if (page_.size() - open <= kStart.size() + 2 || page_.compare(open, kStart.size(), kStart) != 0) {
      return TextView::npos;
    }
    static constexpr char16_t kStops[] = {u'"', u'>', u'&'};
    const size_t valueStart = open + kStart.size();
    const size_t end = FindAnyUnit(page_, valueStart, kStops, u'!');
    if (end == TextView::npos || end == valueStart || page_[end] != u'"' || end + 1 == page_.size() ||
        page_[end + 1] != u'>') {
      return TextView::npos;
    }
    href = page_.substr(valueStart, end - valueStart);
    return end + 1;
  }

  // The tag in ASCII lower case, for the scanner's search for names.
  void LowerTag(TextView tag) {
    tagLower_.resize(tag.size());
    for (size_t i = 0; i < tag.size(); ++i) tagLower_[i] = LowerAscii(tag[i]);
  }

  // An exact byte count that a size cell carries beside its rounded text.
  void ReadExactSize(TextView tag) {
    if (row_.cellExactSize || FindIgnoringCaseAnywhere(tag, u"data-") == TextView::npos) return;
    LowerTag(tag);
    Text value;
    for (TextView name : {TextView(u"data-size"), TextView(u"data-order")}) {
      ScanState state{tag, tagLower_};
      if (NextAttributeValue(state, name, value) && AllDigits(value) && value.size() <= 18) {
        int64_t bytes = 0;
        for (char16_t c : value) bytes = bytes * 10 + (c - u'0');
        row_.cellExactSize = bytes;
        return;
      }
    }
  }


  void CloseCell() {
    if (!row_.inCell) return;
    row_.inCell = false;
    const bool linkCell = row_.cellHasLink;
    row_.cellHasLink = false;
    const std::optional<int64_t> exact = std::exchange(row_.cellExactSize, std::nullopt);
    if (linkCell || row_.column.Overflow()) {
      row_.column.Clear();
      return;
    }
    const TextView text = row_.column.Finish();
    if (!text.empty()) ReadCell(text, exact);
    row_.column.Clear();
  }

  // A table cell that is all a date or all a size (the first of each
  // counts); any other text is a name, a type or a description.
  void ReadCell(TextView text, std::optional<int64_t> exact) {
    if (!row_.date && (row_.date = ReadShownDate(text))) return;
    if (!row_.size && (row_.size = ReadShownSize(text))) row_.exactSize = exact;
  }

  // A <pre> line's or a list item's words after the link: a date and a
  // size, in either order, then anything.
  void ReadWords() {
    const TextView text = row_.column.Finish();
    size_t length = 0;
    if ((row_.date = ReadLeadingDate(text, length))) {
      row_.size = ReadLeadingSize(text.substr(length), length);
    } else if ((row_.size = ReadLeadingSize(text, length))) {
      row_.date = ReadLeadingDate(text.substr(length), length);
    }
  }

  // A <pre> line whose words before its link are a date and a size, in
  // either order, and that shows nothing after it (IIS).
  void ReadWordsBefore() {
    if (row_.before.Overflow() || row_.column.Overflow() || !IsBlankText(row_.column.Finish())) return;
    const TextView text = row_.before.Finish();
    size_t length = 0, rest = 0;
    std::optional<ShownDate> date;
    std::optional<ShownSize> size;
    if ((date = ReadLeadingDate(text, length))) {
      size = ReadLeadingSize(text.substr(length), rest);
    } else if ((size = ReadLeadingSize(text, length))) {
      date = ReadLeadingDate(text.substr(length), rest);
    }
    if (!date || !size || length + rest != text.size()) return;
    row_.date = date;
    row_.size = size;
    row_.wordsBeforeLink = false;
  }

  void CloseRow() {
    // A block with a foreign row is no listing: its rows are read no further.
    if (!row_.open || !block_ || block_->foreign) {
      row_.Reset();
      return;
    }
    if (block_->kind == BlockKind::kTable) {
      CloseCell();
    } else if (row_.wordsBeforeLink && block_->kind == BlockKind::kPre) {
      ReadWordsBefore();
    } else {
      ReadWords();
    }
    if (row_.links == 1) Judge();
    row_.Reset();
  }

  // Files the row with one link into its block.
  void Judge() {
    BlockScan& block = *block_;
    const Target target = row_.wordsBeforeLink ? Target::kElsewhere : TargetOf(row_.href, folderPath_);
    const bool showsSize = row_.size && !row_.size->dash;
    switch (target) {
      case Target::kChild:
        ++block.entries;
        if (row_.date && row_.size) ++block.datedEntries;
        break;
      case Target::kUp:
        if (showsSize || (row_.date && !headingSaysListing_)) {
          block.foreign = true;
          return;
        }
        ++block.upRows;
        break;
      case Target::kElsewhere:
        block.foreign = true;
        return;
    }
    // A link to a child taken as it stands in the page (no references, no
    // "\"", no control characters; TargetOf let through no "\\" and no
    // scheme) is one the scanner yields: the check is done.
    const bool plainChild = target == Target::kChild && row_.decodedHref.empty() && row_.href[0] != u'/';
    if (!plainChild && !IsUsableLink(row_.href)) return;
    if (!MayBeTheListing(block)) {
      block.rowsLeftOut = true;
      return;
    }
    if (block.rows.size() == block.rows.capacity()) ReserveForTheRest(block);
    ListingRow& row = block.rows.emplace_back();
    row.href = block.hrefs.Keep(row_.href);
    row.toParent = target == Target::kUp;
    if (row.toParent) return;  // shown by no entry: its date and size are nobody's
    if (row_.date) {
      row.modified = row_.date->utc;
      row.localTime = !row_.date->zoned;
      row.timeStep = row_.date->step;
    }
    if (showsSize && row_.size->bytes) {
      row.size = row_.size->bytes;
      row.exactSize = row_.size->exact;
      const int64_t shown = *row_.size->bytes;
      if (row_.exactSize && !row.exactSize && *row_.exactSize >= shown - row_.size->step &&
          *row_.exactSize <= shown + row_.size->step) {
        row.size = row_.exactSize;
        row.exactSize = true;
      }
    }
  }

  // Whether the block, as read so far, can still be the one Read returns:
  // wholly dated in a table or <pre>, or any block once a heading says the
  // page is a listing.
  bool MayBeTheListing(const BlockScan& block) const {
    if (keepAllOf_) return block.ordinal == *keepAllOf_;
    return headingSaysListing_ || (block.kind != BlockKind::kList && block.datedEntries == block.entries);
  }

  // Room for the rows the rest of the page holds at the rate seen so far, at
  // least twice the rows kept: a long listing moves its rows once or twice
  // instead of at every doubling. Never more than the rest could hold (a row
  // takes more than 8 units).
  void ReserveForTheRest(BlockScan& block) {
    const size_t rows = block.rows.size();
    const size_t read = std::max<size_t>(position_ - block.start, 1);
    const size_t left = page_.size() - std::min(position_, page_.size());
    const double expected = rows + static_cast<double>(rows) * left / read * 1.05 + 16;
    const double most = rows + left / 8.0 + 16;
    block.rows.reserve(std::max(2 * rows, static_cast<size_t>(std::min(expected, most))));
  }

  void CloseBlock() {
    if (!block_) return;
    CloseRow();
    BlockScan block = std::move(*block_);
    block_.reset();
    if (keepAllOf_) {
      if (block.ordinal == *keepAllOf_) keptBlock_ = std::move(block);
      return;
    }
    if (block.foreign) return;
    if (block.kind != BlockKind::kList && block.entries > 0 &&
        block.datedEntries == block.entries) {
      if (!bestDated_ || block.entries > bestDated_->entries) bestDated_ = std::move(block);
    } else if (block.entries + block.upRows > 0) {
      if (!bestPlain_ || block.entries > bestPlain_->entries) bestPlain_ = std::move(block);
    }
  }

  TextView page_;
  TextView folderPath_;
  size_t position_ = 0;      // where the scan is
  TextView textBeforeTag_;  // the text between the last ">" and the current tag
  bool textBeforeTagPlain_ = false;  // known to hold no "h"
  size_t plainTextEnd_ = TextView::npos;  // where text known to hold no "h" since the last tag ends
  std::optional<BlockScan> block_;
  RowScan row_;
  std::optional<BlockScan> bestDated_;
  std::optional<BlockScan> bestPlain_;
  size_t blocksBegun_ = 0;
  // Reading again for the rows of one block: its ordinal, and the block.
  std::optional<size_t> keepAllOf_;
  std::optional<BlockScan> keptBlock_;
  bool inHeading_ = false;
  Text heading_;
  bool headingSaysListing_ = false;
  Text tagLower_;
  Text hrefValue_;
};

}  // namespace

std::optional<std::vector<ListingRow>> ReadDirectoryListing(TextView pageText, TextView folderPath) {
  return ListingReader(pageText, folderPath).Read();
}

}  // namespace velmora
