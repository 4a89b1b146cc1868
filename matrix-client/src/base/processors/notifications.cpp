/*
 * Decides which timeline events of a room produce notifications. The work has two stages:
 * notification_job gathers what the push rules need, reading the store through MemberView, and
 * NotificationJob::run then judges the events from that data alone, without the store.
 * collect_notifications does both in sequence.
 */
#include "mxc/base/power_levels.hpp"
#include "processors.hpp"

namespace mxc::processors {

std::expected<std::optional<NotificationJob>, Error> notification_job(
    const std::string& own_user, const std::string& room_id, const RoomInfo& info,
    MemberView& members, const std::vector<Event>& timeline) {
  bool any_other = false;
  for (const auto& ev : timeline) {
    // An event without a sender counts as the user's own, in line with run, which skips it. A
    // timeline with no one else's events thus costs no member lookup.
    any_other = any_other || ev.sender().value_or(own_user) != own_user;
  }
  if (!any_other) return std::optional<NotificationJob>{};
  PushContext ctx;
  ctx.own_user_id = own_user;
  ctx.member_count = info.joined_members;
  auto own = members.get(own_user);
  if (!own) return std::unexpected(own.error());
  // Without a member event or a non-empty name, own_display_name stays unset.
  if (*own) ctx.own_display_name = displayname_of(**own);
  if (info.power_levels) {
    if (const auto* n = info.power_levels->find("notifications"); n && n->as_object()) {
      for (const auto& [key, level] : *n->as_object()) {
        if (auto l = level.as_i64()) ctx.notification_levels[key] = *l;
      }
    }
  }
  // The job owns its context and levels but only points to the timeline, which must stay alive and
  // unmoved until run has finished.
  return std::optional<NotificationJob>{NotificationJob{
      .room_id = room_id,
      .context = std::move(ctx),
      .levels = info.power_levels_view(),
      .timeline = &timeline,
  }};
}

std::function<void(const std::string& room_id)> judged_room_hook_for_testing;

void NotificationJob::run(const PushRuleSet& rules, std::vector<Notification>& out) const {
  if (judged_room_hook_for_testing) judged_room_hook_for_testing(room_id);
  const std::string& own_user = context.own_user_id;
  // One evaluator serves the whole timeline, since the rules, room and context are the same for
  // all its events.
  PushRuleSet::RoomEvaluator evaluator(rules, room_id, context);
  for (const auto& ev : *timeline) {
    auto sender = ev.sender();
    if (!sender || *sender == own_user) continue;
    // Most events match a rule that does not notify: only a notifying one copies the actions.
    const PushActions* actions = evaluator.match(ev, levels.user_level(*sender));
    // Each notification takes its own copy of the actions and the event, appended to out in
    // timeline order.
    if (actions && actions->notify) out.push_back({room_id, *actions, ev});
  }
}

std::expected<void, Error> collect_notifications(const std::string& own_user,
                                                 const std::string& room_id, const RoomInfo& info,
                                                 MemberView& members,
                                                 const std::vector<Event>& timeline,
                                                 const PushRuleSet& rules,
                                                 std::vector<Notification>& out) {
  auto job = notification_job(own_user, room_id, info, members, timeline);
  if (!job) return std::unexpected(job.error());
  // An empty job is a success with nothing to judge, and out stays as it was.
  if (*job) (*job)->run(rules, out);
  return {};
}

}  // namespace mxc::processors
