#include "matrix_core/client/bridge_facade/task_recency.hpp"

#include <algorithm>
#include <chrono>

namespace matrix_core::bridge_workspace::task_recency {
namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int month_days(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
  return std::chrono::sys_days(std::chrono::year(year) /
                               std::chrono::month(static_cast<unsigned>(month)) /
                               std::chrono::day(static_cast<unsigned>(day)))
      .time_since_epoch()
      .count();
}

}  // namespace

std::optional<std::int64_t> parse_timestamp_seconds(std::string_view text) {
  if (text.size() < 20) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) ||
      text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > month_days(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at >= text.size()) return std::nullopt;
  }
  std::int64_t offset = 0;
  char zone = text[at];
  if (zone == '+' || zone == '-') {
    int oh, om;
    if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (zone == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  } else if (zone != 'Z' && zone != 'z') {
    return std::nullopt;
  }
  return days_from_civil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second - offset;
}

std::int64_t current_epoch_seconds(const base::Clock& clock) {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
  return std::max<std::int64_t>(seconds, 0);
}

std::vector<TaskSummaryDto> recent_active_tasks(std::vector<TaskSummaryDto> tasks,
                                                std::int64_t now) {
  std::vector<std::pair<std::int64_t, TaskSummaryDto>> kept;
  for (auto& task : tasks) {
    auto at = parse_timestamp_seconds(task.updated_at);
    if (at && *at >= now - kActivityWindowSeconds && *at <= now)
      kept.emplace_back(*at, std::move(task));
  }
  std::ranges::stable_sort(kept, [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.updated_at > b.second.updated_at;
  });
  std::vector<TaskSummaryDto> out;
  for (auto& [at, task] : kept) {
    if (out.size() == kMostRecent) break;
    out.push_back(std::move(task));
  }
  return out;
}

}  // namespace matrix_core::bridge_workspace::task_recency
