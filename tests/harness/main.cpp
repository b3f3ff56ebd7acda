// velmora-host: a console host for the plugin module. It loads the module as
// the file manager does, calls FsInitW, and runs one command, or a script of
// commands in one process; every question and message of the plugin is
// printed, and questions are answered from --answer/--cancel options or the
// script's answer lines.
#include <windows.h>
#include <psapi.h>

#include <chrono>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostConsole.h"
#include "HostFiles.h"
#include "HostScript.h"
#include "WfxHost.h"
#include "WideText.h"

using namespace velmora::harness;

namespace {

const wchar_t kUsage[] =
    LR"(velmora-host: loads a file-system plugin module and drives its exports.

Usage:
  velmora-host --module PATH [OPTIONS] COMMAND [ARGUMENTS]
  velmora-host --module PATH [OPTIONS] script FILE

Options:
  --module PATH      the plugin module to load (velmora.wfx64)
  --answer TEXT      queue an answer to the plugin's next question: confirm,
                     writing TEXT into its buffer (cut to the buffer's size)
  --confirm          queue an answer that confirms without writing
  --cancel           queue an answer that cancels
  --plugin-nr N      plugin number handed to FsInitW (default 1)
  --no-init          do not call FsInitW after loading (a host always does)
  --time             print how long each command took
  --help             this text

Answers are used in order; a question with no answer left is cancelled, a
message box is confirmed.

Commands (PATH is a remote path such as "\" or "\[Connect]"):
  init [N]           call FsInitW again, with plugin number N
  root-name [SIZE]   FsGetDefRootName with a SIZE-byte buffer (default 256)
  list PATH          list a folder like a panel: name, size, date
  exec PATH [VERB]   FsExecuteFileW (verb default "open"); prints the result
                     and the remote-name buffer afterwards
  open PATH          as the file manager opens an entry: exec with "open";
                     a followed link (-2) is listed, an entry the host must
                     handle itself (-1) is copied into the current folder
  copy REMOTE LOCAL  FsGetFileW into the local file LOCAL
  delete PATH        FsDeleteFileW
  icon PATH          FsExtractCustomIconW
  status PATH PHASE OPERATION
                     FsStatusInfoW; PHASE is start or end (or 0/1),
                     OPERATION a number (3 = copy of several files)
  count PATH         list a folder without printing it: entries and time
  memory             the process's working set and its peak, in MB
  show FILE          print a text file; a bare name is taken from the
                     module's folder (e.g. velmora.ini, english.lng)
  files              list the files of the module's folder
  echo TEXT          print TEXT (headings in scripts)
  answer TEXT | confirm | cancel
                     queue an answer, as the options above
  script FILE        run the commands of FILE, one per line ("-" reads
                     standard input); words are separated by blanks, a word
                     in double quotes may hold blanks ("" is one quote),
                     backslashes are plain, lines starting with # are skipped,
                     ${NAME} is replaced by the environment variable NAME
                     (e.g. ${VELMORA_TEST_HTTP_PORT} under run-wine-test.sh)

Shell hand-offs (ShellExecuteW/ShellExecuteExW) are printed and not launched.
Exit code: 0 when every command ran, 1 when the module did not load or a
command failed, 2 for a usage error.
)";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::wstring Arg(const std::vector<std::wstring>& words, size_t i, const char* what) {
  if (i >= words.size()) throw UsageError(std::string(words[0].empty() ? "" : ToUtf8(words[0])) +
                                          ": missing " + what);
  return words[i];
}

int Number(const std::wstring& text) {
  wchar_t* end = nullptr;
  long value = std::wcstol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0) throw UsageError("not a number: " + ToUtf8(text));
  return static_cast<int>(value);
}

