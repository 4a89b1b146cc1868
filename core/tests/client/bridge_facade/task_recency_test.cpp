// The recently active tasks and the strict reading of their update times.

#include "matrix_core/client/bridge_facade/task_recency.hpp"

#include <gtest/gtest.h>

namespace matrix_core::bridge_workspace::task_recency {
namespace {

// Checks how task update times are read and which tasks count as recently active. The constant is
// 2024-01-01T00:00:00Z in Unix seconds, and both the expected timestamps and the test's "now" are
// computed from it. updated builds a task with just a slug and a time, and slugs reduces a result
// to its slugs, so that selection and order can be compared as one plain list.
constexpr std::int64_t kNewYear2024 = 1'704'067'200;

TEST(TaskTimestamps, OnlyTheStrictFormReads) {
  using O = std::optional<std::int64_t>;
  // An offset is subtracted to reach UTC: +05:30 is 19'800 seconds, so that instant lies before
  // the new year. Second 60 runs into the next minute, and 29 February is 31 + 28 = 59 days on. A
  // fraction is discarded, even an empty one, but a zone must still follow it; text after the zone
  // is ignored.
  const std::pair<std::string_view, O> cases[] = {
      {"2024-01-01T00:00:00Z", kNewYear2024},
      {"2024-01-01t00:00:00z", kNewYear2024},
      {"2024-01-01T00:00:00+05:30", kNewYear2024 - 19'800},
      {"2024-01-01T00:00:00-01:00 trailing", kNewYear2024 + 3600},
      {"2024-01-01T00:00:60Z", kNewYear2024 + 60},
      {"2024-01-01T00:00:00.123Z", kNewYear2024},
      {"2024-01-01T00:00:00.Z", kNewYear2024},
      {"2024-02-29T00:00:00Z", kNewYear2024 + 59 * 86'400},
      {"2024-01-01T00:00:00.123", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00+24:00", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00+0530", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_timestamp_seconds(text), expected) << text;
}

TaskSummaryDto updated(std::string slug, std::string at) {
  TaskSummaryDto t;
  t.slug = std::move(slug);
  t.updated_at = std::move(at);
  return t;
}

std::vector<std::string> slugs(const std::vector<TaskSummaryDto>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.slug);
  return out;
}

TEST(RecentActiveTasks, TheWindowIsInclusiveNewestFirstAndFiveAtMost) {
  // This puts "now" at 2024-01-08T00:00:00Z and the window's start at the new year. Both ends are
  // kept, one second outside either end is dropped, and so is a time that cannot be read.
  const std::int64_t now = kNewYear2024 + kActivityWindowSeconds;
  auto kept = recent_active_tasks(
      {updated("edge", "2024-01-01T00:00:00Z"), updated("before", "2023-12-31T23:59:59Z"),
       updated("now", "2024-01-08T00:00:00Z"), updated("future", "2024-01-08T00:00:01Z"),
       updated("bad", "yesterday")},
      now);
  EXPECT_EQ(slugs(kept), (std::vector<std::string>{"now", "edge"}));

  std::vector<TaskSummaryDto> seven;
  // All seven lie inside the window and are given oldest first, so the missing t1 and t2 are due
  // to the limit of five.
  for (int i = 1; i <= 7; ++i)
    seven.push_back(
        updated("t" + std::to_string(i), "2024-01-0" + std::to_string(i) + "T00:00:00Z"));
  EXPECT_EQ(slugs(recent_active_tasks(seven, now)),
            (std::vector<std::string>{"t7", "t6", "t5", "t4", "t3"}));

  // One instant in two forms: the greater text goes first.
  EXPECT_EQ(slugs(recent_active_tasks({updated("utc", "2024-01-05T10:00:00Z"),
                                       updated("plus", "2024-01-05T12:00:00+02:00")},
                                      now)),
            (std::vector<std::string>{"plus", "utc"}));
}

}  // namespace
}  // namespace matrix_core::bridge_workspace::task_recency
