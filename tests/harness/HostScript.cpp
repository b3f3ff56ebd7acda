#include "HostScript.h"

#include "HostFiles.h"

#include <windows.h>

#include <stdexcept>

#include "WideText.h"

namespace velmora::harness {
namespace {

std::wstring ExpandVariables(const std::wstring& word) {
  std::wstring out;
  size_t i = 0;
  while (i < word.size()) {
    size_t start = word.find(L"${", i);
    size_t end = start == std::wstring::npos ? start : word.find(L'}', start + 2);
    if (end == std::wstring::npos) {
      out.append(word, i, std::wstring::npos);
      break;
    }
    out.append(word, i, start - i);
    std::wstring name = word.substr(start + 2, end - start - 2);
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name.c_str(), value, static_cast<DWORD>(std::size(value)));
    if (n == 0 || n >= std::size(value)) {
      throw std::runtime_error("the environment variable " + ToUtf8(name) + " is not set");
    }
    out.append(value, n);
    i = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::wstring> SplitScriptLine(const std::wstring& line) {
  std::vector<std::wstring> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring word;
    if (line[i] == L'"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == L'"') {
          if (i + 1 < line.size() && line[i + 1] == L'"') {
            word += L'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < line.size() && line[i] != L' ' && line[i] != L'\t') word += line[i++];
      if (words.empty() && !word.empty() && word[0] == L'#') return {};
    }
    words.push_back(ExpandVariables(word));
  }
  return words;
}

std::vector<std::wstring> ReadScriptLines(const std::wstring& path) {
  std::string bytes;
  if (path == L"-") {
    bytes = ReadAll(GetStdHandle(STD_INPUT_HANDLE));
  } else {
    std::optional<std::string> script = ReadWholeFile(path);
    if (!script) throw std::runtime_error("cannot open the script " + ToUtf8(path));
    bytes = std::move(*script);
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::wstring text = FromUtf8(bytes);
  std::vector<std::wstring> lines;
  std::wstring current;
  for (wchar_t c : text) {
    if (c == L'\n') {
      lines.push_back(current);
      current.clear();
    } else if (c != L'\r') {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace velmora::harness