// Makes a relative path absolute. An absolute path is passed on as typed:
// the system's normalising would drop a trailing "..." that a host appends
// for the page entry.
std::wstring FullPath(const std::wstring& path) {
  const bool absolute = (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
                        path.rfind(L"\\\\", 0) == 0;
  if (absolute) return path;
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  return n > 0 && n < std::size(buffer) ? std::wstring(buffer, n) : path;
}

std::wstring Folder(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? L"" : path.substr(0, cut + 1);
}

class Session {
 public:
  Session(std::wstring module, bool init, int pluginNr)
      : host_(FullPath(module)), init_(init), pluginNr_(pluginNr) {}

  WfxHost& Host() { return host_; }

  bool Start() {
    Print(L"load " + host_.ModulePath() + L"\n");
    if (!host_.Loaded()) {
      Print(L"  LoadLibraryW failed, error " + std::to_wstring(host_.LoadError()) + L"\n");
      return false;
    }
    for (const std::string& name : host_.MissingExports()) {
      Print(L"  warning: no export " + FromUtf8(name) + L"\n");
    }
    CallbackRecorder& calls = host_.Callbacks();
    calls.onRequest = PrintRequest;
    calls.onProgress = PrintProgress;
    calls.onLog = PrintLog;
    if (init_) Run({L"init", std::to_wstring(pluginNr_)});
    return true;
  }

  // Runs one command; throws on usage errors and failures.
  void Run(const std::vector<std::wstring>& w) {
    const std::wstring& c = w[0];
    if (c == L"answer") {
      host_.Callbacks().Confirm(ToU16(Arg(w, 1, "text")));
    } else if (c == L"confirm") {
      host_.Callbacks().Confirm();
    } else if (c == L"cancel") {
      host_.Callbacks().Cancel();
    } else if (c == L"echo") {
      std::wstring text;
      for (size_t i = 1; i < w.size(); ++i) text += (i > 1 ? L" " : L"") + w[i];
      Print(text + L"\n");
    } else if (c == L"init") {
      int nr = w.size() > 1 ? Number(w[1]) : pluginNr_;
      Print(L"init " + std::to_wstring(nr) + L"\n");
      Print(L"  FsInitW -> " + std::to_wstring(host_.Init(nr)) + L"\n");
    } else if (c == L"root-name") {
      int size = w.size() > 1 ? Number(w[1]) : 256;
      RootNameResult r = host_.RootName(size);
      Print(L"root-name " + std::to_wstring(size) + L"\n  \"" + FromUtf8(r.name) + L"\"" +
            (r.terminated ? L"" : L" (no terminating zero)") +
            (r.guardIntact ? L"" : L" (WROTE PAST THE BUFFER)") + L"\n");
    } else if (c == L"list") {
      std::wstring path = Arg(w, 1, "path");
      Print(L"list " + path + L"\n");
      PrintListing(path, host_.ListFolder(path));
    } else if (c == L"exec") {
      Exec(Arg(w, 1, "path"), w.size() > 2 ? w[2] : L"open");
    } else if (c == L"open") {
      Open(Arg(w, 1, "path"));
    } else if (c == L"copy") {
      Copy(Arg(w, 1, "remote path"), FullPath(Arg(w, 2, "local file")));
    } else if (c == L"delete") {
      std::wstring path = Arg(w, 1, "path");
      Print(L"delete " + path + L"\n");
      Print(std::wstring(L"  FsDeleteFileW -> ") + (host_.Delete(path) ? L"true" : L"false") +
            L"\n");
    } else if (c == L"icon") {
      std::wstring path = Arg(w, 1, "path");
      IconResult r = host_.Icon(path);
      Print(L"icon " + path + L"\n  FsExtractCustomIconW -> " + IconResultName(r.result) +
            (r.handleWritten ? L", icon handle written" : L", no icon handle") + L"\n");
    } else if (c == L"status") {
      std::wstring path = Arg(w, 1, "path");
      std::wstring phase = Arg(w, 2, "phase");
      int phaseValue = phase == L"start" ? kStatusStart : phase == L"end" ? kStatusEnd : Number(phase);
      int operation = Number(Arg(w, 3, "operation"));
      host_.StatusInfo(path, phaseValue, operation);
      Print(L"status " + path + L" " + phase + L" " + std::to_wstring(operation) + L"\n");
    } else if (c == L"count") {
      std::wstring path = Arg(w, 1, "path");
      const Listing listing = host_.ListFolder(path, SIZE_MAX);
      Print(L"count " + path + L"\n  " + std::to_wstring(listing.entries.size()) + L" entries\n");
    } else if (c == L"memory") {
      PROCESS_MEMORY_COUNTERS counters{};
      counters.cb = sizeof counters;
      K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
      Print(L"memory\n  working set " + std::to_wstring(counters.WorkingSetSize >> 20) +
            L" MB, peak " + std::to_wstring(counters.PeakWorkingSetSize >> 20) + L" MB\n");
    } else if (c == L"show") {
      Show(Arg(w, 1, "file"));
    } else if (c == L"files") {
      Files();
    } else {
      throw UsageError("unknown command " + ToUtf8(c));
    }
    FlushShellCalls();
  }

 private:
  int Exec(const std::wstring& path, const std::wstring& verb, ExecResult* out = nullptr) {
    Print(L"exec " + path + L" " + verb + L"\n");
    ExecResult r = host_.Execute(path, verb);
    Print(L"  FsExecuteFileW -> " + ExecResultName(r.result) + L", remote name now \"" +
          r.buffer + L"\"" + (r.terminated ? L"" : L" (no terminating zero)") +
          (r.guardIntact ? L"" : L" (WROTE PAST THE BUFFER)") + L"\n");
    FlushShellCalls();
    if (out) *out = r;
    return r.result;
  }

  void Open(const std::wstring& path) {
    ExecResult r;
    int result = Exec(path, L"open", &r);
    if (result == kExecSymlink && !r.buffer.empty()) {
      Print(L"list " + r.buffer + L"\n");
      PrintListing(r.buffer, host_.ListFolder(r.buffer));
    } else if (result == kExecYourself) {
      std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
      Copy(path, FullPath(name.empty() ? L"download" : name));
    }
  }

  void Copy(const std::wstring& remote, const std::wstring& local) {
    Print(L"copy " + remote + L" -> " + local + L"\n");
    Print(L"  FsGetFileW -> " + CopyResultName(host_.GetFile(remote, local)) + L"\n");
  }

  void Show(const std::wstring& name) {
    bool bare = name.find_first_of(L"\\/:") == std::wstring::npos;
    std::wstring path = bare ? Folder(host_.ModulePath()) + name : name;
    Print(L"show " + path + L"\n");
    const std::optional<std::string> read = ReadWholeFile(path);
    if (!read) {
      Print(L"  (cannot open it, error " + std::to_wstring(GetLastError()) + L")\n");
      return;
    }
    const std::string& bytes = *read;
    std::wstring text;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      text = FromUtf8(bytes.substr(3));
    } else if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
      text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } else {
      int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, 0);
      text.resize(static_cast<size_t>(n));
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    }
    std::wstring out = L"  | ";
    for (wchar_t ch : text) {
      if (ch == L'\r') continue;
      out += ch;
      if (ch == L'\n') out += L"  | ";
    }
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, L"  | ") == 0) out.resize(out.size() - 4);
    else out += L"\n";
    Print(out + L"  (" + std::to_wstring(bytes.size()) + L" bytes)\n");
  }

  void Files() {
    std::wstring folder = Folder(host_.ModulePath());
    Print(L"files " + folder + L"\n");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error)) {
      if (!entry.is_regular_file()) continue;
      Print(L"  " + entry.path().filename().wstring() + L"  " + std::to_wstring(entry.file_size()) +
            L" bytes\n");
    }
  }

  void FlushShellCalls() {
    const std::vector<ShellCall>& calls = host_.ShellCalls();
    for (; shellPrinted_ < calls.size(); ++shellPrinted_) PrintShellCall(calls[shellPrinted_]);
  }

  WfxHost host_;
  bool init_;
  int pluginNr_;
  size_t shellPrinted_ = 0;
};

