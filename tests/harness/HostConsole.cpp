#include "HostConsole.h"

#include <cwchar>

#include "WideText.h"

namespace velmora::harness {
namespace {

void Write(DWORD which, const std::wstring& text) {
  HANDLE out = GetStdHandle(which);
  DWORD mode = 0;
  DWORD done = 0;
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  } else {
    std::string bytes = ToUtf8(text);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  }
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Line breaks inside a message continue on an indented line.
std::wstring Indented(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out += text[i];
    if (text[i] == L'\n' || text[i] == L'\r') {
      if (text[i] == L'\r') out.back() = L'\n';
      out += L"        ";
    }
  }
  return out;
}

std::wstring Format(const wchar_t* format, ...) {
  wchar_t buffer[512];
  va_list args;
  va_start(args, format);
  vswprintf(buffer, std::size(buffer), format, args);
  va_end(args);
  return buffer;
}

std::wstring Date(uint64_t utc) {
  if (utc == 0xCCCCCCCCCCCCCCCCull) return L"(not set)";
  FILETIME ft{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) {
    return Format(L"(raw %llu)", static_cast<unsigned long long>(utc));
  }
  return Format(L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
}

}  // namespace

void Print(const std::wstring& text) { Write(STD_OUTPUT_HANDLE, text); }
void PrintError(const std::wstring& text) { Write(STD_ERROR_HANDLE, text); }

std::wstring ExecResultName(int result) {
  switch (result) {
    case kExecOk: return L"0 (FS_EXEC_OK)";
    case kExecError: return L"1 (FS_EXEC_ERROR)";
    case kExecYourself: return L"-1 (FS_EXEC_YOURSELF)";
    case kExecSymlink: return L"-2 (FS_EXEC_SYMLINK)";
    default: return std::to_wstring(result);
  }
}

std::wstring CopyResultName(int result) {
  switch (result) {
    case 0: return L"0 (FS_FILE_OK)";
    case 3: return L"3 (FS_FILE_READERROR)";
    case 6: return L"6 (FS_FILE_NOTSUPPORTED)";
    default: return std::to_wstring(result);
  }
}

std::wstring IconResultName(int result) {
  switch (result) {
    case 0: return L"0 (FS_ICON_USEDEFAULT)";
    case 1: return L"1 (FS_ICON_EXTRACTED)";
    default: return std::to_wstring(result);
  }
}

void PrintListing(const std::wstring& path, const Listing& listing) {
  if (!listing.Valid()) {
    Print(Format(L"  (no entries: FsFindFirstW gave an invalid handle, error %lu)\n",
                 listing.firstError));
    return;
  }
  Print(Format(L"  %-50ls %12ls  %ls\n", L"Name", L"Size", L"Date"));
  for (const FindRecord& r : listing.entries) {
    std::wstring size = r.IsFolder() ? L"<DIR>" : std::to_wstring(r.size);
    std::wstring name = r.name + (r.nameTerminated ? L"" : L" (NOT TERMINATED)");
    Print(Format(L"  %-50ls %12ls  %ls\n", name.c_str(), size.c_str(), Date(r.written).c_str()));
  }
  Print(Format(L"  %zu entries\n", listing.entries.size()));
}

void PrintRequest(const RequestCall& call) {
  const std::wstring title = ToWide(call.title), text = ToWide(call.text);
  if (call.type == kRequestMsgOk) {
    Print(L"  [message] " + (title.empty() ? L"" : Quoted(title) + L": ") + Indented(text) + L"\n");
    return;
  }
  std::wstring line = Format(L"  [question type %d] title ", call.type) + Quoted(title) +
                     L", text " + Quoted(Indented(text)) + Format(L" (buffer %d", call.maxLen);
  if (!call.prefill.empty()) line += L", pre-filled " + Quoted(ToWide(call.prefill));
  line += L")\n      -> ";
  line += call.result ? L"confirmed" : L"cancelled";
  if (call.written) line += L" with " + Quoted(ToWide(*call.written));
  if (!call.scripted) line += L" (no scripted answer left)";
  Print(line + L"\n");
}

void PrintProgress(const ProgressCall& call) {
  Print(Format(L"  [progress] %ls -> %ls %d%%\n", ToWide(call.source).c_str(),
               ToWide(call.target).c_str(), call.percent));
}

void PrintLog(const LogCall& call) {
  Print(Format(L"  [log %d] ", call.msgType) + ToWide(call.text) + L"\n");
}

void PrintShellCall(const ShellCall& call) {
  Print(L"  [shell " + call.function + L"] verb " + Quoted(call.verb) + L", file " +
        Quoted(call.file) + L", parameters " + Quoted(call.params) + L", folder " +
        Quoted(call.dir) + Format(L", show %d (not launched)\n", call.show));
}

}  // namespace velmora::harness
