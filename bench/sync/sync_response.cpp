/*
 * Builds a made-up Matrix initial sync response as JSON text, along with counts of what went into
 * it, from the seed and sizes in a SyncShape. People are made first, then a plan for each room,
 * because the global account data written near the top already refers to the rooms. Each room then
 * has its timeline built in memory, and the other sections, such as bundled relations, receipts
 * and unread counts, are worked out from that list by event index. One random source is drawn on
 * throughout, so adding, dropping or moving a draw changes what comes after it. The counts gather
 * in the result while planning and writing go on.
 */
#include "sync_response.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "json_out.hpp"
#include "push_rules.hpp"
#include "sample_data.hpp"

namespace bench_sync {
namespace {

// The people the rooms are drawn from; person 0 is the account itself.
constexpr int kPeople = 1500;
// The moment the response is "sent": every event is older, its unsigned.age says by how much.
constexpr std::int64_t kNowMs = 1'734'000'000'000;

// ---- rooms ----

struct Member {
  // Index into the generator's list of people, with 0 for the account itself.
  int user;
  // A view that owns nothing; the plans fill it from string literals, which outlive it. Text built
  // at run time would leave it dangling.
  std::string_view membership;  // join, invite, leave
};

// A timeline or state event before it is written out. The timeline is kept as a vector of these,
// and events refer to each other by position in that vector, so entries must not be reordered or
// removed once built.
struct Ev {
  std::string type;
  int sender = 0;
  std::string id;
  std::int64_t ts = 0;
  std::string content;  // encoded JSON
  // Holds the new text alone, without the quote a reply may carry, so a reply to a reply quotes
  // one level only.
  std::string body;     // of text messages, for the replies that quote them
  std::string txn_id;   // set on the own user's events, as the server echoes it back
  // Position of the thread's root in the same timeline, or -1 outside a thread.
  int thread_root = -1;
  // Position of the message this event edits, or -1 when it is no edit.
  int replaces = -1;
  // Whether the event would notify before the room's push choice is applied; write_room applies
  // that choice when it counts.
  bool notifies = false;
  bool highlights = false;
};

// Writes one event object, used for timeline and state events and for events bundled inside
// others. The content and relations strings go in raw, so they must already be complete JSON. The
// is_state flag, not an empty state_key, decides whether the key is written, since state such as
// m.room.name has a key that is present but empty.
void write_event(JsonOut& j, const std::vector<User>& users, const Ev& e,
                 std::string_view state_key, bool is_state, const std::string& relations) {
  j.object();
  j.field("type", e.type);
  j.field("sender", users[static_cast<std::size_t>(e.sender)].id);
  j.key("content").raw(e.content);
  if (is_state) j.field("state_key", state_key);
  j.field("origin_server_ts", e.ts);
  j.key("unsigned").object();
  j.field("membership", "join");
  j.field("age", kNowMs - e.ts);
  if (!e.txn_id.empty()) j.field("transaction_id", e.txn_id);
  // Empty relations leave the key out. Bundled events are passed an empty string, which stops the
  // nesting at one level.
  if (!relations.empty()) j.key("m.relations").raw(relations);
  j.end_object();
  j.field("event_id", e.id);
  j.end_object();
}

// The user's notification setting for one room. It shapes both the push rules in the account data
// and the unread counts in the room, and the two must agree.
struct PushChoice {
  enum Kind { Default, Mute, MentionsOnly, AllMessages } kind = Default;
};

// What is settled about a room before any JSON is written, so that the global sections and the
// room's own section tell the same story. Its direct_target stays -1 unless the room is Unnamed.
struct RoomPlan {
  std::string id;
  std::vector<Member> members;  // [0] is the own user
  int creator = 0;
  enum NameKind { Named, Aliased, Unnamed } name_kind = Named;
  PushChoice push;
  int direct_target = -1;
};

// Holds the random source, the people, the room plans and the result for one response. It is meant
// for a single run, since run() appends to the plans and moves the result out.
class Generator {
 public:
  explicit Generator(const SyncShape& shape) : shape_(shape), r_{shape.seed} {
    // The people take the first draws from the seeded source, before any room is planned.
    users_ = make_users(r_, kPeople);
  }

