#include "browser/page/BucketListing.h"

#include <string>
#include <utility>

#include "frame/CivilTime.h"

namespace velmora {

namespace {

using Bytes = std::string_view;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
         u == '.' || u == ':' || u >= 0x80;
}

Bytes Trimmed(Bytes text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(Bytes a, Bytes lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// An element's name without its namespace prefix ("s3:Key" is "Key").
Bytes LocalName(Bytes name) {
  const size_t colon = name.rfind(':');
  return colon == Bytes::npos ? name : name.substr(colon + 1);
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A character XML 1.0 allows.
bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The text of a reference after its "&" and up to its ";" ("amp", "#233",
// "#xE9") appended to `out`; false for any other.
bool DecodeReference(Bytes name, std::string& out) {
  static constexpr std::pair<Bytes, char> kPredefined[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : kPredefined) {
    if (name == entity) {
      out += c;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const Bytes digits = name.substr(hex ? 2 : 1);
  // Eight digits reach past U+10FFFF either way: more are no character.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t c = 0;
  for (char d : digits) {
    uint32_t value;
    if (d >= '0' && d <= '9') {
      value = static_cast<uint32_t>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      value = static_cast<uint32_t>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      value = static_cast<uint32_t>(d - 'A' + 10);
    } else {
      return false;
    }
    c = c * (hex ? 16 : 10) + value;
  }
  if (!IsXmlChar(c)) return false;
  AppendUtf8(out, c);
  return true;
}

std::optional<int64_t> ReadByteCount(Bytes text) {
  text = Trimmed(text);
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char d : text) {
    if (d < '0' || d > '9') return std::nullopt;
    n = n * 10 + (d - '0');
  }
  return n;
}

// "%XX" escapes and "+" (a space) undone, as answers to encoding-type=url
// carry their keys.
std::string UrlDecoded(Bytes text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What the reader keeps while it reads: the values as the document's
// bytes, made text at the end (an encoding-type=url answer says so only
// somewhere in it).
struct RawObject {
  std::string key;
  bool hasKey = false;
  std::optional<int64_t> size;
  bool badSize = false;
  std::optional<FileTime> modified;
};

struct RawPage {
  std::string name, prefix, delimiter, marker, continuationToken, startAfter, nextMarker, nextToken, encodingType;
  bool hasDelimiter = false;
  bool secondVersion = false;
  std::string truncated;
  std::vector<RawObject> objects;
  std::vector<std::string> prefixes;
  bool cut = false;
  size_t unreadable = 0;
};

class Reader {
 public:
  Reader(Bytes doc, size_t most) : doc_(doc), most_(most) {}

  bool Read() {
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    if (doc_.substr(at_, 5) == "<?xml" && at_ + 5 < doc_.size() && IsXmlSpace(doc_[at_ + 5])) {
      if (!Declaration()) return false;
    }
    bool rootSeen = false;
    while (at_ < doc_.size()) {
      const char c = doc_[at_];
      if (c != '<') {
        // Outside the root: nothing but white space.
        if (!IsXmlSpace(c)) return false;
        ++at_;
        continue;
      }
      if (Next("<!--")) {
        if (!Past("-->")) return false;
      } else if (Next("<?")) {
        if (!Past("?>")) return false;
      } else if (Next("<!")) {
        return false;  // a document type, or a section outside any element
      } else {
        if (rootSeen) return false;  // one root only
        rootSeen = true;
        if (!Root()) return false;
      }
    }
    return rootSeen;
  }

  RawPage page;

 private:
  bool Next(Bytes what) const { return doc_.compare(at_, what.size(), what) == 0; }
  // Moves past the next `end`; false when there is none.
  bool Past(Bytes end) {
    const size_t found = doc_.find(end, at_);
    if (found == Bytes::npos) return false;
    at_ = found + end.size();
    return true;
  }

  // "<?xml version="1.0" encoding="UTF-8"?>": any encoding but UTF-8 is
  // none the reader reads.
  bool Declaration() {
    const size_t end = doc_.find("?>", at_);
    if (end == Bytes::npos) return false;
    const Bytes declaration = doc_.substr(at_, end - at_);
    at_ = end + 2;
    const size_t encoding = declaration.find("encoding");
    if (encoding == Bytes::npos) return true;
    Bytes rest = declaration.substr(encoding + 8);
    while (!rest.empty() && IsXmlSpace(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    while (!rest.empty() && IsXmlSpace(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    const size_t close = rest.find(rest.front(), 1);
    if (close == Bytes::npos) return false;
    const Bytes label = rest.substr(1, close - 1);
    return EqualsNoCase(label, "utf-8") || EqualsNoCase(label, "utf8");
  }

  // A start tag from its "<": its name, and whether it closes itself.
  // Attributes are read past; they must be well formed all the same.
  bool StartTag(Bytes& name, bool& empty) {
    ++at_;
    const size_t begin = at_;
    while (at_ < doc_.size() && IsNameByte(doc_[at_])) ++at_;
    if (at_ == begin) return false;
    name = doc_.substr(begin, at_ - begin);
    for (;;) {
      const size_t spaceStart = at_;
      while (at_ < doc_.size() && IsXmlSpace(doc_[at_])) ++at_;
      if (at_ >= doc_.size()) return false;
      if (doc_[at_] == '>') {
        ++at_;
        empty = false;
        return true;
      }
      if (Next("/>")) {
        at_ += 2;
        empty = true;
        return true;
      }
      if (at_ == spaceStart) return false;  // an attribute needs space before it
      const size_t attribute = at_;
      while (at_ < doc_.size() && IsNameByte(doc_[at_])) ++at_;
      if (at_ == attribute) return false;
      while (at_ < doc_.size() && IsXmlSpace(doc_[at_])) ++at_;
      if (at_ >= doc_.size() || doc_[at_] != '=') return false;
      ++at_;
      while (at_ < doc_.size() && IsXmlSpace(doc_[at_])) ++at_;
      if (at_ >= doc_.size() || (doc_[at_] != '"' && doc_[at_] != '\'')) return false;
      const char quote = doc_[at_++];
      const size_t close = doc_.find(quote, at_);
      if (close == Bytes::npos || doc_.substr(at_, close - at_).find('<') != Bytes::npos) return false;
      at_ = close + 1;
    }
  }

  // The root and everything in it. The stack holds the open elements'
  // local names; `text` the character data of the innermost one, which
  // counts only while it holds no element.
  bool Root() {
    Bytes name;
    bool empty = false;
    if (!StartTag(name, empty) || LocalName(name) != "ListBucketResult") return false;
    if (empty) return true;
    std::vector<Bytes> open{name};
    std::string text;
    bool leaf = true;
    while (!open.empty()) {
      if (at_ >= doc_.size()) return false;  // left open
      const char c = doc_[at_];
      if (c == '&') {
        const size_t semicolon = doc_.find(';', at_);
        // A reference is short: a long run without ";" is none.
        if (semicolon == Bytes::npos || semicolon - at_ > 12) return false;
        if (!DecodeReference(doc_.substr(at_ + 1, semicolon - at_ - 1), text)) return false;
        at_ = semicolon + 1;
        continue;
      }
      if (c != '<') {
        const size_t next = doc_.find_first_of("<&", at_);
        const size_t end = next == Bytes::npos ? doc_.size() : next;
        text.append(doc_.data() + at_, end - at_);
        at_ = end;
        continue;
      }
      if (Next("<!--")) {
        if (!Past("-->")) return false;
      } else if (Next("<![CDATA[")) {
        const size_t begin = at_ + 9;
        const size_t end = doc_.find("]]>", begin);
        if (end == Bytes::npos) return false;
        text.append(doc_.data() + begin, end - begin);
        at_ = end + 3;
      } else if (Next("<?")) {
        if (!Past("?>")) return false;
      } else if (Next("<!")) {
        return false;
      } else if (Next("</")) {
        at_ += 2;
        const size_t begin = at_;
        while (at_ < doc_.size() && IsNameByte(doc_[at_])) ++at_;
        const Bytes closing = doc_.substr(begin, at_ - begin);
        while (at_ < doc_.size() && IsXmlSpace(doc_[at_])) ++at_;
        if (at_ >= doc_.size() || doc_[at_] != '>' || closing != open.back()) return false;
        ++at_;
        if (!Close(open, leaf ? &text : nullptr)) return false;
        open.pop_back();
        text.clear();
        leaf = false;
      } else {
        if (!StartTag(name, empty)) return false;
        open.push_back(name);
        if (open.size() > kMostBucketNesting) return false;
        Open(open);
        text.clear();
        leaf = true;
        if (empty) {
          if (!Close(open, &text)) return false;
          open.pop_back();
          leaf = false;
        }
      }
    }
    return true;
  }

  void Open(const std::vector<Bytes>& open) {
    if (open.size() != 2) return;
    const Bytes name = LocalName(open[1]);
    if (name == "Contents") object_ = RawObject();
    if (name == "CommonPrefixes") prefixInGroup_ = false;
  }

  // An element ends; `text` is its character data, or null when it held
  // elements. False when the document cannot be a listing.
  bool Close(const std::vector<Bytes>& open, const std::string* text) {
    const size_t depth = open.size();
    const Bytes name = LocalName(open.back());
    if (depth == 2) return Field(name, text);
    if (depth != 3) return true;
    const Bytes parent = LocalName(open[1]);
    if (parent == "Contents") {
      if (name == "Key") {
        if (text) object_.key = *text;
        object_.hasKey = text != nullptr;
      } else if (name == "Size") {
        object_.size = text ? ReadByteCount(*text) : std::nullopt;
        object_.badSize = !object_.size;
      } else if (name == "LastModified") {
        object_.modified = text ? ReadBucketDate(Trimmed(*text)) : std::nullopt;
      }
    } else if (parent == "CommonPrefixes" && name == "Prefix") {
      prefixInGroup_ = true;
      if (!text) {
        ++page.unreadable;
      } else if (Room()) {
        page.prefixes.push_back(*text);
      }
    }
    return true;
  }

  bool Room() {
    if (page.objects.size() + page.prefixes.size() < most_) return true;
    page.cut = true;
    return false;
  }

  // A child of the root.
  bool Field(Bytes name, const std::string* text) {
    if (name == "Contents") {
      if (!object_.hasKey || !object_.size || object_.badSize) {
        ++page.unreadable;
      } else if (Room()) {
        page.objects.push_back(std::move(object_));
      }
      object_ = RawObject();
      return true;
    }
    if (name == "CommonPrefixes") {
      if (!prefixInGroup_) ++page.unreadable;
      return true;
    }
    std::string* field = nullptr;
    if (name == "Name") field = &page.name;
    if (name == "Prefix") field = &page.prefix;
    if (name == "Delimiter") {
      field = &page.delimiter;
      page.hasDelimiter = text != nullptr;
    }
    if (name == "Marker") field = &page.marker;
    if (name == "NextMarker") field = &page.nextMarker;
    if (name == "IsTruncated") field = &page.truncated;
    if (name == "EncodingType") field = &page.encodingType;
    if (name == "KeyCount" || name == "ContinuationToken" || name == "NextContinuationToken" ||
        name == "StartAfter") {
      page.secondVersion = true;
    }
    if (name == "ContinuationToken") field = &page.continuationToken;
    if (name == "NextContinuationToken") field = &page.nextToken;
    if (name == "StartAfter") field = &page.startAfter;
    if (!field) return true;
    // A field the listing goes by that holds elements is no listing's.
    if (!text) return false;
    *field = *text;
    return true;
  }

  Bytes doc_;
  size_t most_;
  size_t at_ = 0;
  RawObject object_;
  bool prefixInGroup_ = false;
};

// A value as text: undone as the answer's encoding type says, then UTF-8.
bool ToValue(const std::string& raw, bool urlEncoded, Text& out) {
  return DecodeUtf8Strict(urlEncoded ? UrlDecoded(raw) : raw, out);
}

}  // namespace

std::optional<FileTime> ReadBucketDate(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)
  const auto digits = [&](size_t at, size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  CivilTime t;
  if (!digits(0, 4, t.year) || text.size() < 20 || text[4] != '-' || !digits(5, 2, t.month) || text[7] != '-' ||
      !digits(8, 2, t.day) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, t.hour) || text[13] != ':' ||
      !digits(14, 2, t.minute) || text[16] != ':' || !digits(17, 2, t.second)) {
    return std::nullopt;
  }
  size_t at = 19;
  uint32_t ticks = 0;  // of 100 ns
  if (text[at] == '.') {
    ++at;
    const size_t begin = at;
    uint32_t scale = 1000000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ticks += static_cast<uint32_t>(text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == begin) return std::nullopt;
  }
  int64_t offset = 0;
  const Bytes zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int hours = 0, minutes = 0;
    if (!digits(at + 1, 2, hours) || !digits(at + 4, 2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::optional<FileTime> time = CivilTimeToFileTime(t, offset);
  if (!time) return std::nullopt;
  const uint64_t whole = (uint64_t{time->high} << 32 | time->low) + ticks;
  return FileTime{static_cast<uint32_t>(whole), static_cast<uint32_t>(whole >> 32)};
}

std::optional<BucketPage> ReadBucketPage(std::string_view body, size_t mostEntries) {
  Reader reader(body, mostEntries);
  if (!reader.Read()) return std::nullopt;
  RawPage& raw = reader.page;
  BucketPage page;
  const bool url = EqualsNoCase(Trimmed(raw.encodingType), "url");
  Text delimiter;
  if (!ToValue(raw.name, false, page.name) || !ToValue(raw.prefix, url, page.prefix) ||
      !ToValue(raw.delimiter, url, delimiter) || !ToValue(raw.marker, url, page.marker) ||
      !ToValue(raw.nextMarker, url, page.nextMarker) || !ToValue(raw.startAfter, url, page.startAfter) ||
      !ToValue(raw.continuationToken, false, page.continuationToken) ||
      !ToValue(raw.nextToken, false, page.nextContinuationToken)) {
    return std::nullopt;
  }
  if (raw.hasDelimiter) page.delimiter = std::move(delimiter);
  page.secondVersion = raw.secondVersion;
  const Bytes truncated = Trimmed(raw.truncated);
  if (EqualsNoCase(truncated, "true")) {
    page.truncated = true;
  } else if (!truncated.empty() && !EqualsNoCase(truncated, "false")) {
    return std::nullopt;  // a listing that cannot say whether it goes on
  }
  page.objects.reserve(raw.objects.size());
  for (RawObject& object : raw.objects) {
    BucketObject made;
    if (!ToValue(object.key, url, made.key)) return std::nullopt;
    made.size = *object.size;
    made.modified = object.modified;
    page.objects.push_back(std::move(made));
  }
  page.commonPrefixes.reserve(raw.prefixes.size());
  for (const std::string& prefix : raw.prefixes) {
    Text made;
    if (!ToValue(prefix, url, made)) return std::nullopt;
    page.commonPrefixes.push_back(std::move(made));
  }
  page.cut = raw.cut;
  page.unreadable = raw.unreadable;
  return page;
}

}  // namespace velmora
