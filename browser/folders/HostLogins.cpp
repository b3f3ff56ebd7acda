#include "browser/folders/HostLogins.h"

#include <algorithm>
#include <exception>

#include "frame/WfxTypes.h"

namespace velmora {
namespace {

thread_local bool tNoQuestions = false;

// A kept login: its user name, a tab, its password.
constexpr char16_t kBetweenUserAndPassword = u'\t';

const char16_t kStoredLogins[] = u"StoredLogins";

// The setting's form of a name: ";" separates names, so it and "%" are
// escaped inside them.
Text Escaped(TextView name) {
  Text out;
  for (char16_t c : name) {
    if (c == u'%') {
      out += u"%25";
    } else if (c == u';') {
      out += u"%3B";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Text Unescaped(TextView name) {
  Text out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, u"%25") == 0) {
      out.push_back(u'%');
      i += 2;
    } else if (name.compare(i, 3, u"%3B") == 0) {
      out.push_back(u';');
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// "alice at files.example.org (Files)", as the questions name a login.
Text Where(const LoginSource::Question& question) {
  const Text where = question.proxy ? Text(u"the proxy") : question.server;
  return question.realm.empty() ? where : where + u" (" + question.realm + u")";
}

}  // namespace

HostLogins::NoQuestionsHere::NoQuestionsHere() : before_(tNoQuestions) { tNoQuestions = true; }
HostLogins::NoQuestionsHere::~NoQuestionsHere() { tNoQuestions = before_; }

Text HostLogins::StoreName(const Question& question) {
  return u"velmora " + FromUtf8(question.site) + u" " + question.realm;
}

std::vector<Text> HostLogins::StoredNames() const {
  std::vector<Text> names;
  const Text value = plugin_.ini->GetS(kStoredLogins, u"");
  for (size_t start = 0; start < value.size();) {
    size_t end = value.find(u';', start);
    if (end == Text::npos) end = value.size();
    if (end > start) names.push_back(Unescaped(TextView(value).substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

void HostLogins::SetStoredNames(const std::vector<Text>& names) {
  Text value;
  for (const Text& name : names) value += (value.empty() ? u"" : u";") + Escaped(name);
  plugin_.ini->SetValue(kStoredLogins, value);
}

std::optional<Login> HostLogins::FromStore(const Question& question) {
  if (!plugin_.HasPasswordStore()) return std::nullopt;
  const Text name = StoreName(question);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Text> stored = StoredNames();
    if (std::find(stored.begin(), stored.end(), name) == stored.end()) return std::nullopt;
  }
  // The store asks for its master password when the user has not given it
  // yet this run: only for a login it is known to hold.
  const std::optional<Text> secret = plugin_.LoadPassword(name, true);
  if (!secret) return std::nullopt;
  const size_t tab = secret->find(kBetweenUserAndPassword);
  if (tab == Text::npos) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  fromStore_.insert(name);
  return Login{secret->substr(0, tab), secret->substr(tab + 1)};
}

LoginSource::Answer HostLogins::Ask(const Question& question) {
  if (tNoQuestions) return Answer{Outcome::kCannotAsk, {}};
  if (!question.refused) {
    if (std::optional<Login> stored = FromStore(question)) return Answer{Outcome::kGiven, std::move(*stored)};
  }
  const Text title = question.proxy ? Text(u"Velmora: the proxy") : u"Velmora: " + question.server;
  const Text refused = question.refused ? Text(u"The user name or password was refused. ") : Text();
  Text user = question.lastUser;
  if (!plugin_.Input(title, refused + u"User name for " + Where(question) + u":", user,
                     question.proxy ? wfx::RT_UserNameFirewall : wfx::RT_UserName)) {
    return Answer{Outcome::kCancelled, {}};
  }
  Text password;
  if (!plugin_.Input(title, u"Password of " + user + u" for " + Where(question) + u":", password,
                     question.proxy ? wfx::RT_PasswordFirewall : wfx::RT_Password)) {
    return Answer{Outcome::kCancelled, {}};
  }
  return Answer{Outcome::kGiven, Login{std::move(user), std::move(password)}};
}

void HostLogins::Worked(const Question& question, const Login& login) {
  if (!plugin_.HasPasswordStore() || tNoQuestions) return;
  // A user name with a tab would not come back whole.
  if (login.user.find(kBetweenUserAndPassword) != Text::npos) return;
  const Text name = StoreName(question);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fromStore_.count(name) != 0 || !offeredToStore_.insert(name).second) return;
  }
  if (!plugin_.Confirm(u"Velmora", u"Keep the password of " + login.user + u" for " + Where(question) +
                                       u" in the file manager's password store?")) {
    return;
  }
  if (!plugin_.StorePassword(name, login.user + kBetweenUserAndPassword + login.password)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Text> names = StoredNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  fromStore_.insert(name);
  try {
    SetStoredNames(names);
  } catch (const std::exception&) {
    // The settings file cannot be written: the store keeps the password,
    // and the user is asked again next time. The page goes on.
  }
}

void HostLogins::ForgetSite(const std::string& site) {
  const Text prefix = u"velmora " + FromUtf8(site) + u" ";
  std::vector<Text> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Text> names = StoredNames();
    const auto kept = std::stable_partition(names.begin(), names.end(),
                                            [&](const Text& name) { return !StartsWith(name, prefix); });
    gone.assign(kept, names.end());
    if (gone.empty()) return;
    names.erase(kept, names.end());
    SetStoredNames(names);
    for (const Text& name : gone) fromStore_.erase(name);
  }
  for (const Text& name : gone) plugin_.DeletePassword(name);
}

}  // namespace velmora