  GeneratedSync run() {
    // Must come first: the direct chats, push rules and breadcrumbs in the global account data are
    // read from the finished plans, and join rules refer to the first room.
    plan_rooms();
    JsonOut j;
    j.object();
    write_global_account_data(j);
    j.key("to_device").object().key("events").array().end_array().end_object();
    write_device_lists(j);
    write_presence(j);
    j.key("rooms").object();
    j.key("join").object();
    for (const auto& room : rooms_) write_room(j, room);
    j.end_object();
    j.end_object();
    j.key("device_one_time_keys_count").object().field("signed_curve25519", 50).end_object();
    // Servers send the fallback key types under the stable and the older unstable name.
    j.key("org.matrix.msc2732.device_unused_fallback_key_types")
        .array()
        .str("signed_curve25519")
        .end_array();
    j.key("device_unused_fallback_key_types").array().str("signed_curve25519").end_array();
    j.field("next_batch", "s2350091_17_338_1876225_940823_1241_236085_10953_0_1");
    j.end_object();
    out_.json = j.take();
    out_.rooms = rooms_.size();
    // A member is not moved implicitly on return, so std::move avoids copying the whole JSON text.
    return std::move(out_);
  }

 private:
  // The index must lie in 0 to kPeople - 1. The -1 markers have to be tested before the call,
  // because the cast would turn them into a huge index.
  const User& user(int k) const { return users_[static_cast<std::size_t>(k)]; }

  // Fills rooms_ and counts named and direct rooms. Drawing every plan up front lets the account
  // data list rooms whose contents are not written yet.
  void plan_rooms() {
    std::set<std::string> ids;
    for (int k = 0; k < shape_.rooms; ++k) {
      RoomPlan p;
      // Draws again on a repeated id: the id is the room's key in the join object, where two equal
      // keys would clash.
      do {
        p.id = "!" + alnum(r_, 18) + ":" + std::string(kServer);
      } while (!ids.insert(p.id).second);
      // Each room writes five state events besides its members: create, power levels, join rules,
      // topic, and one of name, alias or history visibility. With state_per_room at 30 that gives
      // 25 members and 30 events; at 4 the floor of two members gives 7 events.
      int members = std::max(2, shape_.state_per_room - 5);
      std::set<int> chosen{0};
      p.members.push_back({0, "join"});
      // Draws until enough different people are found, so the member count must not exceed kPeople
      // or the loop would never end.
      while (static_cast<int>(p.members.size()) < members) {
        // Gives 1 to 1499, so the account, already placed at index 0, is never drawn again.
        int u = 1 + static_cast<int>(r_.below(users_.size() - 1));
        if (!chosen.insert(u).second) continue;
        p.members.push_back({u, "join"});
      }
      // One pending invite and one member who left, in the larger rooms.
      if (members >= 6) {
        // Changing the last two entries keeps indexes 0 to 3 joined, as the room has at least six
        // members here. With six, index 5 has left and index 4 is invited. Other code relies on
        // members[1] being joined, as creator, direct chat partner or typing user.
        p.members[p.members.size() - 1].membership = "leave";
        p.members[p.members.size() - 2].membership = "invite";
      }
      p.creator = r_.chance(20) ? 0 : p.members[1].user;
      auto n = r_.below(100);
      // One draw splits the rooms: 0 to 79 are named, 80 to 89 have only an alias, and 90 to 99
      // have neither and count as direct chats.
      p.name_kind = n < 80 ? RoomPlan::Named : n < 90 ? RoomPlan::Aliased : RoomPlan::Unnamed;
      if (p.name_kind == RoomPlan::Named) ++out_.named_rooms;
      if (p.name_kind == RoomPlan::Unnamed) {
        p.direct_target = p.members[1].user;
        ++out_.direct_rooms;
      }
      auto c = r_.below(100);
      // One draw in 0 to 99 again: 0 to 4 mute, 5 to 9 mentions only, 10 to 12 all messages, and
      // the remaining 87 values keep the default.
      p.push.kind = c < 5    ? PushChoice::Mute
                    : c < 10 ? PushChoice::MentionsOnly
                    : c < 13 ? PushChoice::AllMessages
                             : PushChoice::Default;
      rooms_.push_back(std::move(p));
    }
  }

  // ---- global ----

