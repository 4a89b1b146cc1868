/*
 * Finds a sender's display name and avatar from three sources in turn: the member event of the
 * room itself, those of the other joined rooms, and the profile on the server. A later source is
 * asked only while a field is missing, and fills only what is missing. The last two sources are
 * cached with a lifetime, negative answers included, while the room's own member event is read
 * anew each time. Lookups that run together share one cross-room scan; on the server profile they
 * take the first answer that any of them stores. A batch runs a limited number of senders at once.
 */
#include "matrix_core/media/sender_profile.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/mpsc.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core::media {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::media::sender_profile";

std::optional<std::string> content_string(const mxc::Event& event, std::string_view key) {
  auto v = event.content_str(key);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Fields already set win, so the order of the calls decides which source has precedence. `Miss`
// and `Negative` change nothing.
void merge(SenderIdentity& into, const ProfileCache::Outcome& outcome) {
  const auto* found = std::get_if<SenderIdentity>(&outcome);
  if (!found) return;
  if (!into.display_name) into.display_name = found->display_name;
  if (!into.avatar_url) into.avatar_url = found->avatar_url;
}

bool complete(const SenderIdentity& identity) {
  return identity.display_name && identity.avatar_url;
}

// A blank name counts as missing, but the avatar is taken as it stands: an `avatar_url` that is
// present and empty still counts as found for `complete`.
SenderIdentity identity_of(const mxc::Event& member) {
  return SenderIdentity{non_empty(content_string(member, "displayname")),
                        content_string(member, "avatar_url")};
}

}  // namespace

// The cross-room scan of one sender under way: the lookups that come while it runs wait on `mu`
// and take `outcome` once it is set.
struct SenderProfileResolver::ScanFlight {
  // Held by the scanning lookup for the whole scan, across its `co_await`; that is why it is an
  // asynchronous mutex, which suspends the waiting tasks.
  base::AsyncMutex mu;
  // Read and written only under `mu`. While it is empty, the next lookup to get the lock checks
  // the cache and scans by itself.
  std::optional<ProfileCache::Outcome> outcome;
};

base::Task<std::expected<std::optional<SenderIdentity>, mxc::Error>>
SenderProfileResolver::room_member_identity(mxc::RoomId room, std::string sender) {
  // Read from the store each time, so that the room's member state is taken as it stands now.
  std::string type = "m.room.member";
  auto lookup = client_->stored_state_event(room, std::move(type), sender);
  auto member = co_await std::move(lookup);
  if (!member) co_return std::unexpected(std::move(member.error()));
  // No member event is an ordinary answer, kept apart from a failed read, which the callers may
  // log.
  if (!*member) co_return std::optional<SenderIdentity>{};
  co_return identity_of(**member);
}

// One run of `resolve_sender_profiles`, holding its slot until it is done.
base::Task<std::pair<std::string, SenderProfile>> SenderProfileResolver::resolve_one(
    std::shared_ptr<SenderProfileResolver> self, mxc::RoomId room, std::string sender,
    base::SemaphorePermit slot) {
  // `sender` is copied here because it is needed again as the key of the result. `self` keeps the
  // resolver alive while the task runs on its own.
  auto resolving = self->resolve_sender_profile(std::move(room), sender);
  auto profile = co_await std::move(resolving);
  // Released before the result is handed over, so the next sender can start without waiting for
  // this task to be joined.
  slot.release();
  co_return std::pair{std::move(sender), std::move(profile)};
}

// Returns the trimmed text, not the original: `  Ann ` becomes `Ann`, and a text of blanks alone
// becomes nullopt.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = base::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

ProfileCache::Outcome ProfileCache::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  // An entry is over at the very moment it expires: stored at 100 s for 60 s, it is found at 159 s
  // and missed at 160 s. It is not erased here. `Miss` means nothing is known and a source must be
  // asked; `Negative` means it was asked and had nothing.
  if (it == entries_.end() || !(clock_.monotonic_now() < it->second.expires_at)) return Miss{};
  if (!it->second.identity) return Negative{};
  return *it->second.identity;
}

