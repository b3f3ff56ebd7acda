#include "ShellHook.h"

#include <shellapi.h>

#include <cstring>

namespace velmora::harness {
namespace {

std::vector<ShellCall>& Recorded() {
  static std::vector<ShellCall> calls;
  return calls;
}

std::wstring Copy(const WCHAR* text) { return text ? std::wstring(text) : std::wstring(); }

// Above 32 means success to the caller of ShellExecuteW.
constexpr INT_PTR kLaunched = 33;

HINSTANCE WINAPI RecordShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params,
                                     LPCWSTR dir, INT show) {
  Recorded().push_back(
      {L"ShellExecuteW", Copy(verb), Copy(file), Copy(params), Copy(dir), verb == nullptr, show});
  return reinterpret_cast<HINSTANCE>(kLaunched);
}

BOOL WINAPI RecordShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info) return FALSE;
  Recorded().push_back({L"ShellExecuteExW", Copy(info->lpVerb), Copy(info->lpFile),
                        Copy(info->lpParameters), Copy(info->lpDirectory),
                        info->lpVerb == nullptr, info->nShow});
  info->hInstApp = reinterpret_cast<HINSTANCE>(kLaunched);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = nullptr;
  return TRUE;
}

template <typename T>
T At(BYTE* base, DWORD rva) {
  return reinterpret_cast<T>(base + rva);
}

bool Patch(ULONG_PTR* slot, ULONG_PTR target) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = target;
  VirtualProtect(slot, sizeof *slot, old, &old);
  return true;
}

}  // namespace

int ShellHook::Install(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  auto* nt = At<IMAGE_NT_HEADERS*>(base, static_cast<DWORD>(dos->e_lfanew));
  if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;

  // The real addresses catch slots whose name table is missing.
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  auto realExecute = reinterpret_cast<ULONG_PTR>(
      shell ? reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteW")) : nullptr);
  auto realExecuteEx = reinterpret_cast<ULONG_PTR>(
      shell ? reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")) : nullptr);
  auto recordExecute = reinterpret_cast<ULONG_PTR>(&RecordShellExecuteW);
  auto recordExecuteEx = reinterpret_cast<ULONG_PTR>(&RecordShellExecuteExW);

  int patched = 0;
  for (auto* d = At<IMAGE_IMPORT_DESCRIPTOR*>(base, imports.VirtualAddress); d->Name != 0; ++d) {
    bool fromShell = _stricmp(At<const char*>(base, d->Name), "shell32.dll") == 0;
    auto* slot = At<IMAGE_THUNK_DATA*>(base, d->FirstThunk);
    auto* name = d->OriginalFirstThunk ? At<IMAGE_THUNK_DATA*>(base, d->OriginalFirstThunk)
                                       : nullptr;
    for (; slot->u1.Function != 0; ++slot, name = name ? name + 1 : nullptr) {
      ULONG_PTR target = 0;
      ULONG_PTR current = slot->u1.Function;
      if (fromShell && name && !IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
        const char* function = At<IMAGE_IMPORT_BY_NAME*>(base,
            static_cast<DWORD>(name->u1.AddressOfData))->Name;
        if (std::strcmp(function, "ShellExecuteW") == 0) target = recordExecute;
        if (std::strcmp(function, "ShellExecuteExW") == 0) target = recordExecuteEx;
      }
      if (!target && realExecute && current == realExecute) target = recordExecute;
      if (!target && realExecuteEx && current == realExecuteEx) target = recordExecuteEx;
      if (target && Patch(&slot->u1.Function, target)) ++patched;
    }
  }
  return patched;
}

const std::vector<ShellCall>& ShellHook::Calls() { return Recorded(); }

void ShellHook::Clear() { Recorded().clear(); }

}  // namespace velmora::harness