  void write_global_account_data(JsonOut& j) {
    j.key("account_data").object().key("events").array();
    // m.direct: user -> the rooms that are direct chats with them.
    {
      // Grouping by user id first gives a person with several direct rooms one key with a list,
      // and the map's sorted order keeps the output repeatable.
      std::map<std::string, std::vector<std::string>> direct;
      for (const auto& room : rooms_) {
        if (room.direct_target >= 0) direct[user(room.direct_target).id].push_back(room.id);
      }
      j.object().field("type", "m.direct").key("content").object();
      for (const auto& [u, list] : direct) {
        j.key(u).array();
        for (const auto& id : list) j.str(id);
        j.end_array();
      }
      j.end_object().end_object();
    }
    {
      std::vector<std::string> muted, mentions_only, all_messages;
      for (const auto& room : rooms_) {
        if (room.push.kind == PushChoice::Mute) muted.push_back(room.id);
        if (room.push.kind == PushChoice::MentionsOnly) mentions_only.push_back(room.id);
        if (room.push.kind == PushChoice::AllMessages) all_messages.push_back(room.id);
      }
      j.object().field("type", "m.push_rules").key("content");
      // The same push kinds decide the unread counts in write_room, so a new kind has to be
      // handled in both places.
      j.raw(push_rules_content(user(0).id, muted, mentions_only, all_messages)).end_object();
    }
    j.object()
        .field("type", "m.ignored_user_list")
        .key("content")
        .object()
        .key("ignored_users")
        .object()
        .key(user(kPeople - 1).id)
        .object()
        .end_object()
        .end_object()
        .end_object()
        .end_object();
    j.object()
        .field("type", "m.secret_storage.default_key")
        .key("content")
        .object()
        .field("key", alnum(r_, 32))
        .end_object()
        .end_object();
    j.object()
        .field("type", "im.vector.setting.breadcrumbs")
        .key("content")
        .object()
        .key("recent_rooms")
        .array();
    // The bound covers responses with fewer than 20 rooms; the type is spelled out because
    // std::min needs both arguments to have the same one.
    for (std::size_t k = 0; k < std::min<std::size_t>(20, rooms_.size()); ++k) j.str(rooms_[k].id);
    j.end_array().end_object().end_object();
    j.end_array().end_object();
  }

  void write_device_lists(JsonOut& j) {
    j.key("device_lists").object().key("changed").array();
    for (int k = 0; k < 12; ++k) j.str(user(1 + static_cast<int>(r_.below(kPeople - 1))).id);
    j.end_array().key("left").array().end_array().end_object();
  }

  void write_presence(JsonOut& j) {
    j.key("presence").object().key("events").array();
    for (int k = 0; k < 40; ++k) {
      const User& u = user(1 + static_cast<int>(r_.below(kPeople - 1)));
      bool online = r_.chance(60);
      j.object().field("type", "m.presence").field("sender", u.id).key("content").object();
      // The second draw happens only for people who are not online, so the number of draws per
      // person varies.
      j.field("presence", online ? "online" : r_.chance(50) ? "unavailable" : "offline");
      j.field("last_active_ago", static_cast<std::int64_t>(r_.below(3'600'000)));
      if (online) j.field("currently_active", r_.chance(70));
      if (r_.chance(20)) j.field("status_msg", "In meetings until 3pm");
      j.end_object().end_object();
    }
    j.end_array().end_object();
  }

  // ---- one room ----

  std::string state_content_create(const RoomPlan& p) {
    JsonOut c;
    c.object();
    bool v11 = r_.chance(30);
    if (!v11) c.field("creator", user(p.creator).id);
    c.field("room_version", v11 ? "11" : "10");
    if (r_.chance(20)) c.field("m.federate", false);
    c.end_object();
    return c.take();
  }

  std::string state_content_power_levels(const RoomPlan& p) {
    JsonOut c;
    c.object();
    c.key("users").object().field(user(p.creator).id, 100);
    // Makes the first two other members moderators. The creator is skipped because it already has
    // 100 and would appear as a second equal key: if it is members[1], only members[2] gets 50.
    // The size test covers rooms of two.
    for (std::size_t k = 1; k < p.members.size() && k < 3; ++k) {
      if (p.members[k].user != p.creator) c.field(user(p.members[k].user).id, 50);
    }
    c.end_object();
    c.field("users_default", 0);
    c.key("events").object();
    c.field("m.room.name", 50).field("m.room.power_levels", 100);
    c.field("m.room.history_visibility", 100).field("m.room.canonical_alias", 50);
    c.field("m.room.avatar", 50).field("m.room.tombstone", 100);
    c.field("m.room.server_acl", 100).field("m.room.encryption", 100);
    c.end_object();
    c.field("events_default", 0).field("state_default", 50);
    c.field("ban", 50).field("kick", 50).field("redact", 50).field("invite", 0);
    c.field("historical", 100);
    c.key("notifications").object().field("room", 50).end_object();
    c.end_object();
    return c.take();
  }

  // Of ten equal draws, 0 to 5 give invite, 6 and 7 public, 8 and 9 restricted. The restricted
  // case reads rooms_[0], which exists because this runs only while a planned room is being
  // written.
  std::string state_content_join_rules() {
    JsonOut c;
    c.object();
    auto k = r_.below(10);
    if (k < 6) {
      c.field("join_rule", "invite");
    } else if (k < 8) {
      c.field("join_rule", "public");
    } else {
      c.field("join_rule", "restricted");
      c.key("allow").array();
      c.object().field("type", "m.room_membership").field("room_id", rooms_[0].id).end_object();
      c.end_array();
    }
    c.end_object();
    return c.take();
  }

