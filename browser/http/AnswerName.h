// The name a copy of an answer is saved under, where the plugin chooses it:
// the server's own (Content-Disposition), else the address that answered,
// else the link that was asked.
#pragma once

#include <optional>

#include "browser/http/AnswerKind.h"
#include "frame/HttpTransport.h"
#include "frame/Text.h"

namespace velmora {

// The address that answered, as text: `asked` when there was no redirect
// (`askedWire` is what it went out as), else the final one with its UTF-8
// escapes shown as the characters.
Text AnsweringAddress(const Text& asked, const std::string& askedWire, const std::string& answered);

// `answered` is the address that answered (AnsweringAddress), `asked` the
// link. A name the server gives, made safe, comes first. A page is named as
// its address names it when that address holds a file name, else after the
// link; a file by the last segment of the address that answered, with no
// ".htm" made up.
Text NameForAnswer(const HttpHead& head, const Text& asked, const Text& answered, AnswerKind kind);

// The name a file answer gives itself, made safe, as browsers take it:
// Content-Disposition's, else the last segment of the address a redirect
// led to. Nothing when it gives none: the name the user saw is kept.
std::optional<Text> NameTheAnswerGives(const HttpHead& head, const Text& asked, const Text& answered);

}  // namespace velmora
