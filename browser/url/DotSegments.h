// Removing "." and ".." segments from a URL path, as RFC 3986 (5.2.4) does;
// for request bytes and for the plugin's Unicode addresses alike.
#pragma once

#include <string>

namespace velmora {

template <typename String>
String RemoveDotSegments(String in) {
  using Char = typename String::value_type;
  const auto is = [](const String& s, size_t at, const char* ascii) {
    for (size_t i = 0; ascii[i] != '\0'; ++i) {
      if (at + i >= s.size() || s[at + i] != static_cast<Char>(ascii[i])) return false;
    }
    return true;
  };
  String out;
  size_t pos = 0;  // the input still to read is in.substr(pos)
  const auto restIs = [&](const char* ascii) {
    return in.size() - pos == std::char_traits<char>::length(ascii) && is(in, pos, ascii);
  };
  const auto dropLastOutputSegment = [&out] {
    const size_t cut = out.rfind(static_cast<Char>('/'));
    out.erase(cut == String::npos ? 0 : cut);
  };
  while (pos < in.size()) {
    if (is(in, pos, "../")) {
      pos += 3;
    } else if (is(in, pos, "./")) {
      pos += 2;
    } else if (is(in, pos, "/./")) {
      pos += 2;
    } else if (restIs("/.")) {
      in.replace(pos, 2, 1, static_cast<Char>('/'));
    } else if (is(in, pos, "/../")) {
      pos += 3;
      dropLastOutputSegment();
    } else if (restIs("/..")) {
      in.replace(pos, 3, 1, static_cast<Char>('/'));
      dropLastOutputSegment();
    } else if (restIs(".") || restIs("..")) {
      pos = in.size();
    } else {
      size_t next = in.find(static_cast<Char>('/'), in[pos] == static_cast<Char>('/') ? pos + 1 : pos);
      if (next == String::npos) next = in.size();
      out.append(in, pos, next - pos);
      pos = next;
    }
  }
  return out;
}

}  // namespace velmora
