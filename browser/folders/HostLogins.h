// The logins servers and proxies ask for, given by the user through the
// host's questions (its user-name and password dialogs), and kept where the
// user wants: in the host's password store, behind the master password,
// and never in the settings file. The settings file names only which
// logins the store holds ("StoredLogins"), so that the store is asked only
// for those.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "browser/http/HttpClient.h"
#include "frame/WfxPlugin.h"

namespace velmora {

class HostLogins : public LoginSource {
 public:
  explicit HostLogins(TWFXPlugin& plugin) : plugin_(plugin) {}

  // From the store when it holds the login (and it was not refused), else
  // from the user. Never on a thread where questions are not asked.
  Answer Ask(const Question& question) override;
  // A login the user typed worked: where the host has a password store,
  // the user is offered to keep it there (once a run for each login).
  void Worked(const Question& question, const Login& login) override;
  // The logins the store holds for `site` ("https://host:443") go.
  void ForgetSite(const std::string& site);

  // While one lives, questions on this thread are for somebody else to ask
  // (a page fetched in the background): Ask answers kCannotAsk.
  class NoQuestionsHere {
   public:
    NoQuestionsHere();
    ~NoQuestionsHere();
    NoQuestionsHere(const NoQuestionsHere&) = delete;
    NoQuestionsHere& operator=(const NoQuestionsHere&) = delete;

   private:
    bool before_;
  };

 private:
  // The store's name for the login of a question.
  static Text StoreName(const Question& question);
  std::vector<Text> StoredNames() const;
  void SetStoredNames(const std::vector<Text>& names);
  std::optional<Login> FromStore(const Question& question);

  TWFXPlugin& plugin_;
  std::mutex mutex_;                // guards the two sets and the setting
  std::set<Text> fromStore_;        // logins the store gave this run
  std::set<Text> offeredToStore_;   // logins offered to keep this run
};

}  // namespace velmora
