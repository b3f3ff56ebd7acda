#include "browser/http/SiteLogins.h"

#include <algorithm>
#include <random>

#include "browser/url/RequestUrl.h"

namespace velmora {
namespace {

// The folder a request target lies in: up to its last "/" before the query.
std::string FolderOfTarget(std::string target) {
  if (const size_t query = target.find('?'); query != std::string::npos) target.erase(query);
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string("/") : target.substr(0, slash + 1);
}

std::string TargetOf(const std::string& url) {
  const std::optional<WireParts> parts = SplitWireUrl(url);
  return parts ? parts->target : std::string("/");
}

std::string ClientNonce() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string nonce;
  for (int i = 0; i < 32; ++i) nonce.push_back(kDigits[random() & 15]);
  return nonce;
}

}  // namespace

size_t SiteLogins::IndexOf(const std::string& site, TextView realm) const {
  for (size_t i = 0; i < spaces_.size(); ++i) {
    if (spaces_[i].site == site && spaces_[i].realm == realm) return i;
  }
  return kNone;
}

size_t SiteLogins::Covering(const std::string& site, const std::string& target) const {
  // The longest folder wins: an inner realm over the outer one.
  size_t best = kNone;
  size_t bestLength = 0;
  for (size_t i = 0; i < spaces_.size(); ++i) {
    if (spaces_[i].site != site) continue;
    for (const std::string& folder : spaces_[i].folders) {
      if (target.compare(0, folder.size(), folder) == 0 && folder.size() >= bestLength) {
        best = i;
        bestLength = folder.size();
      }
    }
  }
  return best;
}

void SiteLogins::Learn(const std::string& url, const AuthChallenge& challenge, const Login& login) {
  const std::string site = SiteOf(url);
  const std::string folder = FolderOfTarget(TargetOf(url));
  std::lock_guard<std::mutex> lock(mutex_);
  size_t at = IndexOf(site, challenge.realm);
  if (at == kNone) {
    spaces_.push_back(Space{site, challenge.realm, {}, challenge, login, 0});
    at = spaces_.size() - 1;
  }
  Space* space = &spaces_[at];
  space->challenge = challenge;
  space->login = login;
  space->uses = 0;
  // A folder below one already covered adds nothing.
  const bool covered = std::any_of(space->folders.begin(), space->folders.end(), [&](const std::string& known) {
    return folder.compare(0, known.size(), known) == 0;
  });
  if (!covered) space->folders.push_back(folder);
}

void SiteLogins::Renew(const std::string& url, const AuthChallenge& challenge) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const size_t at = IndexOf(SiteOf(url), challenge.realm); at != kNone) {
    spaces_[at].challenge = challenge;
    spaces_[at].uses = 0;
  }
}

std::optional<std::string> SiteLogins::CredentialsFor(std::string_view method, const std::string& url) {
  const std::string site = SiteOf(url);
  const std::string target = TargetOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t at = Covering(site, target);
  if (at == kNone) return std::nullopt;
  Space& space = spaces_[at];
  if (space.challenge.scheme == AuthScheme::kBasic) return BasicCredentials(space.login);
  return DigestCredentials(space.challenge, space.login, method, target, DigestUse{ClientNonce(), ++space.uses});
}

std::optional<SiteLogins::Sent> SiteLogins::SentTo(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t at = Covering(SiteOf(url), TargetOf(url));
  if (at == kNone) return std::nullopt;
  return Sent{spaces_[at].realm, spaces_[at].login};
}

std::optional<Login> SiteLogins::Known(const std::string& url, TextView realm) const {
  const std::string site = SiteOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  if (const size_t at = IndexOf(site, realm); at != kNone) return spaces_[at].login;
  for (const Offered& offered : offered_) {
    if (offered.site == site) return offered.login;
  }
  return std::nullopt;
}

void SiteLogins::Offer(const std::string& url, const Login& login) {
  const std::string site = SiteOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  offered_.erase(std::remove_if(offered_.begin(), offered_.end(), [&](const Offered& o) { return o.site == site; }),
                 offered_.end());
  offered_.push_back(Offered{site, login});
}

void SiteLogins::Forget(const std::string& url, TextView realm) {
  const std::string site = SiteOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  spaces_.erase(std::remove_if(spaces_.begin(), spaces_.end(),
                               [&](const Space& space) { return space.site == site && space.realm == realm; }),
                spaces_.end());
  offered_.erase(std::remove_if(offered_.begin(), offered_.end(), [&](const Offered& o) { return o.site == site; }),
                 offered_.end());
}

Text SiteLogins::LastUser(const std::string& url) const {
  const std::string site = SiteOf(url);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto space = spaces_.rbegin(); space != spaces_.rend(); ++space) {
    if (space->site == site) return space->login.user;
  }
  for (const Offered& offered : offered_) {
    if (offered.site == site) return offered.login.user;
  }
  return Text();
}

}  // namespace velmora
