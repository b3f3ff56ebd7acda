// Opening and deleting entries: the decision table behind FsExecuteFileW.
#include <exception>

#include "browser/url/UrlHelpers.h"
#include "browser/folders/VelmoraPlugin.h"
#include "frame/Error.h"

namespace velmora {

using namespace wfx;

int32_t TVelmoraPlugin::ExecuteFile(uintptr_t MainWin, WChar* RemoteName, const WChar* Verb) {
  Pages.CommandStarted();
  FormerLanguageFolder.clear();
  try {
    if (StartsWith(Verb ? TextView(Verb) : TextView(), u"quote")) {
      // The host lists the path it passed once more, and that listing reads
      // the page anew.
      if (RemoteName) Pages.CommandAnswered(Text(RemoteName), nullptr);
      return FS_EXEC_SYMLINK;
    }
    if (!RemoteName) return FS_EXEC_OK;
    const Text remote(RemoteName);
    if (remote == u"\\...") {
      GoBack(RemoteName);
      return FS_EXEC_SYMLINK;
    }
    const Text rest = remote.empty() ? Text() : remote.substr(1);
    if (rest == Strings->Get(kTextConnect)) {
      Connect(RemoteName);
      return FS_EXEC_SYMLINK;
    }
    if (rest.empty()) return FS_EXEC_OK;

    const Text item = RemoteItemName(remote);
    const Text target = LinkURL(remote);
    const Text languages = Strings->Get(kTextChooseLanguage);
    if (item == Strings->Get(kTextAddBookmark)) {
      BookMark->Add(CurrentPath);
      return FS_EXEC_OK;
    }
    // Opening the page-saving entry: the host copies it out and opens the copy.
    if (item == SavePageName()) return FS_EXEC_YOURSELF;
    if (item == languages) {
      WriteRemoteName(RemoteName, u"\\" + languages);
      Pages.CommandAnswered(u"\\" + languages, nullptr);
      return FS_EXEC_SYMLINK;
    }
    if (remote == u"\\" + languages + u"\\" + item) {
      ChooseLanguage(item);
      WriteRemoteName(RemoteName, u"\\");
      Pages.CommandAnswered(u"\\", nullptr);
      return FS_EXEC_SYMLINK;
    }
    return LoadFromWeb(target, RemoteName);
  } catch (const Error& error) {
    TCShowMessage(Text(), error.Message());
  } catch (const std::exception& error) {
    TCShowMessage(Text(), MessageOf(error));
  }
  return FS_EXEC_ERROR;
}

void TVelmoraPlugin::ChooseLanguage(const Text& name) {
  // A name with a folder part would read, and write, files outside the
  // module's folder.
  if (!TLines::IsLanguageName(name)) throw Error(LanguageRefusedMessage(name));
  const Text formerFolder = u"\\" + Strings->Get(kTextChooseLanguage);
  // The choice is stored only once the file has been read: a stored choice
  // of an unreadable file would make every later load fail.
  Strings->SetLanguage(PathExe + name + u".lng");
  ini->SetValue(u"Language", name);
  FormerLanguageFolder = formerFolder;
}

void TVelmoraPlugin::Connect(WChar* RemoteName) {
  FileList.Clear();
  Text answer = ini->GetS(u"LastURL", kDefaultStartUrl);
  if (!Input(Text(), Text(), answer, RT_URL)) {
    WriteRemoteName(RemoteName, u"\\");
    Pages.CommandAnswered(u"\\", nullptr);
    return;
  }
  ini->SetValue(u"LastURL", answer);
  if (IsPageURL(answer, links)) {
    const Text path = u"\\" + answer;
    CheckRemoteNameFits(path);
    History->Push(answer);
    TPageState::Page page = FetchPage(answer);
    WriteRemoteName(RemoteName, path);
    Pages.CommandAnswered(path, std::move(page));
    CurrentPath = path;
  } else {
    // Not a page: the root's next listing downloads and opens it.
    URL = answer;
    WriteRemoteName(RemoteName, u"\\");
    Pages.CommandAnswered(u"\\", nullptr);
  }
}

int32_t TVelmoraPlugin::LoadFromWeb(Text Name, WChar* RemoteName) {
  if (!IsPageURL(Name, links) && !IsSameTailPage(Name, RemoteName, links)) {
    return FS_EXEC_YOURSELF;
  }
  const Text path = u"\\" + Name;
  CheckRemoteNameFits(path);
  History->Push(Name);
  TPageState::Page page = FetchPage(Name);
  WriteRemoteName(RemoteName, path);
  Pages.CommandAnswered(path, std::move(page));
  return FS_EXEC_SYMLINK;
}

void TVelmoraPlugin::GoBack(WChar* RemoteName) {
  const Text path = History->GoBack();
  WriteRemoteName(RemoteName, path);
  Pages.CommandAnswered(path, FetchPage(path.empty() ? Text() : path.substr(1)));
}

bool TVelmoraPlugin::Delete(const Text& RemoteName) {
  Pages.OtherCall();
  if (CurrentPath != u"\\") return false;
  try {
    BookMark->Delete(RemoteName.empty() ? Text() : RemoteName.substr(1));
  } catch (const Error& error) {
    // The bookmark is gone from the list but the settings file could not
    // be written: the user learns why, and the host keeps the entry.
    TCShowMessage(Text(), error.Message());
    return false;
  }
  return true;
}

}  // namespace velmora
