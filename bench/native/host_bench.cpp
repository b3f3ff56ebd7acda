// Native counterpart of the Wine benchmarks: loads the Linux module with
// dlopen, as the Linux file manager does, and times a download through
// FsGetFileW, a page fetch through "[Connect]" and the page's listing.
//   velmora-host-bench MODULE download URL FILE
//   velmora-host-bench MODULE page URL
//   velmora-host-bench MODULE relist URL   (the listing, then the same again)
//   velmora-host-bench MODULE copyall URL DIR   (the listing, then every
//                                               file of it copied into DIR)
// Prints "seconds=..." figures and the peak resident size.
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/WfxTypes.h"
#include "tests/support/CallbackRecorder.h"

namespace {

using wfx::WChar;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

template <typename F>
F Export(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: velmora-host-bench MODULE download URL FILE | page URL | relist URL | copyall URL DIR\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Init = int32_t (*)(int32_t, wfx::ProgressProc, wfx::LogProc, wfx::RequestProc);
  using Execute = int32_t (*)(void*, WChar*, const WChar*);
  using GetFile = int32_t (*)(const WChar*, WChar*, int32_t, void*);
  using FindFirst = void* (*)(const WChar*, wfx::FindDataW*);
  using FindNext = int32_t (*)(void*, wfx::FindDataW*);
  velmora::testing_support::CallbackRecorder host;
  Export<Init>(module, "FsInitW")(1, host.Progress(), host.Log(), host.Request());
  std::printf("idle peak %ld MB\n", PeakMegabytes());

  const std::string mode = argv[2];
  const std::u16string url = U16(argv[3]);
  if (mode == "download" && argc > 4) {
    // The Linux host writes '/' between remote path parts and '\' inside.
    std::u16string remote = u"/x/" + url;
    std::replace(remote.begin() + 3, remote.end(), u'/', u'\\');
    std::u16string local = U16(argv[4]);
    unsigned char info[64] = {};
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = Export<GetFile>(module, "FsGetFileW")(remote.c_str(), local.data(), 0, info);
    std::printf("download result %d seconds=%.3f peak %ld MB\n", result, Since(start), PeakMegabytes());
    return result == 0 ? 0 : 1;
  }
  if (mode == "page" || mode == "relist" || mode == "copyall") {
    host.Confirm(url);
    WChar name[wfx::kMaxPath] = u"/[Connect]";
    auto start = std::chrono::steady_clock::now();
    const int32_t result = Export<Execute>(module, "FsExecuteFileW")(nullptr, name, u"open");
    const double fetch = Since(start);
    start = std::chrono::steady_clock::now();
    wfx::FindDataW record{};
    void* find = Export<FindFirst>(module, "FsFindFirstW")(name, &record);
    long entries = 1;
    const auto next = Export<FindNext>(module, "FsFindNextW");
    std::vector<std::u16string> files;
    do {
      if ((record.dwFileAttributes & wfx::kDirectoryAttribute) == 0 && record.cFileName[0] != u'[') {
        files.emplace_back(record.cFileName);
      }
    } while (next(find, &record) && ++entries);
    const double listing = Since(start);
    std::printf("fetch result %d seconds=%.3f listing entries=%ld seconds=%.3f peak %ld MB\n", result, fetch,
                entries, listing, PeakMegabytes());
    if (mode == "relist") {
      start = std::chrono::steady_clock::now();
      find = Export<FindFirst>(module, "FsFindFirstW")(name, &record);
      entries = 1;
      while (next(find, &record)) ++entries;
      std::printf("again entries=%ld seconds=%.3f\n", entries, Since(start));
    }
    if (mode == "copyall" && argc > 4) {
      const std::u16string folder = name;
      const std::u16string into = U16(argv[4]);
      int copied = 0;
      start = std::chrono::steady_clock::now();
      for (const std::u16string& file : files) {
        std::u16string local = into + u"/" + file;
        unsigned char info[64] = {};
        copied += Export<GetFile>(module, "FsGetFileW")((folder + u"/" + file).c_str(), local.data(), 0, info) == 0;
      }
      std::printf("copied %d of %zu seconds=%.3f\n", copied, files.size(), Since(start));
    }
    return result == wfx::FS_EXEC_SYMLINK ? 0 : 1;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
