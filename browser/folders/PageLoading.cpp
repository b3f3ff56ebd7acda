// Slow pages on a host whose window waits for its listings and commands
// and shows no progress for them: the call holds the host a moment only,
// and a page that is not in by then goes on in the background while its
// folder says so. The next listing of the folder shows the page.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "browser/folders/ShownNames.h"
#include "browser/folders/VelmoraPlugin.h"
#include "browser/page/PageLimit.h"
#include "frame/Error.h"

namespace velmora {

namespace {

// How far a page is: "35%", "120 KB", or nothing before its first byte.
Text HowFar(const PageLoad::Progress& at) {
  if (at.total > 0) {
    // Never 100 while it is not listed yet (a page is at most 256 MiB).
    const int64_t percent = at.received >= at.total ? 99 : at.received * 100 / at.total;
    return ToText(static_cast<long long>(std::min<int64_t>(percent, 99))) + u"%";
  }
  if (at.received <= 0) return Text();
  constexpr int64_t kKilo = 1024;
  if (at.received < kKilo * kKilo) return ToText(static_cast<long long>((at.received + kKilo - 1) / kKilo)) + u" KB";
  const int64_t tenths = at.received * 10 / (kKilo * kKilo);
  return ToText(static_cast<long long>(tenths / 10)) + u"." + ToText(static_cast<long long>(tenths % 10)) + u" MB";
}

}  // namespace

TVelmoraPlugin::PanelFetch TVelmoraPlugin::FetchForPanel(const Text& path, const Text& url,
                                                         PageLoad::Arrival arrival) {
  if (options_.host.showsFetchProgress) return {Fetch(url), nullptr};
  // The page's thread asks the user nothing: a login the server wants is
  // asked here, and the page fetched again with it.
  std::optional<std::pair<LoginSource::Question, Login>> given;
  for (int asked = 0;; ++asked) {
    std::shared_ptr<PageLoad> load = loads_.Start(path, url, arrival, [this, url](PageLoad& progress) {
      const HostLogins::NoQuestionsHere background;
      return Fetch(url, RedirectGuard(), &progress);
    });
    if (!AwaitBriefly(*load)) {
      loads_.Keep(load);
      return {std::nullopt, std::move(load)};
    }
    try {
      Fetched fetched = load->Result();
      if (given) hostLogins_.Worked(given->first, given->second);
      return {std::move(fetched), nullptr};
    } catch (const LoginNeeded& needed) {
      // Asked at most three times, as the client asks where it can.
      if (asked == 3) throw Error(ErrorKind::HttpStatus, LoginRefusedMessage(needed.Question()));
      Login login;
      if (!AskForLogin(needed, login)) throw Error(ErrorKind::HttpStatus, needed.Message());
      given.emplace(needed.Question(), login);
    }
  }
}

bool TVelmoraPlugin::AskForLogin(const LoginNeeded& needed, Login& given) {
  const LoginSource::Answer answer = hostLogins_.Ask(needed.Question());
  if (answer.outcome != LoginSource::Outcome::kGiven) return false;
  given = answer.login;
  HttpCli->OfferLogin(needed.Question(), given);
  return true;
}

bool TVelmoraPlugin::AwaitBriefly(PageLoad& load) {
  // No progress goes to such a host: it shows none for the call, and it
  // would hand the reports to the progress window of a copy of its own.
  return load.WaitDone(std::chrono::milliseconds(HostWaitMilliseconds()));
}

TVelmoraPlugin::Page TVelmoraPlugin::Visited(Fetched fetched, const Text& url, PageLoad::Arrival arrival) {
  // The address worked, whatever it answered with.
  if (arrival == PageLoad::Arrival::kConnect) KeepLastUrl(url);
  Page page = PageOnly(std::move(fetched), url);
  WithBrowsing([&](Browsing& b) {
    if (arrival == PageLoad::Arrival::kBack) {
      b.history.GoBack();
    } else {
      b.history.Push(page->url);
    }
  });
  return page;
}

TVelmoraPlugin::Page TVelmoraPlugin::Arrived(const PageLoad& load) {
  try {
    return Visited(load.Result(), load.Url(), load.ArrivalKind());
  } catch (const LoginNeeded& needed) {
    // The server asked for a login in the background: asked now, and the
    // page fetched again with it.
    Login login;
    if (AskForLogin(needed, login)) return nullptr;
    Report(needed);
  } catch (const std::exception& failure) {
    Report(failure);  // nothing for a stop
  }
  return std::make_shared<const FetchedPage>();
}

EntryTables::Table TVelmoraPlugin::LoadingTable(const PageLoad& load) {
  std::vector<EntryRow> rows;
  const auto add = [&](Text name, EntryKind kind) {
    EntryRow row;
    row.listed = Entry(std::move(name));
    row.kind = kind;
    rows.push_back(std::move(row));
  };
  // "[Loading 35%]": the interface text, then how far the page is.
  Text loading = Strings->Get(kTextLoading);
  const Text far = HowFar(load.Now());
  if (far.empty()) {
    while (!loading.empty() && loading.back() == u' ') loading.pop_back();
  }
  add(u"[" + loading + far + u"]", EntryKind::kLoading);
  add(Strings->Get(kTextStopLoading), EntryKind::kStopLoading);
  add(Strings->Get(kTextAddBookmark), EntryKind::kFixed);
  std::vector<Text*> names;
  for (EntryRow& row : rows) names.push_back(&row.listed.name);
  MakeNamesUnique(names, options_.host.namesIgnoreCase ? CaselessNameKey : ExactNameKey, kMostShownName);
  SortByName(rows);
  return std::make_shared<const EntryTable>(load.Url(), "UTF-8", std::move(rows));
}

}  // namespace velmora
