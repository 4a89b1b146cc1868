// When and how a room schedule runs: the trigger (a single time, a cron expression or a
// recurrence rule), the daylight-saving policy the repeating triggers carry, and what the
// schedule service does with missed runs. Their texts pass through unchanged; the core evaluates
// none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// Models when a schedule runs and how missed runs are treated as two variants, each a closed set
// of small structs. In JSON the "type" text picks the alternative and the other keys fill that
// alternative's record. The codecs build from the inside out: the daylight-saving policy, then the
// alternatives, then the tagged enum over them. A new alternative therefore needs its struct, a
// place in the variant, a record codec and a tag text together. Schedules and proposal snapshots
// both embed the two variants.
struct DstPolicyDto {
  std::string nonexistent_time;
  std::string ambiguous_time;
};

namespace schedule_trigger {
// As the first alternative, this is what a default-built ScheduleTriggerDto holds: a Once with an
// empty time, not a state of "no trigger".
struct Once {
  std::string at;
};
struct Cron {
  std::string expression;
  std::string timezone;
  DstPolicyDto dst_policy;
  std::optional<std::string> end_at;
};
// Start and rule are separate texts, as iCalendar's DTSTART and RRULE are. There is no end member
// like Cron's end_at; an iCalendar rule states its own end with UNTIL or COUNT.
struct Rrule {
  std::string dtstart;
  std::string rrule;
  std::string timezone;
  DstPolicyDto dst_policy;
  // An empty list is the only way to say "no exceptions" here, since the member is not optional.
  std::vector<std::string> exception_dates;
};
}  // namespace schedule_trigger

using ScheduleTriggerDto =
    std::variant<schedule_trigger::Once, schedule_trigger::Cron, schedule_trigger::Rrule>;

namespace misfire_policy {
// A missed run is still made when it is at most this late.
struct GraceWindow {
  // With 300, a run 300 seconds late is still made and one 301 seconds late is not. A
  // default-built MisfirePolicyDto holds this alternative with 0.
  std::uint64_t grace_window_seconds = 0;
};
// Missed runs are made up by a single run.
struct CoalesceLatest {};
// Carries no data, like CoalesceLatest; only the variant's active alternative tells the two apart.
struct Skip {};
// Missed runs are made up, at most this many.
struct CatchUp {
  // With 3 and five missed runs, no more than three are made up. A 0 stays a CatchUp and is not
  // turned into Skip.
  std::uint64_t max_occurrences = 0;
};
}  // namespace misfire_policy

using MisfirePolicyDto = std::variant<misfire_policy::GraceWindow, misfire_policy::CoalesceLatest,
                                      misfire_policy::Skip, misfire_policy::CatchUp>;

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::DstPolicyDto> : Record<matrix_core::DstPolicyDto> {
  using R = matrix_core::DstPolicyDto;
  static constexpr std::string_view name = "DstPolicyDto";
  static constexpr auto fields = Fields{
      field("nonexistentTime", &R::nonexistent_time),
      field("ambiguousTime", &R::ambiguous_time),
  };
};
extern template struct Record<matrix_core::DstPolicyDto>;

