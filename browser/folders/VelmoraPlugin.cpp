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

TVelmoraPlugin::Options TVelmoraPlugin::ReadOptions(const TIni& ini, const HostStyle& host) {
  // How many size queries go out at a time (1 to 8; hidden setting).
  const int inFlight = ini.GetI(u"SizeQueriesInFlight", static_cast<int>(SizeQueries::kMostInFlight));
  return Options{
      AsciiLower(u" " + ini.GetS(u"LinksExtensions", kDefaultLinksExtensions) + u" "),
      u" " + AsciiLower(ini.GetS(u"GetSizeExtensions", u"")) + u" ",
      static_cast<size_t>(std::clamp(inFlight, 1, static_cast<int>(SizeQueries::kMostInFlight))),
      host,
  };
}

TVelmoraPlugin::TVelmoraPlugin(Env& env, const HostStyle& host)
    : TWFXPlugin(env),
      options_(ReadOptions(*ini, host)),
      HttpCli(std::make_unique<HttpClient>(env.NewHttpTransport())),
      BookMark(std::make_unique<TBookmark>(*this)) {
  HttpCli->SetLoginSource(&hostLogins_);
}

TVelmoraPlugin::~TVelmoraPlugin() = default;

Text TVelmoraPlugin::GetPluginName() { return u"Velmora"; }

void TVelmoraPlugin::Init() {
  {
    std::lock_guard<std::mutex> lock(dateMutex_);
    FileDate = DateTimeToFileTime(env(), env().Now());
  }
  WithBrowsing([](Browsing& b) { b.pendingDownload.clear(); });  // a pending download does not survive a new start
  const Text refused = TakeRefusedLanguage();
  if (!refused.empty()) TCShowMessage(Text(), LanguageRefusedMessage(refused));
}

Text LanguageRefusedMessage(const Text& name) {
  return u"The language \"" + name +
         u"\" is not a plain file name beside the plugin; the English texts are used.";
}

void TVelmoraPlugin::StatusInfo(int32_t InfoStartEnd, int32_t InfoOperation) {
  // A cancel stops the rest of one copy operation, never a later one: both
  // ends of every copy out of the plugin clear it, on the thread that runs it.
  switch (InfoOperation) {
    case wfx::FS_STATUS_OP_GET_SINGLE:
    case wfx::FS_STATUS_OP_GET_MULTI:
    case wfx::FS_STATUS_OP_SYNC_GET:
    case wfx::FS_STATUS_OP_GET_MULTI_THREAD:
      if (InfoStartEnd == wfx::FS_STATUS_START) copies_.Begin();
      if (InfoStartEnd == wfx::FS_STATUS_END) copies_.End();
      break;
    default:
      break;
  }
}

Text TVelmoraPlugin::SavePageName() const {
  return options_.host.namedSavePage ? Strings->Get(kTextSavePage) : Text(u"...");
}

void TVelmoraPlugin::Report(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const Error*>(&failure)) {
    if (error->Kind() == ErrorKind::Cancelled) return;  // the user's own choice: nothing to show
  }
  TCShowMessage(Text(), MessageOf(failure));
}

}  // namespace velmora
