// The plugin object in this process, called as the exports call it and in
// the order the Linux file manager calls them (as its recorded traces
// show): status start and end around every listing, command and copy;
// after a command that answers -2, the folder on screen is listed once
// more, then the path it answered. Paths are in the core's form: '\'
// between the parts, '/' inside a URL.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser/folders/VelmoraPlugin.h"
#include "tests/support/CallbackRecorder.h"

namespace velmora::testing_support {

// Operations of the host's status calls that the plugin does not name.
constexpr int32_t kStatusOpList = 1;
constexpr int32_t kStatusOpExec = 11;

struct ExecAnswer {
  int32_t result = 0;
  Text path;  // the remote-name buffer afterwards: where the host goes on -2
};

class InProcessHost {
 public:
  // Makes the plugin object, as loading the module does, and hands it the
  // recorder's callbacks, as FsInitW does.
  explicit InProcessHost(Env& env, int32_t pluginNr = 1, const HostStyle& style = HostStyle::OfThisPlatform());
  ~InProcessHost();

  TVelmoraPlugin& Plugin() { return *plugin_; }
  CallbackRecorder& Callbacks() { return callbacks_; }

  // --- Single calls ----------------------------------------------------------
  // FsFindFirstW, then FsFindNextW until false: the records listed;
  // `valid` is false for the invalid handle.
  struct Listing {
    bool valid = false;
    std::vector<Text> names;
    std::vector<wfx::FindDataW> records;
  };
  Listing List(const Text& path);
  ExecAnswer Execute(const Text& remoteName, const Text& verb = u"open");
  int32_t GetFile(const Text& remoteName, const Text& localName, int32_t copyFlags = 0);
  void Status(int32_t phase, int32_t operation);

  // --- As the file manager calls ---------------------------------------------
  // A listing between status start and end.
  Listing ShowFolder(const Text& path);
  // Opens `entry` of the folder on screen; on -2 lists that folder again,
  // then the path answered, which becomes the folder on screen.
  ExecAnswer Open(const Text& entry);
  // Copies `entry` of the folder on screen to `localName`, between status
  // start and end of a single-file copy (`copyFlags` as the host passes
  // them: FS_COPYFLAGS_OVERWRITE once the user agreed to replace a file).
  int32_t Copy(const Text& entry, const Text& localName, int32_t copyFlags = 0);

  // The folder on screen ("\" at first) and its last listing.
  const Text& FolderOnScreen() const { return folder_; }
  const Listing& Screen() const { return screen_; }
  // Goes to `path` as typing it in the address line does.
  Listing GoTo(const Text& path);

 private:
  Text EntryPath(const Text& entry) const;

  CallbackRecorder callbacks_;
  std::unique_ptr<TVelmoraPlugin> plugin_;
  Text folder_ = u"\\";
  Listing screen_;
};

}  // namespace velmora::testing_support