// The variants' names read "struct variant ScheduleTriggerDto::Once" in error texts.
template <>
struct Codec<matrix_core::schedule_trigger::Once> : Record<matrix_core::schedule_trigger::Once> {
  // Serves error texts only; the JSON tag that selects this alternative is "once", in the texts of
  // the enum's codec below.
  static constexpr std::string_view name = "variant ScheduleTriggerDto::Once";
  static constexpr auto fields = Fields{field("at", &matrix_core::schedule_trigger::Once::at)};
};
extern template struct Record<matrix_core::schedule_trigger::Once>;
template <>
struct Codec<matrix_core::schedule_trigger::Cron> : Record<matrix_core::schedule_trigger::Cron> {
  using R = matrix_core::schedule_trigger::Cron;
  static constexpr std::string_view name = "variant ScheduleTriggerDto::Cron";
  static constexpr auto fields = Fields{
      field("expression", &R::expression),
      field("timezone", &R::timezone),
      field("dstPolicy", &R::dst_policy),
      field("endAt", &R::end_at),
  };
};
extern template struct Record<matrix_core::schedule_trigger::Cron>;
template <>
struct Codec<matrix_core::schedule_trigger::Rrule> : Record<matrix_core::schedule_trigger::Rrule> {
  using R = matrix_core::schedule_trigger::Rrule;
  static constexpr std::string_view name = "variant ScheduleTriggerDto::Rrule";
  static constexpr auto fields = Fields{
      field("dtstart", &R::dtstart),
      field("rrule", &R::rrule),
      field("timezone", &R::timezone),
      field("dstPolicy", &R::dst_policy),
      field("exceptionDates", &R::exception_dates),
  };
};
extern template struct Record<matrix_core::schedule_trigger::Rrule>;
template <>
struct Codec<matrix_core::ScheduleTriggerDto> : TaggedEnum<matrix_core::ScheduleTriggerDto> {
  static constexpr std::string_view name = "ScheduleTriggerDto";
  static constexpr std::string_view tag = "type";
  // Matched to the variant's alternatives by position: "cron" is at index 1, as Cron is.
  // Reordering either list alone would pair a tag with the wrong record, and a fourth text does
  // not compile until the array size is raised.
  static constexpr std::array<std::string_view, 3> texts = {"once", "cron", "rrule"};
};
extern template struct TaggedEnum<matrix_core::ScheduleTriggerDto>;

template <>
struct Codec<matrix_core::misfire_policy::GraceWindow>
    : Record<matrix_core::misfire_policy::GraceWindow> {
  static constexpr std::string_view name = "variant MisfirePolicyDto::GraceWindow";
  static constexpr auto fields = Fields{
      field("graceWindowSeconds", &matrix_core::misfire_policy::GraceWindow::grace_window_seconds)};
};
extern template struct Record<matrix_core::misfire_policy::GraceWindow>;
template <>
struct Codec<matrix_core::misfire_policy::CoalesceLatest>
    : Record<matrix_core::misfire_policy::CoalesceLatest> {
  static constexpr std::string_view name = "variant MisfirePolicyDto::CoalesceLatest";
  // With no fields, the tag is all there is to carry: {"type":"coalesce_latest"}.
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::misfire_policy::CoalesceLatest>;
template <>
struct Codec<matrix_core::misfire_policy::Skip> : Record<matrix_core::misfire_policy::Skip> {
  static constexpr std::string_view name = "variant MisfirePolicyDto::Skip";
  static constexpr auto fields = Fields{};
};
extern template struct Record<matrix_core::misfire_policy::Skip>;
template <>
struct Codec<matrix_core::misfire_policy::CatchUp> : Record<matrix_core::misfire_policy::CatchUp> {
  static constexpr std::string_view name = "variant MisfirePolicyDto::CatchUp";
  static constexpr auto fields =
      Fields{field("maxOccurrences", &matrix_core::misfire_policy::CatchUp::max_occurrences)};
};
extern template struct Record<matrix_core::misfire_policy::CatchUp>;
template <>
struct Codec<matrix_core::MisfirePolicyDto> : TaggedEnum<matrix_core::MisfirePolicyDto> {
  static constexpr std::string_view name = "MisfirePolicyDto";
  static constexpr std::string_view tag = "type";
  // The order follows MisfirePolicyDto: {"type":"catch_up","maxOccurrences":3} selects index 3 and
  // gives a CatchUp with max_occurrences 3. These texts are the service's wire format, so renaming
  // a C++ struct must leave them as they are.
  static constexpr std::array<std::string_view, 4> texts = {"grace_window", "coalesce_latest",
                                                            "skip", "catch_up"};
};
extern template struct TaggedEnum<matrix_core::MisfirePolicyDto>;

}  // namespace base::json
