/*
 * Fills the service doubles with one shared set of demo data: files from sample_files(), four
 * tasks with comments, and a finished meeting per user. The tasks() table is the single source for
 * both the platform and the bridge; task_item() turns a row into the platform's form, and
 * seed_bridge_tasks() reuses that form and adds the bridge's summaries, documents and counts.
 * Dates are worked out from the current day whenever data is seeded. seed_bridge_workspace() calls
 * seed_bridge_tasks() itself, which can also be used alone to seed just the tasks.
 */
#include "seed.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>

#include "base/json/value.hpp"
#include "sample_files.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/platform_service.hpp"

namespace testkit::services {
namespace {

using base::json::Value;

// "YYYY-MM-DDT09:00:00.000Z" of `days` before today, so that the recent lists show the tasks.
std::string days_ago(int days) {
  using namespace std::chrono;
  // Subtracts on whole UTC days and converts to a calendar date afterwards, so month and year ends
  // come out right: 3 days before 2 December is 29 November.
  const year_month_day day{floor<std::chrono::days>(system_clock::now()) - std::chrono::days(days)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT09:00:00.000Z", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

// The avatar address is a default Value and the colour is shared, so the users differ by id and
// name alone.
Value actor(const char* id, const char* name) {
  return Value::object({{"id", id}, {"name", name}, {"avatarUrl", Value()}, {"avatarColor", "#4f7cff"}});
}

// One row of demo data. The platform and the bridge describe progress in different words, so a row
// holds both and they have to be kept in step by hand.
struct Task {
  // Links the records of a task: it is the item's id, the conversation's taskId and the bridge
  // summary's taskItemId.
  const char* uuid;
  // The readable id. Comment and conversation ids are built from it, and its lower-case form is
  // the slug on the bridge.
  const char* key;
  const char* title;
  const char* description;
  // The machine-readable state that code here compares; `status` beside it is the label for
  // display.
  const char* phase;
  const char* status;
  // The task's status on the bridge's own board, which knows no review step.
  const char* bridge_status;
  const char* priority;
  // The other dates follow from this one: the task was created 7 days before it, and its
  // conversation 1 day before it.
  int updated_days_ago;
  // A completed task needs at least one, since task_documents() takes its result from the first.
  std::vector<std::pair<const char*, const char*>> comments;  // author, text
};

// Built once and handed out by reference. The order of the rows is the order in which tasks are
// added and listed.
const std::vector<Task>& tasks() {
  static const std::vector<Task> kTasks = {
      {"3f0e7c52-1b6a-4c1e-9a55-6b2f0c8d1a01", "DR-1", "Write the release notes for 1.8",
       "Collect the changes since 1.7 from the merged work and write them for users: what is new, "
       "what changed, what was mended.",
       "IN_PROGRESS", "In progress", "in_progress", "HIGH", 0,
       {{"Alice", "The tray changes need a sentence of their own."},
        {"Bob", "Draft is in docs/release-plan.docx; please review."}}},
      {"3f0e7c52-1b6a-4c1e-9a55-6b2f0c8d1a02", "DR-2", "Review the budget sheet",
       "Check docs/budget.xlsx against the quotes and mark what is still open.", "REVIEW",
       "In review", "planned", "MEDIUM", 1, {{"Bob", "Test devices went up by 250."}}},
      {"3f0e7c52-1b6a-4c1e-9a55-6b2f0c8d1a03", "DR-3", "Update the architecture overview",
       "The overview in docs/architecture.pdf predates the new meeting service.", "BACKLOG",
       "To do", "backlog", "LOW", 3, {{"Alice", "Let's wait for the meeting work to settle."}}},
      {"3f0e7c52-1b6a-4c1e-9a55-6b2f0c8d1a04", "DR-4", "Pick the new team logo",
       "Choose between the two drafts; the chosen one is images/team-logo.png.", "COMPLETED",
       "Done", "completed", "LOW", 6, {{"Bob", "Chosen in the weekly review."}}},
  };
  return kTasks;
}

Value comments_of(const Task& t, int first_day) {
  Value list = Value::array({});
  int n = 0;
  for (const auto& [author, text] : t.comments) {
    // Ids count from 1 within a task: "DR-1-c1", "DR-1-c2". The comments of a task share one time,
    // so their order in the list is what tells them apart.
    list.push_back(Value::object({{"id", std::string(t.key) + "-c" + std::to_string(++n)},
                                  {"content", text},
                                  {"authorType", "USER"},
                                  {"author", actor(author[0] == 'A' ? "alice" : "bob", author)},
                                  {"createdAt", days_ago(first_day)}}));
  }
  return list;
}

Value task_item(const Task& t, const std::string& workspace_id, const std::string& workspace_name) {
  // Compared as a string_view, because == on two char pointers would compare addresses and not the
  // text.
  const bool done = std::string_view(t.phase) == "COMPLETED";
  return Value::object({{"id", t.uuid},
                        {"taskId", t.key},
                        {"workspaceId", workspace_id},
                        {"type", "task"},
                        {"title", t.title},
                        {"description", t.description},
                        {"status", t.status},
                        {"phase", t.phase},
                        {"statusKind", done ? "DONE" : "OPEN"},
                        {"isCompleted", done},
                        {"priority", t.priority},
                        {"assignedUser", actor("bob", "Bob")},
                        {"assignedBot", Value()},
                        {"creator", actor("alice", "Alice")},
                        {"workspace", Value::object({{"id", workspace_id}, {"name", workspace_name}})},
                        {"createdAt", days_ago(t.updated_days_ago + 7)},
                        {"updatedAt", days_ago(t.updated_days_ago)},
                        {"dueDate", Value()},
                        {"comments", comments_of(t, t.updated_days_ago)}});
}

// The task windows' kind of a platform phase: "review", "completed", "in_progress" or "backlog".
std::string status_kind(std::string_view phase) {
  // These three phases become their lower-case form, "IN_PROGRESS" giving "in_progress"; anything
  // else, an unknown phase included, falls back to "backlog".
  if (phase == "REVIEW" || phase == "COMPLETED" || phase == "IN_PROGRESS") {
    std::string kind(phase);
    for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return kind;
  }
  return "backlog";
}

// A bridge task's documents: what is asked, how it is gone about once planned, and what came of
// it once completed.
Value task_documents(const Task& t) {
  // Goes by the bridge's status, not the platform's phase: DR-2 is in review on the platform but
  // "planned" here, so it has a requirement and a plan but no result.
  const std::string_view status = t.bridge_status;
  Value docs = Value::object(
      {{"requirement", std::string("# ") + t.title + "\n\n" + t.description + "\n"}, {"notes", Value()}});
  if (status != "backlog") {
    docs.set("plan", std::string("# Plan\n\n1. Gather what ") + t.key +
                         " needs.\n2. Do the work and ask for a review.\n3. Close the task.\n");
  }
  if (status == "completed") {
    // The first comment serves as the result text; front() on an empty list would be undefined.
    docs.set("result", std::string("# Result\n\n") + t.comments.front().second + "\n");
  }
  return docs;
}

}  // namespace

// The first member is recorded as the creator; with no members the field is left out.
void seed_platform_workspace(PlatformService& platform, const std::string& id,
                             const std::string& name, const std::vector<std::string>& members) {
  Value record = Value::object({{"id", id}, {"name", name}, {"downloadEnabled", true}});
  if (!members.empty()) record.set("createdBy", members.front());
  platform.add_workspace(std::move(record), members);
  // Folders go in before the files, and sample_folders() lists parents before their children, so
  // each entry is added after the folder that holds it.
  for (const std::string& folder : sample_folders()) {
    platform.add_workspace_file(id, "PRIMARY", PlatformService::folder(folder));
  }
  for (const SampleFile& f : sample_files()) {
    platform.add_workspace_file(id, "PRIMARY",
                                PlatformService::file(f.path, f.content, "v1", f.content_type));
  }
  for (const Task& t : tasks()) {
    platform.add_task(task_item(t, id, name));
    // One conversation per task, tied to it by the uuid; its id uses the key, as in "conv-DR-1".
    platform.add_conversation(Value::object({{"id", std::string("conv-") + t.key},
                                             {"workspaceId", id},
                                             {"taskId", t.uuid},
                                             {"title", std::string("About ") + t.title},
                                             {"createdAt", days_ago(t.updated_days_ago + 1)},
                                             {"updatedAt", days_ago(t.updated_days_ago)}}));
  }
}

void seed_bridge_workspace(BridgeService& bridge, AgentService& agents, const std::string& provider,
                           const std::string& id, const std::string& name,
                           const std::string& author) {
  bridge.set_provider(provider);
  bridge.add_listed_workspace(Value::object({{"id", id}, {"name", name}}));
  for (const SampleFile& f : sample_files()) bridge.put_file(id, f.path, f.content);
  // A source file that the platform workspace does not get, since it is not among the sample
  // files.
  bridge.put_file(id, "src/main.cpp", "int main() { return 0; }\n");
  seed_bridge_tasks(agents, id, name, author);
}

// One pass over the tasks sets each task's summary, documents and comments and collects what the
// workspace-wide statistics and the task page need, which are set after the loop.
void seed_bridge_tasks(AgentService& agents, const std::string& id, const std::string& name,
                       const std::string& author) {
  Value items = Value::array({});
  Value recent = Value::array({});
  std::map<std::string, std::uint64_t> by_status;
  for (const Task& t : tasks()) {
    // operator[] starts a new status at 0, so statuses without a task do not appear in the counts.
    ++by_status[t.bridge_status];
    std::string slug = t.key;
    for (char& c : slug) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Value summary = Value::object({{"slug", slug},
                                   {"taskItemId", t.uuid},
                                   {"title", t.title},
                                   {"status", t.bridge_status},
                                   {"author", author},
                                   {"createdAt", days_ago(t.updated_days_ago + 7)},
                                   {"updatedAt", days_ago(t.updated_days_ago)},
                                   {"assignee", Value()},
                                   {"threads", Value::array({})}});
    // The summary is used twice, so it is copied into the recent list before being moved into
    // put_task(); the other way round the list would get a moved-from value.
    recent.push_back(summary);
    agents.put_task(id, std::move(summary), task_documents(t));
    Value item = task_item(t, id, name);
    // The page uses the platform's item with this one field changed: DR-2 goes from "OPEN" to
    // "review".
    item.set("statusKind", status_kind(t.phase));
    Value comments = *item.find("comments");
    // Counted before the list is moved into the object below, where reading it would depend on the
    // order of evaluation.
    const auto count = static_cast<std::uint64_t>(comments.as_array()->size());
    agents.set_wexel_task_comments(id, t.key,
                                   Value::object({{"list", std::move(comments)},
                                                  {"total", count},
                                                  {"page", 1},
                                                  {"pageSize", 20}}));
    items.push_back(std::move(item));
  }
  Value counts = Value::empty_object();
  for (const auto& [status, n] : by_status) counts.set(status, n);
  // Also read before `items` is moved away; the statistics and the page share this total. The four
  // tasks fit into a single page of 20.
  const auto total = static_cast<std::uint64_t>(items.as_array()->size());
  agents.set_task_stats(id, Value::object({{"total", total},
                                           {"byStatus", std::move(counts)},
                                           {"recentActiveTasks", std::move(recent)}}));
  agents.set_wexel_task_page(id, Value::object({{"list", std::move(items)},
                                                {"total", total},
                                                {"page", 1},
                                                {"pageSize", 20}}));
}

void seed_minutes_meetings(MinutesService& minutes, const std::vector<std::string>& users) {
  for (const std::string& user : users) {
    // Meeting ids are the service's, one meeting each: every user's review is a meeting of its own.
    minutes.put_meeting(user, "m-review-" + user.substr(1, user.find(':') - 1), "Weekly design review",
                        "completed", MinutesService::time_text(-std::chrono::hours(26)),
                        {"Alice: The new minutes window is ready for review.",
                         "Bob: I will test the exports on Friday."});
  }
}

}  // namespace testkit::services
