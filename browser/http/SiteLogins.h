// The logins the user gave, kept while the plugin is loaded: by site
// (scheme, host and port) and realm, each with the folders it is known to
// cover, so that requests below them carry it from the start and cost no
// 401 first. A login goes only to the site it was given for: never to
// another host, whatever redirects or links lead there.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/http/HttpAuth.h"
#include "frame/Text.h"

namespace velmora {

class SiteLogins {
 public:
  // `login` answers `challenge`, which the server at `url` (a wire URL)
  // sent: it is used for that folder and every one below it from now on.
  void Learn(const std::string& url, const AuthChallenge& challenge, const Login& login);
  // The server at `url` says its nonce ran out: the same login goes on
  // with the new one.
  void Renew(const std::string& url, const AuthChallenge& challenge);
  // The credentials a request of `method` to `url` carries before it is
  // asked for them; nothing where no login covers it.
  std::optional<std::string> CredentialsFor(std::string_view method, const std::string& url);
  // The login a request to `url` carries, and its realm, if any, so a
  // refusal can be told from a first question.
  struct Sent {
    Text realm;
    Login login;
  };
  std::optional<Sent> SentTo(const std::string& url) const;
  // A login known for the site of `url` and `realm` (the server asked in
  // another folder), or one given for the whole site (a typed address).
  std::optional<Login> Known(const std::string& url, TextView realm) const;
  // A login the user gave for the whole site of `url`, used the first time
  // any of its realms asks.
  void Offer(const std::string& url, const Login& login);
  // The site's login for `realm` was refused: it is no longer sent.
  void Forget(const std::string& url, TextView realm);
  // The user name last given for the site of `url`, or empty.
  Text LastUser(const std::string& url) const;

 private:
  struct Space {
    std::string site;
    Text realm;
    std::vector<std::string> folders;  // path prefixes, each ending with "/"
    AuthChallenge challenge;
    Login login;
    uint32_t uses = 0;  // Digest's count of requests with this nonce
  };
  struct Offered {
    std::string site;
    Login login;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // The space of the site and realm, or the one whose folder covers the
  // target most closely; kNone where there is none.
  size_t IndexOf(const std::string& site, TextView realm) const;
  size_t Covering(const std::string& site, const std::string& target) const;

  mutable std::mutex mutex_;
  std::vector<Space> spaces_;
  std::vector<Offered> offered_;
};

}  // namespace velmora