void ProfileCache::put(const std::string& key, std::optional<SenderIdentity> identity,
                       base::Clock::Duration lifetime) {
  std::lock_guard lock(mu_);
  auto now = clock_.monotonic_now();
  // Keeps the map at `kMaxEntries` or below after the insert. Expired entries go first; if that
  // frees nothing, the whole cache is emptied, which costs repeated lookups but no correctness.
  // The limit is tested even when the key is already present and would only be replaced.
  if (entries_.size() >= kMaxEntries) {
    std::erase_if(entries_, [&](const auto& e) { return e.second.expires_at <= now; });
    if (entries_.size() >= kMaxEntries) entries_.clear();
  }
  entries_.insert_or_assign(key, Entry{std::move(identity), now + lifetime});
}

// Counts expired entries too, as they stay until a `put` at the limit removes them.
std::size_t ProfileCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

SenderProfileResolver::SenderProfileResolver(std::shared_ptr<mxc::Client> client,
                                             media_store::MediaStore store, base::Clock& clock)
    : client_(std::move(client)),
      store_(std::move(store)),
      clock_(clock),
      cross_room_(clock),
      global_(clock) {}

SenderProfileResolver::~SenderProfileResolver() = default;

base::Task<SenderIdentity> SenderProfileResolver::resolve_sender_identity(mxc::RoomId room,
                                                                          std::string sender) {
  // An invalid id ends here with an empty identity, before any source is asked or cached.
  auto user = mxc::UserId::parse(sender);
  if (!user) {
    base::log::warn(kLogTarget, "sender is not a valid Matrix user id", {{"sender", sender}});
    co_return SenderIdentity{};
  }
  // The homeserver is part of the key because the rooms and the profile are those seen through
  // that client's account and server.
  std::string key = client_->homeserver_url() + "|" + sender;

  SenderIdentity identity;
  auto lookup = room_member_identity(room, sender);
  auto member = co_await std::move(lookup);
  // A failed read is logged and handled like a missing member event, so the other sources can
  // still supply the name and avatar.
  if (!member) {
    base::log::warn(
        kLogTarget, "failed to load sender member",
        {{"error", member.error().full_message()}, {"room_id", room.str()}, {"sender", sender}});
  } else if (*member) {
    identity = std::move(**member);
  }
  if (complete(identity)) co_return identity;

  auto scanning = cross_room_profile(sender, key);
  auto scanned = co_await std::move(scanning);
  merge(identity, scanned);
  if (complete(identity)) co_return identity;

  auto asking = global_profile(*user, key);
  auto asked = co_await std::move(asking);
  merge(identity, asked);
  co_return identity;
}

