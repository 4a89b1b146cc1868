#pragma once
// What testkit-services puts into the work platform's and the bridge's workspaces: folders with a
// Word document, a spreadsheet, a PDF, a picture and text files, and tasks with their details and
// comments, so that the explorer (browsing, search, preview, download) and the task board have
// something to show.

#include <string>
#include <vector>

namespace testkit {
class AgentService;
class BridgeService;
class MinutesService;
class PlatformService;
}  // namespace testkit

namespace testkit::services {

// The platform workspace `id` that `members.front()` made, readable by `members`, with downloads
// allowed, its files and its task items (each with comments and a conversation).
void seed_platform_workspace(PlatformService& platform, const std::string& id,
                             const std::string& name, const std::vector<std::string>& members);
// The bridge's workspace `id` under `provider` (the provider the published configuration names
// for bridge workspaces): its files, and its tasks with their documents, statistics and the task
// platform's items and comments the bridge answers.
void seed_bridge_workspace(BridgeService& bridge, AgentService& agents, const std::string& provider,
                           const std::string& id, const std::string& name,
                           const std::string& author);
// The bridge's side of the tasks of workspace `id`, by `author`: each task's summary in the
// board's statuses with its documents, the statistics with the recently active tasks, and the task
// platform's items and comments.
void seed_bridge_tasks(AgentService& agents, const std::string& id, const std::string& name,
                       const std::string& author);

// Each user's completed minutes meeting "Weekly design review" of a day before now, with its
// transcript and the minutes made of it.
void seed_minutes_meetings(MinutesService& minutes, const std::vector<std::string>& users);

}  // namespace testkit::services
