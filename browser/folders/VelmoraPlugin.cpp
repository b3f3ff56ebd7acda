#include "browser/folders/VelmoraPlugin.h"

#include <algorithm>
#include <utility>

#include "browser/folders/DateStamp.h"
#include "frame/Error.h"

namespace velmora {

const char16_t kDefaultLinksExtensions[] =
    u".php .htm .html .shtm .shtml .php3 .php4 .php5 .cfm .asp .jsp .swf .jhtm .jhtml .phtml "
    u".phtm .chtml .chtml .adp .dml .xml .xhtml .xhtm .xiti";
const char16_t kDefaultStartUrl[] = u"https://duckduckgo.com/";

TVelmoraPlugin::TVelmoraPlugin(Env& env) : TWFXPlugin(env) {
  HttpCli = std::make_unique<HttpClient>(env.NewHttpTransport());
  GetSizeExtensions = u" " + AsciiLower(ini->GetS(u"GetSizeExtensions", u"")) + u" ";
  // How many size queries go out at a time (1 to 8; hidden setting).
  const int inFlight = ini->GetI(u"SizeQueriesInFlight", static_cast<int>(SizeQueries::kMostInFlight));
  SizeQueriesInFlight = static_cast<size_t>(std::clamp(inFlight, 1, static_cast<int>(SizeQueries::kMostInFlight)));
  Sizes = std::make_unique<SizeQueries>();
  links = AsciiLower(u" " + ini->GetS(u"LinksExtensions", kDefaultLinksExtensions) + u" ");
  BookMark = std::make_unique<TBookmark>(*this);
  History = std::make_unique<THistory>();
}

TVelmoraPlugin::~TVelmoraPlugin() {
  // Owned parts go in a fixed order; nothing is written to disk.
  FileList.Clear();
  HttpCli.reset();
  BookMark.reset();
  History.reset();
}

Text TVelmoraPlugin::GetPluginName() { return u"Velmora"; }

void TVelmoraPlugin::Init() {
  FileDate = DateTimeToFileTime(env(), env().Now());
  URL.clear();  // a pending download does not survive a new start
  if (!RefusedLanguage.empty()) {
    TCShowMessage(Text(), LanguageRefusedMessage(std::exchange(RefusedLanguage, Text())));
  }
}

Text LanguageRefusedMessage(const Text& name) {
  return u"The language \"" + name +
         u"\" is not a plain file name beside the plugin; the English texts are used.";
}

void TVelmoraPlugin::StatusInfo(int32_t InfoStartEnd, int32_t InfoOperation) {
  // A cancel stops the rest of one copy operation, never a later one: both
  // ends of every copy out of the plugin clear it, whoever started it.
  switch (InfoOperation) {
    case wfx::FS_STATUS_OP_GET_SINGLE:
    case wfx::FS_STATUS_OP_GET_MULTI:
    case wfx::FS_STATUS_OP_SYNC_GET:
    case wfx::FS_STATUS_OP_GET_MULTI_THREAD:
      if (InfoStartEnd == wfx::FS_STATUS_START || InfoStartEnd == wfx::FS_STATUS_END) AbortCopy = false;
      break;
    default:
      break;
  }
}

void TVelmoraPlugin::CheckRemoteNameFits(const Text& path) {
  if (path.size() >= wfx::kMaxPath) {
    throw Error(ErrorKind::TooLarge, u"The address is too long for the file manager (" + ToText(path.size() - 1) +
                                         u" characters, at most " + ToText(wfx::kMaxPath - 2) + u"): " +
                                         path.substr(1));
  }
}

void TVelmoraPlugin::WriteRemoteName(wfx::WChar* RemoteName, const Text& path) {
  CheckRemoteNameFits(path);
  std::copy(path.begin(), path.end(), RemoteName);
  RemoteName[path.size()] = u'\0';
}

TPageState::Page TVelmoraPlugin::FetchPage(const Text& pageUrl) {
  return std::make_shared<const FetchedPage>(GetPage(pageUrl));
}

}  // namespace velmora