int Main(const std::vector<std::wstring>& args) {
  std::wstring module;
  bool init = true;
  bool timed = false;
  int pluginNr = 1;
  std::vector<std::vector<std::wstring>> answers;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind(L"--", 0) == 0; ++i) {
    const std::wstring& a = args[i];
    auto value = [&]() -> std::wstring {
      if (i + 1 >= args.size()) throw UsageError(ToUtf8(a) + " needs a value");
      return args[++i];
    };
    if (a == L"--help") {
      Print(kUsage);
      return 0;
    } else if (a == L"--module") {
      module = value();
    } else if (a == L"--answer") {
      answers.push_back({L"answer", value()});
    } else if (a == L"--confirm") {
      answers.push_back({L"confirm"});
    } else if (a == L"--cancel") {
      answers.push_back({L"cancel"});
    } else if (a == L"--plugin-nr") {
      pluginNr = Number(value());
    } else if (a == L"--no-init") {
      init = false;
    } else if (a == L"--time") {
      timed = true;
    } else {
      throw UsageError("unknown option " + ToUtf8(a));
    }
  }
  if (module.empty()) throw UsageError("--module is required");
  if (i >= args.size()) throw UsageError("no command given");
  std::vector<std::wstring> command(args.begin() + static_cast<ptrdiff_t>(i), args.end());

  // Check the command names before loading, so a typo costs no plugin start.
  std::vector<std::vector<std::wstring>> commands;
  if (command[0] == L"script") {
    for (const std::wstring& line : ReadScriptLines(Arg(command, 1, "script file"))) {
      std::vector<std::wstring> words = SplitScriptLine(line);
      if (!words.empty()) commands.push_back(words);
    }
  } else {
    commands.push_back(command);
  }
  static const wchar_t* const kCommands[] = {
      L"answer", L"confirm", L"cancel", L"echo", L"init", L"root-name", L"list", L"exec",
      L"open", L"copy", L"delete", L"icon", L"status", L"show", L"files", L"count", L"memory"};
  for (const auto& words : commands) {
    bool known = false;
    for (const wchar_t* name : kCommands) known = known || words[0] == name;
    if (!known) throw UsageError("unknown command " + ToUtf8(words[0]));
  }

  Session session(module, init, pluginNr);
  for (const auto& answer : answers) session.Run(answer);
  if (!session.Start()) return 1;
  int status = 0;
  for (const auto& words : commands) {
    try {
      const auto start = std::chrono::steady_clock::now();
      session.Run(words);
      if (timed) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        wchar_t text[64];
        std::swprintf(text, 64, L"  time %.3f s\n", seconds);
        Print(text);
      }
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      PrintError(L"velmora-host: " + FromUtf8(e.what()) + L"\n");
      status = 1;
    }
  }
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  try {
    return Main(args);
  } catch (const UsageError& e) {
    PrintError(L"velmora-host: " + FromUtf8(e.what()) + L"\nTry --help.\n");
    return 2;
  } catch (const std::exception& e) {
    PrintError(L"velmora-host: " + FromUtf8(e.what()) + L"\n");
    return 1;
  }
}