  // Each draw is its own statement: the order of operands in one expression is not fixed.
  std::string room_name() {
    std::string name(r_.pick(kTopics));
    name += " " + std::string(r_.pick(kKinds));
    if (r_.chance(30)) {
      // Years run from 2020 to 2025 and quarters from 1 to 4, giving names such as "Platform team
      // 2023-Q2".
      name += " " + std::to_string(2020 + r_.below(6));
      name += "-Q" + std::to_string(1 + r_.below(4));
    }
    if (r_.chance(10)) name += " 🚀";
    return name;
  }

  // Builds the text once and writes it twice, as the plain topic field and inside the m.topic
  // block, so both forms carry the same words.
  std::string topic() {
    std::string t = "Everything about " + std::string(r_.pick(kTopics));
    t += ". Docs: https://wiki.tovra.example.org/" + alnum(r_, 8);
    t += " — " + line(r_);
    JsonOut c;
    c.object().field("topic", t);
    c.key("m.topic").object().key("m.text").array();
    c.object().field("mimetype", "text/plain").field("body", t).end_object();
    c.end_array().end_object();
    c.end_object();
    return c.take();
  }

  // Joined and invited members carry a profile, while one who left has the bare membership. An
  // empty avatar is left out, not written as an empty string.
  std::string member_content(const Member& m) {
    JsonOut c;
    c.object();
    if (m.membership != "leave") {
      const User& u = user(m.user);
      if (!u.avatar.empty()) c.field("avatar_url", u.avatar);
      c.field("displayname", u.display_name);
    }
    c.field("membership", m.membership);
    c.end_object();
    return c.take();
  }