// Both parameters are references into the caller's frame, which awaits this task at once and so
// keeps them alive.
base::Task<ProfileCache::Outcome> SenderProfileResolver::cross_room_profile(
    const std::string& sender, const std::string& key) {
  auto cached = cross_room_.get(key);
  if (!std::holds_alternative<ProfileCache::Miss>(cached)) co_return cached;
  // The timelines that ask about one sender together wait for one scan and take what it found;
  // one that comes after the scan ended reads the cache.
  auto shared = scan_flight(key);
  auto locking = shared->mu.lock();
  auto guard = co_await std::move(locking);
  if (shared->outcome) co_return *shared->outcome;
  // Needed besides the flight's outcome: a lookup may miss the cache, then reach `scan_flight`
  // after the earlier scan ended and its flight expired. It gets a fresh flight with no outcome,
  // though the cache now holds the answer.
  cached = cross_room_.get(key);
  if (!std::holds_alternative<ProfileCache::Miss>(cached)) co_return cached;

  std::vector<std::string> rooms;
  // The list is collected before the job starts, so a room joined during the scan is not part of
  // it.
  for (const auto& room : client_->rooms()) {
    if (room.state != mxc::RoomState::Joined) continue;
    if (mxc::RoomId::parse(room.room_id)) rooms.push_back(room.room_id);
  }
  // One job on the blocking pool reads the rooms one after the other, in the client's order;
  // each field comes from the first room that has it, and no room is read once both are found.
  // A room whose member event cannot be read is skipped.
  auto scanning = base::blocking([client = client_, rooms = std::move(rooms), sender] {
    SenderIdentity found;
    for (const auto& id : rooms) {
      auto read = client->read_stored_state_events({id}, "m.room.member", sender);
      if (read.empty() || !read.front()) continue;
      SenderIdentity member = identity_of(*read.front());
      if (!found.display_name) found.display_name = std::move(member.display_name);
      if (!found.avatar_url) found.avatar_url = std::move(member.avatar_url);
      if (complete(found)) break;
    }
    return found;
  });
  SenderIdentity found = co_await std::move(scanning);
  std::optional<SenderIdentity> stored;
  // One field is enough to store a positive entry. A name without an avatar is cached that way,
  // and the server profile is then asked for the avatar. If neither was found, the negative entry
  // spares a new scan until it expires.
  if (found.display_name || found.avatar_url) stored = found;
  // The cache and the outcome are both set before `guard` is released, so a waiter finds the
  // flight's outcome and a lookup arriving later finds the cache entry.
  cross_room_.put(key, stored, kCrossRoomLifetime);
  if (!stored) {
    shared->outcome = ProfileCache::Negative{};
  } else {
    shared->outcome = *stored;
  }
  co_return *shared->outcome;
}

// Gives the lookups of one key the same flight for as long as one of them holds it. The map keeps
// weak pointers, so a finished flight goes with its last lookup.
std::shared_ptr<SenderProfileResolver::ScanFlight> SenderProfileResolver::scan_flight(
    const std::string& key) {
  std::lock_guard lock(scans_mu_);
  if (auto it = scans_.find(key); it != scans_.end()) {
    if (auto shared = it->second.lock()) return shared;
  }
  // Only expired entries are removed. Flights in use stay even at the limit, since dropping one
  // would let a second scan of the same sender start beside it.
  if (scans_.size() >= ProfileCache::kMaxEntries) {
    std::erase_if(scans_, [](const auto& e) { return e.second.expired(); });
  }
  auto shared = std::make_shared<ScanFlight>();
  scans_.insert_or_assign(key, shared);
  return shared;
}

base::Task<ProfileCache::Outcome> SenderProfileResolver::global_profile(const mxc::UserId& sender,
                                                                        const std::string& key) {
  auto cached = global_.get(key);
  if (!std::holds_alternative<ProfileCache::Miss>(cached)) co_return cached;
  // Every lookup asks the server itself; it answers with its own outcome, or with the first one
  // another lookup of the sender stored while it waited, whichever comes first. In the second case
  // its own request is abandoned, as one that takes too long is, and nothing of it is kept.
  auto [answer, answered] = base::mpsc::unbounded_channel<ProfileCache::Outcome>();
  // Registered before the cache is read again, while `put_global` fills the cache before it
  // notifies. A result stored in between is thus seen in the cache or through the channel; with
  // either order reversed it could slip past both.
  ProfileWaiter waiter(*this, key, answer);
  cached = global_.get(key);
  if (!std::holds_alternative<ProfileCache::Miss>(cached)) co_return cached;
  auto executor = co_await asio::this_coro::executor;
  auto own = base::spawn(executor, ask_profile(shared_from_this(), sender, key, std::move(answer)));
  // Takes one message only. A request of its own that stores a result can send twice, once through
  // the waiter and once from `ask_profile`, with the same outcome; the second is left unread.
  auto first = co_await answered.recv();
  // The request ends before the lookup does: nothing of it outlives its caller.
  own.abort();
  auto ending = own.join();
  (void)co_await std::move(ending);
  if (!first) co_return ProfileCache::Negative{};
  co_return std::move(*first);
}

