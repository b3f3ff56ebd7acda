#include "browser/folders/ObjectBookmark.h"

#include "frame/Error.h"
#include "frame/WfxPlugin.h"

namespace velmora {
namespace {

constexpr char16_t kDelimiter = u';';
constexpr char16_t kQuote = u'"';

bool IsBlank(char16_t c) { return c >= 0x01 && c <= 0x20; }

bool NeedsQuotes(TextView item) {
  for (const char16_t c : item) {
    if (IsBlank(c) || c == kQuote || c == kDelimiter) return true;
  }
  return false;
}

Text Quoted(TextView item) {
  Text out(1, kQuote);
  for (const char16_t c : item) {
    out += c;
    if (c == kQuote) out += kQuote;
  }
  out += kQuote;
  return out;
}

Text InvalidFormat(TextView format) {
  return u"Format '" + Text(format) + u"' invalid or incompatible with argument";
}

// printf-like formatting with one string argument: "%s" (with optional
// index "0:", "-", width and precision) takes the argument, "%%" gives "%".
// Any other directive, or a second use of the argument, throws.
Text FormatOneString(TextView format, TextView argument) {
  Text out;
  size_t next = 0;  // the index the next directive without "n:" takes
  size_t i = 0;
  const auto number = [&](size_t& value) {
    const size_t start = i;
    value = 0;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      if (value > 100000) throw Error(InvalidFormat(format));
      value = value * 10 + (format[i++] - u'0');
    }
    return i > start;
  };
  while (i < format.size()) {
    const char16_t c = format[i++];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    size_t index = next, width = 0, precision = 0;
    bool left = false, hasPrecision = false;
    size_t n = 0;
    const size_t mark = i;
    if (number(n) && i < format.size() && format[i] == u':') {
      index = n;
      ++i;
    } else {
      i = mark;
    }
    if (i < format.size() && format[i] == u'-') left = true, ++i;
    number(width);
    if (i < format.size() && format[i] == u'.') {
      ++i;
      hasPrecision = number(precision);
      if (!hasPrecision) throw Error(InvalidFormat(format));
    }
    if (i >= format.size() || (format[i] != u's' && format[i] != u'S')) {
      throw Error(InvalidFormat(format));
    }
    ++i;
    if (index != 0) throw Error(u"No argument for format '" + Text(format) + u"'");
    next = index + 1;
    Text value(hasPrecision ? argument.substr(0, precision) : argument);
    if (value.size() < width) {
      const Text pad(width - value.size(), u' ');
      value = left ? value + pad : pad + value;
    }
    out += value;
  }
  return out;
}

}  // namespace

std::vector<Text> ParseDelimitedText(TextView value) {
  // The value ends at a U+0000, as a zero-terminated string would.
  value = value.substr(0, value.find(u'\0'));
  std::vector<Text> items;
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < value.size() && IsBlank(value[i])) ++i;
  };
  skipBlanks();
  while (i < value.size()) {
    Text item;
    if (value[i] == kQuote) {
      // Up to the next quote that is not doubled; a missing closing quote
      // lets the item run to the end.
      ++i;
      while (i < value.size()) {
        if (value[i] == kQuote) {
          if (i + 1 < value.size() && value[i + 1] == kQuote) {
            item += kQuote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += value[i++];
      }
    } else {
      const size_t start = i;
      while (i < value.size() && value[i] > 0x20 && value[i] != kDelimiter) ++i;
      item.assign(value.substr(start, i - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (i < value.size() && value[i] == kDelimiter) {
      if (i + 1 == value.size()) items.emplace_back();
      ++i;
      skipBlanks();
    }
  }
  return items;
}

Text FormatDelimitedText(const std::vector<Text>& items) {
  if (items.size() == 1 && items[0].empty()) return Text(2, kQuote);
  Text out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += kDelimiter;
    out += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
  }
  return out;
}

TBookmark::TBookmark(TWFXPlugin& plugin) : plugin_(plugin), BMList(plugin.env()) {
  BMList.AddAll(ParseDelimitedText(plugin_.ini->GetS(u"Bookmark", u"")));
}

void TBookmark::Add(const Text& URL) {
  if (URL.empty()) return;
  const Text url = ReplaceAll(URL, u";", u"%3B");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BMList.Add(url);
  }
  const Text message = FormatOneString(plugin_.Strings->Get(kTextBookmarkAdded), url);
  plugin_.TCShowMessage(plugin_.Strings->Get(kTextAddBookmark), message);
  std::lock_guard<std::mutex> lock(mutex_);
  Save();
}

bool TBookmark::Delete(const Text& URL) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool removed = BMList.Remove(URL);
  Save();
  return removed;
}

std::vector<Text> TBookmark::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BMList.Items();
}

bool TBookmark::Holds(TextView name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BMList.IndexOf(name) >= 0;
}

// Called with the lock held, so saves happen in the order of the changes.
void TBookmark::Save() { plugin_.ini->SetValue(u"Bookmark", FormatDelimitedText(BMList.Items())); }

}  // namespace velmora
