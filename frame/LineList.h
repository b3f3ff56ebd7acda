// A plain list of text lines that reads and writes the plugin's text-file
// format: byte-order marks decide the encoding (UTF-8, UTF-16 LE/BE, else the
// ANSI code page), CR LF / CR / LF end lines, reading stops at U+0000, and a
// list always writes UTF-8 with its byte-order mark, which holds any
// character (files written in the ANSI code page still read as before).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Decodes a whole file. Throws Error for a UTF-8 marked file holding an
// invalid sequence; `detected` is set before that happens.
std::vector<Text> DecodeTextFile(std::string_view bytes, const Env& env, TextEncoding& detected);
// Encodes lines, each followed by CR LF, with the encoding's byte-order mark.
std::string EncodeTextFile(const std::vector<Text>& lines, TextEncoding encoding, const Env& env);

class LineList {
 public:
  std::vector<Text> lines;
  TextEncoding encoding = TextEncoding::Ansi;  // of the file read last

  // Replaces the lines by the file's. On a read error the lines stay as
  // they were, but `encoding` already is the one detected in the file.
  void LoadFromFile(const Env& env, const Text& path);
  // Writes every line (atomically: an interrupted write keeps the old file).
  void SaveToFile(const Env& env, const Text& path) const;
};

}  // namespace velmora