// Runs as a task of its own, so it owns its arguments. `global_profile_request` takes references
// to `sender` and `key`, which live in this frame until it is done.
base::Task<void> SenderProfileResolver::ask_profile(
    std::shared_ptr<SenderProfileResolver> self, mxc::UserId sender, std::string key,
    base::mpsc::UnboundedSender<ProfileCache::Outcome> answer) {
  auto asking = self->global_profile_request(sender, key);
  auto outcome = co_await std::move(asking);
  (void)answer.send(std::move(outcome));
}

SenderProfileResolver::ProfileWaiter::ProfileWaiter(
    SenderProfileResolver& resolver, std::string key,
    base::mpsc::UnboundedSender<ProfileCache::Outcome> answer)
    : resolver_(resolver), key_(std::move(key)) {
  std::lock_guard lock(resolver_.waiters_mu_);
  // Numbered under the lock, so ids are distinct. Several lookups may wait on one key, and the id
  // is how the destructor finds its own entry among them.
  id_ = ++resolver_.last_waiter_;
  resolver_.profile_waiters_[key_].emplace_back(id_, std::move(answer));
}

SenderProfileResolver::ProfileWaiter::~ProfileWaiter() {
  std::lock_guard lock(resolver_.waiters_mu_);
  auto it = resolver_.profile_waiters_.find(key_);
  if (it == resolver_.profile_waiters_.end()) return;
  std::erase_if(it->second, [&](const auto& w) { return w.first == id_; });
  // Dropping the empty list means the map holds only keys that somebody is waiting on.
  if (it->second.empty()) resolver_.profile_waiters_.erase(it);
}

void SenderProfileResolver::put_global(const std::string& key,
                                       std::optional<SenderIdentity> identity,
                                       base::Clock::Duration lifetime) {
  // Passes a copy, because `identity` is moved into the outcome below. The cache must be filled
  // before the waiters are told; the second cache check in `global_profile` relies on it.
  global_.put(key, identity, lifetime);
  ProfileCache::Outcome outcome = ProfileCache::Negative{};
  if (identity) outcome = std::move(*identity);
  std::lock_guard lock(waiters_mu_);
  auto it = profile_waiters_.find(key);
  if (it == profile_waiters_.end()) return;
  // Sent under `waiters_mu_`, so no waiter can leave the list during the loop. The channel is
  // unbounded, so a send does not wait for room.
  for (auto& [id, waiting] : it->second) (void)waiting.send(outcome);
}

base::Task<ProfileCache::Outcome> SenderProfileResolver::global_profile_request(
    const mxc::UserId& sender, const std::string& key) {
  std::string user(sender.str());
  auto request = client_->get_profile(sender);
  auto bounded = base::timeout(clock_, kGlobalProfileTimeout, std::move(request));
  auto answer = co_await std::move(bounded);
  // A timeout is not stored and no waiter is told: this lookup gets `Negative`, and the next one
  // asks the server again.
  if (!answer) {
    base::log::debug(kLogTarget, "timed out loading sender profile", {{"user_id", user}});
    co_return ProfileCache::Negative{};
  }
  if (!*answer) {
    base::log::debug(kLogTarget, "failed to load sender profile",
                     {{"error", answer->error().full_message()}, {"user_id", user}});
    // A failed request and an empty profile are both stored as negative, each with a lifetime of
    // its own. Storing them also ends the wait of the other lookups of this sender.
    put_global(key, std::nullopt, kGlobalFailedLifetime);
    co_return ProfileCache::Negative{};
  }
  SenderIdentity found{non_empty((*answer)->displayname), (*answer)->avatar_url};
  if (!found.display_name && !found.avatar_url) {
    put_global(key, std::nullopt, kGlobalEmptyLifetime);
    co_return ProfileCache::Negative{};
  }
  put_global(key, found, kGlobalFoundLifetime);
  co_return found;
}

