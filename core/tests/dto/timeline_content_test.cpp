/*
 * Fixes the JSON form of timeline message contents and of schedule proposals. Each value is built
 * in C++, written and compared with the exact text, then that text is read and written again and
 * must come out the same. The content is a variant whose chosen alternative shows up as a leading
 * `kind` key.
 */
#include "matrix_core/dto/timeline_content.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/dto/timeline_schedule.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;
using testing::read_all;

TEST(TimelineMessageContent, EveryKind) {
  TimelineMedia media;
  media.source = "mxc://x/1";
  // Everything that follows `source` in the media object, including its closing brace. A case that
  // uses it adds only what comes after the media, so a new media key needs a change here alone.
  const std::string nulls_after_source =
      R"("encryptedFile":null,"filename":null,"mimetype":null,"size":null,"width":null,)"
      R"("height":null,)"
      R"("durationMs":null,"thumbnailSource":null,"thumbnailEncryptedFile":null,)"
      R"("thumbnailMimetype":null,)"
      R"("thumbnailWidth":null,"thumbnailHeight":null})";
  ServiceNotificationDto n;
  n.version = 1;
  n.notification_id = "n1";
  n.service_id = "minutes";
  n.title = "Minutes ready";
  // Two cards cover both values of `markdown`: this one sets it, while the next leaves it at its
  // default of false. A card without actions writes an empty list, not null.
  BotCardContent pick;
  pick.text = "Pick";
  pick.markdown = true;
  BotCardContent pick_actions;
  pick_actions.text = "Pick";
  pick_actions.actions = {bot_card_action::AskAgent{"Ask", "@bot:x", "go"},
                          bot_card_action::OpenUrl{"Open", "https://x"}};
  ServiceNotificationDto with_action = n;
  with_action.fields = {{"Meeting", "Weekly"}};
  // The absent fourth member is written as `"preview":null` inside the action. The action itself
  // behaves differently: the plain notification `n` has no `meetingAction` key at all, though its
  // `url` and `createdAt` are null.
  with_action.meeting_action =
      ServiceNotificationMeetingActionDto{"open_minutes", "m1", "failed", std::nullopt, "no audio"};
  struct Case {
    TimelineMessageContent content;
    std::string written;
  };
  // The fields of each alternative sit beside `kind` in the same object, with no wrapper around
  // them. An image therefore has `width` and `height` twice, once inside `media` and once at its
  // own level. Card actions are told apart by `type` instead of `kind`.
  const Case cases[] = {
      {content::Text{}, R"({"kind":"text"})"},
      {content::Image{media, std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"image","media":{"source":"mxc://x/1",)" + nulls_after_source +
           R"(,"width":null,"height":null,"blurhash":null})"},
      {content::File{media},
       R"({"kind":"file","media":{"source":"mxc://x/1",)" + nulls_after_source + "}"},
      {content::Redacted{}, R"({"kind":"redacted"})"},
      {content::Unsupported{"Unsupported message"},
       R"({"kind":"unsupported","fallback":"Unsupported message"})"},
      {MeetingInviteDto{1, "abc-def", "https://meet.example/abc-def"},
       R"({"kind":"meeting","version":1,"code":"abc-def","joinUrl":"https://meet.example/abc-def"})"},
      {pick, R"({"kind":"botCard","text":"Pick","markdown":true,"actions":[]})"},
      {pick_actions,
       R"({"kind":"botCard","text":"Pick","markdown":false,"actions":[{"type":"ask_agent",)"
       R"("label":"Ask","agent":"@bot:x","message":"go"},{"type":"open_url","label":"Open",)"
       R"("url":"https://x"}]})"},
      {n,
       R"({"kind":"serviceNotification","version":1,"notificationId":"n1",)"
       R"("serviceId":"minutes","title":"Minutes ready","fields":[],"url":null,"createdAt":null})"},
      {with_action,
       R"({"kind":"serviceNotification","version":1,"notificationId":"n1","serviceId":"minutes",)"
       R"("title":"Minutes ready","fields":[{"label":"Meeting","value":"Weekly"}],"url":null,)"
       R"("meetingAction":{"type":"open_minutes","meetingId":"m1","state":"failed",)"
       R"("preview":null,"failureReason":"no audio"},"createdAt":null})"},
  };
  for (const Case& c : cases) {
    // Writing is compared first with hand-written text, because a round trip alone would miss a
    // key misspelt the same way in both directions.
    EXPECT_EQ(to_json(c.content), c.written);
    EXPECT_EQ(read_all<TimelineMessageContent>(c.written), c.written);
  }
}

TEST(ScheduleContent, ProposalAndRelayDisplayAlwaysWriteTheirKeys) {
  // The nested braces fill the snapshot by position: message, mentioned users, rule summary, time
  // zone and next run. The empty user list is written as `[]` and the last two as null, so a
  // reader finds all five keys.
  TimelineScheduleProposal p{
      1,
      "p1",
      "sha256:d",
      "create",
      "@a:x",
      "2025-03-01T00:00:00Z",
      {"Stand-up", {}, "Every weekday at 09:00", std::nullopt, std::nullopt}};
  const std::string w = to_json(p);
  EXPECT_EQ(w, R"({"proposalVersion":1,"proposalId":"p1","proposalDigest":"sha256:d",)"
               R"("operation":"create","assignee":"@a:x","expiresAt":"2025-03-01T00:00:00Z",)"
               R"("snapshot":{"message":"Stand-up","mentionUserIds":[],)"
               R"("normalizedRuleSummary":"Every weekday at 09:00","effectiveTimezone":null,)"
               R"("nextRunAt":null}})");
  EXPECT_EQ(read_all<TimelineScheduleProposal>(w), w);
}

}  // namespace
}  // namespace matrix_core
