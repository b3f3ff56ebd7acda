// What the file manager of a platform does with the plugin's names: how it
// shows an entry's name, how it joins a copy target, and which name of the
// entry that saves the page it leaves alone.
#pragma once

#include <optional>

#include "frame/Text.h"

namespace velmora {

struct HostStyle {
  // The host shows "\" where a name has "/", and the other way round
  // (Linux: "/" separates the parts of its paths).
  bool swapsSlashes = false;
  // Characters that end a folder in a local path of this system.
  Text folderSeparators = u"\\/";
  // The page-saving entry is named by an interface text; otherwise it is
  // "..." (a name the Linux host hides and rewrites like "..").
  bool namedSavePage = false;
  // How the folders begin that the file manager makes for itself in the
  // system's temporary folder, to copy an entry into before it views or
  // opens it (Double Commander's "_dc...", Total Commander's "_tc").
  Text temporaryCopyPrefix = u"_tc";
  // The host hides names that begin with "." (Double Commander).
  bool hidesDotNames = false;
  // The host shows a progress window, with Cancel, for the page fetches of
  // its listings and commands (Total Commander). Double Commander runs them
  // on its window's thread and shows nothing: a slow page there would hold
  // its whole window, so such a page goes on in the background.
  bool showsFetchProgress = true;
  // Names that differ only in letter case are one file on this system.
  bool namesIgnoreCase = true;
  // The host hands every remote path over in a buffer of this many units
  // with its terminator (MAX_PATH; Double Commander passes whole paths).
  size_t pathBuffer = 260;

  // The longest name an entry of the folder `folderPath` can be shown by so
  // that the host can still hand its whole path over.
  size_t MostNameIn(TextView folderPath) const;

  static HostStyle Windows();
  static HostStyle Linux();
  // The style of the platform the module was built for.
  static HostStyle OfThisPlatform();

  // An entry's name as the host shows it.
  Text ShownName(TextView name) const;
  // The file a copy of the entry `entryName` writes, given the host's
  // target. When the host proposed a folder and the entry's name as it
  // shows it, the plugin names the file: `chosenName` in that folder. Any
  // other name is the user's own, written as it stands; a "\" in a Linux
  // folder's name stays part of that name. Empty when the target has no
  // folder.
  Text CopyTarget(TextView localName, TextView entryName, TextView chosenName) const;
  // The folder of `localName` (with its separator) when the name ends in
  // the entry's shown name, so the plugin names the file; else nothing:
  // the user gave a name of their own.
  std::optional<Text> NamingFolder(TextView localName, TextView entryName) const;
  // True when the entry's name as the host shows it is one file name of
  // this system, with no folder separator in it.
  bool ShowsOneName(TextView entryName) const;
  // True when `localName` lies in a folder the file manager made for itself
  // in `temporaryFolder` (ending with its separator).
  bool IsHostsOwnCopy(TextView localName, TextView temporaryFolder) const;
};

}  // namespace velmora