base::Task<std::optional<std::string>> SenderProfileResolver::resolve_sender_display_name(
    mxc::RoomId room, std::string sender) {
  // The member event's name stands whatever the other sources say: only a member without one
  // goes on to the other rooms and the profile (which the avatar alone would send it to).
  if (mxc::UserId::parse(sender)) {
    auto lookup = room_member_identity(room, sender);
    auto member = co_await std::move(lookup);
    // A failed read is not reported here; the full lookup below reads the member event again and
    // logs a failure then.
    if (member && *member && (*member)->display_name) co_return std::move((*member)->display_name);
  }
  auto resolving = resolve_sender_identity(std::move(room), std::move(sender));
  auto identity = co_await std::move(resolving);
  co_return std::move(identity.display_name);
}

base::Task<SenderProfile> SenderProfileResolver::resolve_sender_profile(mxc::RoomId room,
                                                                        std::string sender) {
  auto resolving = resolve_sender_identity(std::move(room), std::move(sender));
  auto identity = co_await std::move(resolving);
  SenderProfile profile{std::move(identity.display_name), std::nullopt};
  // Without an avatar URL `avatar_path` stays empty, and the name found is returned either way.
  if (identity.avatar_url) {
    std::string kind = "member";
    auto avatar = resolve_avatar_mxc(store_, client_, *identity.avatar_url, std::move(kind));
    profile.avatar_path = co_await std::move(avatar);
  }
  co_return profile;
}

// Gives the avatar's path alone, yet runs the whole profile lookup: a missing name still sends it
// to the further sources.
base::Task<std::optional<std::string>> SenderProfileResolver::resolve_item_sender_profile(
    mxc::RoomId room, std::string sender) {
  auto resolving = resolve_sender_profile(std::move(room), std::move(sender));
  auto profile = co_await std::move(resolving);
  co_return std::move(profile.avatar_path);
}

base::Task<std::unordered_map<std::string, SenderProfile>>
SenderProfileResolver::resolve_sender_profiles(mxc::RoomId room, std::vector<std::string> senders) {
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (auto& s : senders) {
    // `insert` copies the id before `push_back` moves it away. The first occurrence keeps its
    // place: a, b, a becomes a, b.
    if (seen.insert(s).second) distinct.push_back(std::move(s));
  }
  std::unordered_map<std::string, SenderProfile> out;
  // An empty list does not stop here: it passes both loops below without a task and returns an
  // empty map.
  if (distinct.size() == 1) {  // nothing to run beside it: no task of its own
    auto resolving = resolve_sender_profile(room, distinct.front());
    out.emplace(std::move(distinct.front()), co_await std::move(resolving));
    co_return out;
  }
  auto executor = co_await asio::this_coro::executor;
  // Lives in this frame, and each run holds a permit from it, so the runs are joined below before
  // the function returns.
  base::Semaphore slots(kConcurrentSenderResolutions);
  std::vector<base::JoinHandle<std::pair<std::string, SenderProfile>>> runs;
  runs.reserve(distinct.size());
  for (auto& sender : distinct) {
    // The slot is taken before the task is made. With a limit of n, sender n + 1 gets its task
    // only when one of the first n has released its slot.
    auto acquiring = slots.acquire();
    auto slot = co_await std::move(acquiring);
    auto one = resolve_one(shared_from_this(), room, std::move(sender), std::move(slot));
    runs.push_back(base::spawn(executor, std::move(one)));
  }
  for (auto& handle : runs) {
    auto joining = handle.join();
    auto done = co_await std::move(joining);
    // A run that ended without a result is left out, so callers cannot count on an entry for each
    // sender they passed.
    if (done) out.insert(std::move(*done));
  }
  co_return out;
}

}  // namespace matrix_core::media
