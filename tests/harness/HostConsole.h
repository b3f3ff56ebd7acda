// What velmora-host prints: listings laid out like a file manager's panel,
// result codes by name, and each callback of the plugin as it happens.
#pragma once

#include <string>

#include "ShellHook.h"
#include "WfxHost.h"

namespace velmora::harness {

// Writes UTF-16 text to standard output (UTF-8 when it is not a console).
void Print(const std::wstring& text);
void PrintError(const std::wstring& text);

std::wstring ExecResultName(int result);
std::wstring CopyResultName(int result);
std::wstring IconResultName(int result);

void PrintListing(const std::wstring& path, const Listing& listing);
void PrintRequest(const RequestCall& call);
void PrintProgress(const ProgressCall& call);
void PrintLog(const LogCall& call);
void PrintShellCall(const ShellCall& call);

}  // namespace velmora::harness
