// The names a page folder shows its links by. The host knows an entry only
// by that name, so a name is made for the user to read and is unique in its
// listing; the listing's table (EntryTable) keeps which address each stands
// for.
#pragma once

#include <string>
#include <vector>

#include "browser/folders/HostStyle.h"
#include "frame/Env.h"
#include "frame/Text.h"

namespace velmora {

// A link as a user reads it:
//  - "%XX" escapes decoded (as UTF-8, else in the page's encoding `codec`,
//    which may be null), except those of "/", "\" and control characters,
//    which would change what the name shows or cut it;
//  - "./" at its start dropped, and a link that climbs with "../" shown by
//    the path it reaches on its server (`url`: the link resolved; the
//    server's root by its address), since hosts hide or rewrite names that
//    begin with ".";
//  - where the host hides names that begin with ".", such a name begins
//    with "_" instead.
Text ShownNameOfLink(TextView link, TextView url, const TextConverter* codec, const HostStyle& host);
// Whether ShownNameOfLink reads `url` for the link: only a link that climbs
// is named by it.
bool IsNamedByItsAddress(TextView link);

// The "%XX" escapes of `text` decoded for reading, as ShownNameOfLink does.
Text DecodeEscapesForReading(TextView text, const TextConverter* codec);

// The longest name a listing's record holds, and a name cut to `most`
// units less room for a counter (" (12)"), its extension kept where it is
// short.
constexpr size_t kMostShownName = 259;
Text FitShownName(Text name, size_t most = kMostShownName);

// Makes the names unique in place, in order: the first keeps its name, a
// later one that collides becomes "name (2).ext", "name (3).ext", ... (one
// no earlier name took). `sameName` tells when two names are the same for
// the host: as they stand on hosts whose file names are case-sensitive,
// else with their letters folded to lower case (as the file systems of
// Windows compare names; no locale's sorting rules, which take "co-op" and
// "coop" for one word).
enum class NameKey { kExact, kCaseless };
constexpr NameKey ExactNameKey = NameKey::kExact;
constexpr NameKey CaselessNameKey = NameKey::kCaseless;
void MakeNamesUnique(const std::vector<Text*>& names, NameKey sameName, size_t most = kMostShownName);

}  // namespace velmora
