// A user name and password typed into an address
// (http://user:secret@host/path): the login, and the address as it is shown,
// kept and bookmarked, with the user name at most, never the password.
#pragma once

#include <optional>

#include "frame/Text.h"

namespace velmora {

struct AddressLogin {
  Text address;  // http://user@host/path, or the address as typed
  // Both set when the address held a password, escapes decoded.
  std::optional<Text> user;
  std::optional<Text> password;
};

AddressLogin TakeLoginOutOf(const Text& address);

}  // namespace velmora
