// Readable texts for Windows error codes, from the system's own message
// tables (WinHTTP's codes live in winhttp.dll's table, not the system's).
#pragma once

#include <windows.h>

#include <string>

#include "frame/Text.h"

namespace velmora {

inline const wchar_t* WidePtr(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text FromWide(const wchar_t* text, size_t size) {
  return Text(reinterpret_cast<const char16_t*>(text), size);
}

namespace detail {

inline Text FormatCode(DWORD code, DWORD source, HMODULE module) {
  wchar_t* buffer = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source,
                              module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Text text;
  if (size != 0 && buffer != nullptr) text = FromWide(buffer, size);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace detail

// The system's text for a Win32 error code, ending in a full stop, or
// "System error N." when the system has none.
inline Text SystemMessage(DWORD code) {
  Text text = detail::FormatCode(code, FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
  if (text.empty()) return u"System error " + ToText(static_cast<long long>(code)) + u".";
  if (text.back() != u'.') text += u'.';
  return text;
}

// English texts of the WinHTTP codes a browsing user meets, for systems
// whose winhttp.dll carries no message table (Wine).
inline const char16_t* KnownWinHttpText(DWORD code) {
  switch (code) {
    case 12002: return u"The operation timed out";
    case 12005: return u"The URL is invalid";
    case 12006: return u"The URL does not use a recognized protocol";
    case 12007: return u"The server name or address could not be resolved";
    case 12017: return u"The operation was canceled";
    case 12029: return u"A connection with the server could not be established";
    case 12030: return u"The connection with the server was terminated abnormally";
    case 12037: return u"The server's certificate has expired or is not yet valid";
    case 12038: return u"The server's certificate does not name this host";
    case 12044: return u"The server requires a client certificate";
    case 12045: return u"The server's certificate was issued by an authority that is not trusted";
    case 12152: return u"The server returned an invalid or unrecognized response";
    case 12156: return u"The redirect failed";
    case 12157: return u"A secure connection with the server could not be established";
    case 12169: return u"The server's certificate is invalid";
    case 12175: return u"A security error occurred: the server's certificate was not accepted";
    case 12178: return u"No proxy could be found for the URL";
    default: return nullptr;
  }
}

// WinHTTP's text for one of its error codes (12001 to 12200), falling back
// to the system's table for the other codes WinHTTP passes on. Ends with the
// code in parentheses, which is what support pages are searched by.
inline Text WinHttpMessage(DWORD code) {
  Text text;
  if (code >= 12000 && code <= 12999) {
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    if (winhttp != nullptr) text = detail::FormatCode(code, FORMAT_MESSAGE_FROM_HMODULE, winhttp);
  } else {
    text = detail::FormatCode(code, FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
  }
  if (text.empty() && KnownWinHttpText(code) != nullptr) text = KnownWinHttpText(code);
  if (text.empty()) text = u"WinHTTP error";
  while (!text.empty() && text.back() == u'.') text.pop_back();
  return text + u" (" + ToText(static_cast<long long>(code)) + u").";
}

}  // namespace velmora
