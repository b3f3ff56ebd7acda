// Whether a server's answer is a page to browse into or a file to copy out,
// decided as browsers decide what to show and what to download: by the
// head (status, Content-Type, Content-Disposition) and, only when the head
// names no type, by the first bytes of the body.
//
// - Only a 2xx answer other than 204 and 205 carries the resource; any
//   other final status (an error, a redirect not followed, no content) is
//   kNoResource, and the caller reports the status as it does today.
// - "attachment", or a disposition type we do not know (RFC 6266, 4.2), is
//   a file whatever the type.
// - The Content-Type's essence ("type/subtype", ASCII case ignored,
//   parameters and surrounding spaces ignored) text/html or
//   application/xhtml+xml is a page; every other type is a file (text and
//   images included). A value with several types, as a header sent twice
//   comes out, counts by its last valid one.
// - XML (application/xml, text/xml) is a file too, except the listing of a
//   storage bucket, which the plugin shows as a folder: a document whose
//   root element, after the XML declaration, comments and processing
//   instructions, is S3's <ListBucketResult>. The first bytes tell; where
//   they cannot, it is a file.
// - No Content-Type, one that does not parse, or unknown/unknown,
//   application/unknown or */*: the first bytes decide, by the HTML rows of
//   the WHATWG MIME Sniffing rules for an unknown type: after leading
//   whitespace (09 0A 0C 0D 20), "<!DOCTYPE HTML", "<HTML", "<HEAD",
//   "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A", "<STYLE",
//   "<TITLE", "<B", "<BODY", "<BR", "<P" or "<!--", in any ASCII case, each
//   followed by a space or ">". Unlike those rules, which call any text
//   after a byte-order mark plain text, a UTF-8, UTF-16LE or UTF-16BE
//   byte-order mark followed by such text is a page too. So is XHTML with
//   no type: "<?xml ...?>", then comments, processing instructions or a
//   doctype, then an <html> root; so is a bucket's listing, as above.
//   Other XML, PDF, ZIP, PNG and plain text
//   are files. Where the bytes cannot tell (an empty body, an XML document
//   whose root lies beyond them) the caller's guess decides: the link's
//   extension.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "frame/Text.h"

namespace velmora {

enum class AnswerKind {
  kPage,        // HTML: list its links
  kFile,        // anything else: copy it as it is
  kNoResource,  // the status says the body is not the resource asked for
};

// How many of the body's first bytes the sniffing looks at; more are ignored.
inline constexpr size_t kSniffedBodyBytes = 512;

// The kind when the head alone decides it; nothing when the body's first
// bytes are needed (read up to kSniffedBodyBytes and call AnswerKindOf).
// `contentType` and `contentDisposition` as sent, empty when absent.
std::optional<AnswerKind> AnswerKindFromHead(int status, TextView contentType, TextView contentDisposition);

// The kind of an answer. `firstBytes`: the body's first bytes (fewer when
// the body is shorter), after any Content-Encoding has been undone; they
// matter only when AnswerKindFromHead gives nothing.
// `unsure`: the kind when the bytes cannot tell.
AnswerKind AnswerKindOf(int status, TextView contentType, TextView contentDisposition,
                        std::string_view firstBytes, AnswerKind unsure = AnswerKind::kFile);

}  // namespace velmora
