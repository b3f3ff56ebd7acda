#include "tests/support/InProcessHost.h"

#include <algorithm>

#include "tests/support/TestSupport.h"

namespace velmora::testing_support {

InProcessHost::InProcessHost(Env& env, int32_t pluginNr, const HostStyle& style)
    : plugin_(std::make_unique<TVelmoraPlugin>(env, style)) {
  testing::AttachHost(callbacks_, *plugin_, pluginNr);
  plugin_->Init();
}

InProcessHost::~InProcessHost() = default;

InProcessHost::Listing InProcessHost::List(const Text& path) {
  Listing listing;
  wfx::FindDataW record{};
  const uintptr_t handle = plugin_->FindFirstFile(record, path.c_str());
  if (handle == wfx::kInvalidHandle) return listing;
  listing.valid = true;
  do {
    listing.names.emplace_back(record.cFileName);
    listing.records.push_back(record);
  } while (plugin_->FindNextFile(handle, record));
  plugin_->FindClose(handle);
  return listing;
}

ExecAnswer InProcessHost::Execute(const Text& remoteName, const Text& verb) {
  // The host's buffer: MAX_PATH units, the name cut to fit with its zero.
  wfx::WChar buffer[wfx::kMaxPath] = {};
  std::copy_n(remoteName.begin(), std::min(remoteName.size(), wfx::kMaxPath - 1), buffer);
  ExecAnswer answer;
  answer.result = plugin_->ExecuteFile(0, buffer, verb.c_str());
  answer.path = buffer;
  return answer;
}

int32_t InProcessHost::GetFile(const Text& remoteName, const Text& localName, int32_t copyFlags) {
  return plugin_->GetFile(remoteName, localName, copyFlags);
}

void InProcessHost::Status(int32_t phase, int32_t operation) { plugin_->StatusInfo(phase, operation); }

InProcessHost::Listing InProcessHost::ShowFolder(const Text& path) {
  Status(wfx::FS_STATUS_START, kStatusOpList);
  Listing listing = List(path);
  Status(wfx::FS_STATUS_END, kStatusOpList);
  return listing;
}

InProcessHost::Listing InProcessHost::GoTo(const Text& path) {
  folder_ = path;
  screen_ = ShowFolder(path);
  return screen_;
}

ExecAnswer InProcessHost::Open(const Text& entry) {
  Status(wfx::FS_STATUS_START, kStatusOpExec);
  const ExecAnswer answer = Execute(EntryPath(entry));
  Status(wfx::FS_STATUS_END, kStatusOpExec);
  if (answer.result == wfx::FS_EXEC_SYMLINK) {
    ShowFolder(folder_);
    GoTo(answer.path);
  }
  return answer;
}

int32_t InProcessHost::Copy(const Text& entry, const Text& localName, int32_t copyFlags) {
  Status(wfx::FS_STATUS_START, wfx::FS_STATUS_OP_GET_SINGLE);
  const int32_t result = GetFile(EntryPath(entry), localName, copyFlags);
  Status(wfx::FS_STATUS_END, wfx::FS_STATUS_OP_GET_SINGLE);
  return result;
}

Text InProcessHost::EntryPath(const Text& entry) const {
  return folder_ == u"\\" ? u"\\" + entry : folder_ + u"\\" + entry;
}

}  // namespace velmora::testing_support