  // Writes one room under its id. The timeline vector and the read position are fixed once and
  // then shared by the sections, which is why receipts, the fully read marker and the unread
  // counts match each other.
  void write_room(JsonOut& j, const RoomPlan& p) {
    // The timeline is built first: the state's timestamps lie before it.
    std::int64_t span = 90'000LL * shape_.timeline_per_room;
    // The end falls within the 30 days before kNowMs. The span allows 90 seconds per event, which
    // is the average step build_timeline takes (5 seconds plus a draw averaging about 85), so 20
    // events start half an hour earlier.
    std::int64_t end = kNowMs - static_cast<std::int64_t>(r_.below(30ull * 24 * 3600 * 1000));
    std::int64_t start = end - span;
    std::vector<Ev> timeline = build_timeline(p, start);

    j.key(p.id).object();

    // Timeline, with bundled thread summaries and the latest edit on the events they concern.
    std::map<int, std::vector<int>> thread_replies;
    // Replies are collected in index order, which is also time order, so the last entry of each
    // list is the newest reply.
    std::map<int, int> latest_edit;
    for (int k = 0; k < static_cast<int>(timeline.size()); ++k) {
      if (timeline[k].thread_root >= 0) thread_replies[timeline[k].thread_root].push_back(k);
    }
    for (int k = 0; k < static_cast<int>(timeline.size()); ++k) {
      // Later edits overwrite earlier ones: if events 5 and 9 both edit event 2, event 2 is
      // bundled with 9.
      if (timeline[k].replaces >= 0) latest_edit[timeline[k].replaces] = k;
    }
    j.key("timeline").object().key("events").array();
    for (int k = 0; k < static_cast<int>(timeline.size()); ++k) {
      std::string relations;
      auto th = thread_replies.find(k);
      auto ed = latest_edit.find(k);
      if (th != thread_replies.end() || ed != latest_edit.end()) {
        JsonOut rel;
        rel.object();
        if (th != thread_replies.end()) {
          const Ev& latest = timeline[static_cast<std::size_t>(th->second.back())];
          // The account takes part if it wrote the root or any reply, so starting a thread is
          // enough.
          bool participated = timeline[k].sender == 0;
          for (int reply : th->second) participated |= timeline[reply].sender == 0;
          rel.key("m.thread").object().key("latest_event");
          write_event(rel, users_, latest, "", false, "");
          rel.field("count", static_cast<std::int64_t>(th->second.size()));
          rel.field("current_user_participated", participated);
          rel.end_object();
        }
        if (ed != latest_edit.end()) {
          rel.key("m.replace");
          write_event(rel, users_, timeline[static_cast<std::size_t>(ed->second)], "", false, "");
        }
        rel.end_object();
        relations = rel.take();
      }
      write_event(j, users_, timeline[static_cast<std::size_t>(k)], "", false, relations);
    }
    j.end_array();
    std::string prev_batch = "t" + std::to_string(100000 + r_.below(900000));
    prev_batch += "-" + std::to_string(r_.below(99999999)) + "_757284974_11441483_1385_0_0_0_0_0";
    j.field("prev_batch", prev_batch);
    j.field("limited", true);
    j.end_object();

    // State at the start of the timeline.
    j.key("state").object().key("events").array();
    // State begins 1 to 400 days before the timeline, and the lambda below moves this time on by 1
    // second to about 10 minutes per event.
    std::int64_t ts = start - 86'400'000LL * static_cast<std::int64_t>(1 + r_.below(400));
    // Writes a state event at once and counts it. The content is an argument, so its random draws
    // happen before the event id is drawn in here.
    auto state = [&](std::string_view type, std::string_view state_key, int sender,
                     std::string content) {
      Ev e;
      e.type = std::string(type);
      e.sender = sender;
      e.id = event_id(r_);
      e.ts = ts;
      ts += 1000 + static_cast<std::int64_t>(r_.below(600'000));
      e.content = std::move(content);
      write_event(j, users_, e, state_key, true, "");
      ++out_.state_events;
    };
    state("m.room.create", "", p.creator, state_content_create(p));
    state("m.room.power_levels", "", p.creator, state_content_power_levels(p));
    state("m.room.join_rules", "", p.creator, state_content_join_rules());
    switch (p.name_kind) {
      case RoomPlan::Named: {
        JsonOut c;
        c.object().field("name", room_name()).end_object();
        state("m.room.name", "", p.creator, c.take());
        break;
      }
      case RoomPlan::Aliased: {
        std::string local(r_.pick(kKinds));
        local += "-" + std::to_string(r_.below(1000));
        // Some kinds contain a space, which an alias must not have: "war room" with 7 becomes
        // "war-room-7".
        for (char& ch : local) {
          if (ch == ' ') ch = '-';
        }
        JsonOut c;
        c.object().field("alias", "#" + local + ":" + std::string(kServer));
        c.key("alt_aliases").array().str("#" + local + "-old:" + std::string(kServer)).end_array();
        c.end_object();
        state("m.room.canonical_alias", "", p.creator, c.take());
        break;
      }
      case RoomPlan::Unnamed: {
        JsonOut c;
        c.object().field("history_visibility", "shared").end_object();
        // Stands in the place of the name or alias, so this kind of room also has five events
        // besides its members.
        state("m.room.history_visibility", "", p.creator, c.take());
        break;
      }
    }
    state("m.room.topic", "", p.creator, topic());
    for (const Member& m : p.members) {
      // An invite is sent by someone already in the room, here the creator; joining and leaving
      // are sent by the member in question.
      int sender = m.membership == "invite" ? p.creator : m.user;
      state("m.room.member", user(m.user).id, sender, member_content(m));
    }
    j.end_array().end_object();

    // Room account data: where the user stopped reading, and tags on some rooms.
    int read_at = own_read_index(timeline);
    j.key("account_data").object().key("events").array();
    j.object().field("type", "m.fully_read").key("content").object();
    // The same index also places the account's own receipt below and decides what counts as
    // unread.
    j.field("event_id", timeline[static_cast<std::size_t>(read_at)].id).end_object().end_object();
    if (r_.chance(10)) {
      j.object().field("type", "m.tag").key("content").object().key("tags").object();
      j.key("m.favourite").object().key("order").real(0.1 * (1 + r_.below(9))).end_object();
      j.end_object().end_object().end_object();
    } else if (r_.chance(5)) {
      j.object().field("type", "m.tag").key("content").object().key("tags").object();
      j.key("m.lowpriority").object().end_object();
      j.end_object().end_object().end_object();
    }
    j.end_array().end_object();

    // Receipts: the user's own (unthreaded or on the main timeline) and other members'.
    bool main_receipt = r_.chance(50);
    j.key("ephemeral").object().key("events").array();
    {
      // event index -> receipt type -> user -> (ts, thread)
      std::map<int, std::map<std::string, std::map<std::string, std::pair<std::int64_t, bool>>>>
          receipts;
      const Ev& own = timeline[static_cast<std::size_t>(read_at)];
      receipts[read_at]["m.read"][user(0).id] = {own.ts + 5000, main_receipt};
      // The private receipt sits at the same event as the public one, so it does not move the read
      // position.
      if (r_.chance(20)) receipts[read_at]["m.read.private"][user(0).id] = {own.ts + 5000, false};
      for (std::size_t k = 1; k < p.members.size(); ++k) {
        if (p.members[k].membership != "join" || !r_.chance(60)) continue;
        // Other members have read up to one of the last 15 events, or of the whole timeline if it
        // is shorter. With 20 events the index falls between 5 and 19.
        int at = static_cast<int>(timeline.size()) - 1 -
                 static_cast<int>(r_.below(std::min<std::size_t>(timeline.size(), 15)));
        receipts[at]["m.read"][user(p.members[k].user).id] = {
            timeline[static_cast<std::size_t>(at)].ts + 2000, false};
      }
      j.object().field("type", "m.receipt").key("content").object();
      // The nested maps gather people who stopped at the same event, so each event id, receipt
      // type and user is written as a key just once.
      for (const auto& [at, types] : receipts) {
        j.key(timeline[static_cast<std::size_t>(at)].id).object();
        for (const auto& [type, users] : types) {
          j.key(type).object();
          for (const auto& [u, v] : users) {
            j.key(u).object().field("ts", v.first);
            if (v.second) j.field("thread_id", "main");
            j.end_object();
          }
          j.end_object();
        }
        j.end_object();
      }
      j.end_object().end_object();
    }
    if (r_.chance(10)) {
      j.object().field("type", "m.typing").key("content").object().key("user_ids").array();
      j.str(user(p.members[1].user).id).end_array().end_object().end_object();
    }
    j.end_array().end_object();

    // Unread counts as the server computes them from the user's push rules and receipt: events
    // after the receipt that notify; thread replies counted per thread.
    std::uint64_t notes = 0, highs = 0;
    std::map<int, std::pair<std::uint64_t, std::uint64_t>> thread_counts;
    for (int k = 0; k < static_cast<int>(timeline.size()); ++k) {
      const Ev& e = timeline[static_cast<std::size_t>(k)];
      if (!e.notifies) continue;
      bool in_thread = e.thread_root >= 0;
      // A receipt on the main timeline leaves the threads unread.
      if (k <= read_at && !(in_thread && main_receipt)) continue;
      // Muted rooms count nothing, and mentions-only rooms count only highlights. Thread replies
      // are never marked as highlights, so a mentions-only room gets no thread counts.
      bool counts = p.push.kind == PushChoice::Mute           ? false
                    : p.push.kind == PushChoice::MentionsOnly ? e.highlights
                                                              : true;
      if (!counts) continue;
      if (in_thread) {
        // The map starts a new thread at zero for both numbers, notifications first and highlights
        // second.
        auto& t = thread_counts[e.thread_root];
        ++t.first;
        t.second += e.highlights;
      } else {
        ++notes;
        highs += e.highlights;
      }
    }
    j.key("unread_notifications").object();
    j.field("highlight_count", static_cast<std::int64_t>(highs));
    j.field("notification_count", static_cast<std::int64_t>(notes));
    j.end_object();
    if (!thread_counts.empty()) {
      j.key("unread_thread_notifications").object();
      for (const auto& [root, counts] : thread_counts) {
        j.key(timeline[static_cast<std::size_t>(root)].id).object();
        j.field("highlight_count", static_cast<std::int64_t>(counts.second));
        j.field("notification_count", static_cast<std::int64_t>(counts.first));
        j.end_object();
      }
      j.end_object();
    }
    // The totals take in the main timeline counts only; thread counts appear in the JSON but are
    // not added here.
    out_.notification_total += notes;
    out_.highlight_total += highs;

    // The summary names heroes only for rooms without a name or alias.
    j.key("summary").object();
    if (p.name_kind == RoomPlan::Unnamed) {
      j.key("m.heroes").array();
      int n = 0;
      // Starts at 1 to leave out the account itself and stops at five joined members.
      for (std::size_t k = 1; k < p.members.size() && n < 5; ++k) {
        if (p.members[k].membership == "join") {
          j.str(user(p.members[k].user).id);
          ++n;
        }
      }
      j.end_array();
    }
    std::int64_t joined = 0, invited = 0;
    for (const Member& m : p.members) {
      joined += m.membership == "join";
      invited += m.membership == "invite";
    }
    j.field("m.joined_member_count", joined).field("m.invited_member_count", invited);
    j.end_object();

    j.end_object();
  }

  // Where the own read receipt sits: at the end in about a third of the rooms (nothing unread),
  // elsewhere somewhere in the timeline.
  int own_read_index(const std::vector<Ev>& timeline) {
    int n = static_cast<int>(timeline.size());
    // The other branch can also land on the last event, so with 20 events the room is fully read
    // in about 38 percent of cases. The timeline must hold at least one event, as below(0) would
    // divide by zero.
    if (r_.chance(35)) return n - 1;
    return static_cast<int>(r_.below(static_cast<std::size_t>(n)));
  }

  // Builds the events oldest first, starting after ts. Each pass appends exactly one event, so k
  // is its index in the vector; the thread, edit and target lists depend on that, and skipping a
  // pass would shift them.
  std::vector<Ev> build_timeline(const RoomPlan& p, std::int64_t ts) {
    std::vector<int> joined;
    for (const Member& m : p.members) {
      if (m.membership == "join") joined.push_back(m.user);
    }
    std::vector<Ev> events;
    std::vector<int> messages;   // text messages: what replies, edits and threads start from
    std::vector<int> reactable;  // everything but reactions and edits
    std::vector<int> roots;
    std::map<int, int> thread_last;  // root -> latest event in the thread
    int txn = 0;

    for (int k = 0; k < shape_.timeline_per_room; ++k) {
      Ev e;
      e.type = "m.room.message";
      // The own user writes about a fifth of the messages.
      e.sender = r_.chance(20) ? 0 : joined[1 + r_.below(joined.size() - 1)];
      e.id = event_id(r_);
      // The step is at least 5 seconds, so times rise strictly and a higher index always means a
      // later event.
      ts += 5'000 + static_cast<std::int64_t>(r_.below(170'000));
      e.ts = ts;
      JsonOut c;
      c.object();
      auto kind = r_.below(100);
      // The first three events are forced to be text, so the branches below find something to pick
      // from and never call below(0). The draw before it is still used up.
      if (messages.size() < 3) kind = 99;  // a few messages to refer to first
      bool text_message = false;
      if (kind < 8) {  // reaction
        e.type = "m.reaction";
        int target = reactable[r_.below(reactable.size())];
        c.key("m.relates_to").object();
        c.field("rel_type", "m.annotation").field("event_id", events[target].id);
        c.field("key", r_.pick(kReactions));
        c.end_object();
      } else if (kind < 12) {  // edit of an earlier message of the same sender
        int target = messages[r_.below(messages.size())];
        // Only a message's author may edit it, so this replaces the sender drawn above. It has to
        // happen before the transaction id is set at the end of the pass, which depends on the
        // sender.
        e.sender = events[target].sender;
        Text t = message_text(r_);
        c.field("msgtype", "m.text").field("body", "* " + t.body);
        c.key("m.new_content").object().field("msgtype", "m.text").field("body", t.body);
        c.key("m.mentions").object().end_object().end_object();
        c.key("m.mentions").object().end_object();
        c.key("m.relates_to").object();
        c.field("rel_type", "m.replace").field("event_id", events[target].id);
        c.end_object();
        e.replaces = target;
      } else if (kind < 22) {  // reply
        int target = messages[r_.below(messages.size())];
        // The reference stays valid because events grows only at the end of the pass, after its
        // last use.
        const Ev& to = events[static_cast<std::size_t>(target)];
        Text t = message_text(r_);
        // Older clients still quote the message replied to (its first line) in the body.
        std::string quoted = to.body.substr(0, to.body.find('\n'));
        bool fallback = r_.chance(30);
        if (fallback) {
          c.field("body", "> <" + user(to.sender).id + "> " + quoted + "\n\n" + t.body);
          c.field("format", "org.matrix.custom.html");
          // The quoted text is plain and must be escaped before it goes into HTML, whereas the
          // message's own HTML is used as it is and only a plain body is escaped.
          c.field("formatted_body",
                  "<mx-reply><blockquote><a href=\"https://matrix.to/#/" + to.id +
                      "\">In reply to</a> <a href=\"https://matrix.to/#/" + user(to.sender).id +
                      "\">" + user(to.sender).id + "</a><br>" + html_escape(quoted) +
                      "</blockquote></mx-reply>" + (t.html.empty() ? html_escape(t.body) : t.html));
        } else {
          c.field("body", t.body);
          if (!t.html.empty()) {
            c.field("format", "org.matrix.custom.html").field("formatted_body", t.html);
          }
        }
        c.field("msgtype", "m.text");
        c.key("m.mentions").object().key("user_ids").array().str(user(to.sender).id).end_array();
        c.end_object();
        c.key("m.relates_to").object().key("m.in_reply_to").object();
        c.field("event_id", to.id).end_object().end_object();
        e.notifies = e.sender != 0;
        // A reply to the account counts as a mention of it, unless the account wrote the reply.
        e.highlights = e.notifies && to.sender == 0;
        e.body = t.body;
        text_message = true;
      } else if (kind < 32) {  // thread reply
        int root;
        // About two thirds of thread replies continue a known thread. The rest take any message as
        // root, perhaps one that already has a thread, so the search keeps it from being listed
        // twice.
        if (!roots.empty() && r_.chance(65)) {
          root = roots[r_.below(roots.size())];
        } else {
          root = messages[r_.below(messages.size())];
          if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
        }
        // Points the fallback reply at the newest event in the thread, or at the root for the
        // first reply. It must be read before thread_last is set to this event.
        auto last = thread_last.count(root) ? thread_last[root] : root;
        Text t = message_text(r_);
        c.field("body", t.body).field("msgtype", "m.text");
        if (!t.html.empty()) {
          c.field("format", "org.matrix.custom.html").field("formatted_body", t.html);
        }
        c.key("m.mentions").object().end_object();
        c.key("m.relates_to").object();
        c.field("rel_type", "m.thread").field("event_id", events[root].id);
        c.field("is_falling_back", true);
        c.key("m.in_reply_to").object().field("event_id", events[last].id).end_object();
        c.end_object();
        // Thread replies are not added to messages, so none becomes the root of another thread or
        // the target of an edit or plain reply.
        e.thread_root = root;
        thread_last[root] = k;
        e.notifies = e.sender != 0;
      } else if (kind < 38) {  // image
        std::string name = "IMG_" + std::to_string(1000 + r_.below(9000)) + ".jpg";
        // Width runs from 800 to 3999 and height from 600 to 2999. Each declarator is a full
        // expression, so the two draws keep their order.
        int w = 800 + static_cast<int>(r_.below(3200)), h = 600 + static_cast<int>(r_.below(2400));
        c.field("body", name).field("msgtype", "m.image").field("url", mxc(r_));
        c.key("info").object().field("mimetype", "image/jpeg");
        c.field("size", static_cast<std::int64_t>(50'000 + r_.below(4'000'000)));
        c.field("w", w).field("h", h);
        c.field("thumbnail_url", mxc(r_));
        c.key("thumbnail_info").object().field("mimetype", "image/jpeg");
        c.field("size", static_cast<std::int64_t>(10'000 + r_.below(90'000)));
        c.field("w", 800).field("h", 600).end_object();
        c.field("xyz.amorgan.blurhash", "L6PZfSi_.AyE_3t7t7R**0o#DgR4");
        c.end_object();
        c.key("m.mentions").object().end_object();
        e.notifies = e.sender != 0;
      } else if (kind < 41) {  // file
        std::string name = "report-" + std::to_string(r_.below(100)) + ".pdf";
        c.field("body", name).field("filename", name).field("msgtype", "m.file");
        c.field("url", mxc(r_));
        c.key("info").object().field("mimetype", "application/pdf");
        c.field("size", static_cast<std::int64_t>(100'000 + r_.below(20'000'000))).end_object();
        c.key("m.mentions").object().end_object();
        e.notifies = e.sender != 0;
      } else if (kind < 44) {  // notice from an integration
        std::string body = "CI build #" + std::to_string(4000 + r_.below(6000));
        body += " passed on main (" + std::to_string(2 + r_.below(9)) + "m ";
        body += std::to_string(r_.below(60)) + "s)";
        c.field("body", body);
        // Notices leave notifies false, as reactions and edits do, so they never add to the unread
        // counts.
        c.field("msgtype", "m.notice");
      } else if (kind < 46) {  // emote
        c.field("body", "is heading out for lunch, back at 14:00").field("msgtype", "m.emote");
        c.key("m.mentions").object().end_object();
        e.notifies = e.sender != 0;
      } else {  // text, some mentioning a member (now and then the user)
        Text t = message_text(r_);
        int mention = -1;
        // About 15 in 100 texts try to mention someone; of those 35 percent name the account
        // directly, and the rest pick any joined member, which can be the account too.
        if (r_.chance(15)) mention = r_.chance(35) ? 0 : joined[r_.below(joined.size())];
        // Nobody mentions themselves; such a draw turns into a plain text.
        if (mention == e.sender) mention = -1;
        if (mention >= 0) {
          const User& u = user(mention);
          t.body = u.display_name + ": " + t.body;
          t.html = "<a href=\"https://matrix.to/#/" + u.id + "\">" + html_escape(u.display_name) +
                   "</a>: " + (t.html.empty() ? html_escape(t.body) : t.html);
        }
        c.field("body", t.body).field("msgtype", "m.text");
        if (!t.html.empty()) {
          c.field("format", "org.matrix.custom.html").field("formatted_body", t.html);
        }
        c.key("m.mentions").object();
        if (mention >= 0) c.key("user_ids").array().str(user(mention).id).end_array();
        c.end_object();
        e.notifies = e.sender != 0;
        e.highlights = e.notifies && mention == 0;
        e.body = t.body;
        text_message = true;
      }
      c.end_object();
      e.content = c.take();
      // The counter starts again in each room and rises with each event of the account, giving ids
      // of the form "m", the time in milliseconds, a dot and the counter.
      if (e.sender == 0) e.txn_id = "m" + std::to_string(ts) + "." + std::to_string(txn++);
      if (text_message) messages.push_back(k);
      // Text messages and the kinds from 32 up can receive reactions; thread replies meet neither
      // condition. Adding k only after the branches have picked their targets keeps an event from
      // referring to itself.
      if (text_message || kind >= 32) reactable.push_back(k);
      events.push_back(std::move(e));
      ++out_.timeline_events;
    }
    return events;
  }

  SyncShape shape_;
  // The single source behind every draw, handed on by reference to the sample data helpers. A copy
  // would repeat the same values.
  Rng r_;
  std::vector<User> users_;
  std::vector<RoomPlan> rooms_;
  GeneratedSync out_;
};

}  // namespace

// Each call makes a new Generator, so no counts, plans or random state carry over from one
// response to the next.
GeneratedSync generate_initial_sync(const SyncShape& shape) {
  return Generator(shape).run();
}

}  // namespace bench_sync
