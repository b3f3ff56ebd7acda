// The Content-Disposition header of a response (RFC 6266, with RFC 8187 for
// "filename*"): whether the server wants the body saved rather than shown,
// and the name it suggests for the file.
//
// The value arrives as the transports read header bytes: one character per
// byte (Latin-1). Parsing is lenient where servers are sloppy and browsers
// forgive them, and strict where a name could be read two ways:
// - The type and the parameter names are compared without ASCII case;
//   spaces and tabs around ";" and "=" do not count.
// - No type ("filename=a.pdf" alone) or an empty value is "inline", as
//   browsers take it. A type other than "inline" and "attachment" is
//   handled as "attachment" (RFC 6266, 4.2).
// - "filename*" wins over "filename" wherever either stands. Its value is
//   charset'language'bytes with the bytes percent-encoded; the charsets
//   are UTF-8, ISO-8859-1 and US-ASCII (any ASCII case). Another charset, a
//   quoted value, a "%" without two hex digits after it, a character outside
//   printable ASCII, or bytes that are not valid UTF-8 (overlong forms and
//   surrogates included) drop that parameter, and "filename" is used.
// - "filename" may be a quoted string, with "\x" read as "x"; a quote that
//   never ends runs to the end of the value. Unquoted, it runs to the next
//   ";" without the spaces around it, spaces inside kept ("a b.zip").
//   Percent escapes in it stay as written (RFC 6266, appendix D). Bytes
//   that form valid UTF-8 with at least one non-ASCII character are read as
//   UTF-8, as browsers do with raw UTF-8 names (C3 A9 gives "é"); other
//   bytes are Latin-1 characters.
// - A parameter given twice ("filename" twice, or "filename*" twice) makes
//   the header's name untrustworthy (RFC 6266, 4.1): there is no name then;
//   the type still counts.
#pragma once

#include <optional>

#include "frame/Text.h"

namespace velmora {

struct ContentDisposition {
  enum class Type { kInline, kAttachment, kOther };
  Type type = Type::kInline;
  // The name the server chose, decoded, not yet safe to use on disk (see
  // SafeDispositionFileName); never empty.
  std::optional<Text> fileName;

  // The server wants the body saved: "attachment", or a type we do not know.
  bool IsAttachment() const { return type != Type::kInline; }
};

ContentDisposition ParseContentDisposition(TextView value);

// The server's name made safe to create in the target folder: only the part
// after the last "/" or "\" counts (RFC 6266, 4.3); characters that could
// hide what a name is (DEL, the C1 controls, the bidirectional controls
// that make "evil\u202Etxt.exe" look like "evilexe.txt") become "_";
// leading dots and spaces go, so the name is never hidden nor "." or "..";
// then SafeFileName's rules (url/SafeFileName.h) apply: no ":" or other
// characters a name cannot hold, no device names, cut to the length limit.
// Nothing when no name is left: the caller then names the file after its
// URL.
std::optional<Text> SafeDispositionFileName(TextView fileName);

}  // namespace velmora
