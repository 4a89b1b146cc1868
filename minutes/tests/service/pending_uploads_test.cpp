// The pending archive uploads an account acts on: a table of ledgers and owners.
#include "minutes/service/pending_uploads.hpp"

#include <gtest/gtest.h>

namespace minutes {
namespace {

using ledger::PendingPartUpload;

// The defaults describe an upload that kOwner owns, so a row names only what sets it apart. A row
// that changes the platform has to repeat the workspace before it, since the arguments go by
// position.
PendingPartUpload part(std::string meeting, std::int64_t number, std::string workspace = "ws-1",
                       std::string platform = "wexel", std::string subject = "k1") {
  PendingPartUpload p;
  p.meeting_id = std::move(meeting);
  p.stream_id = "s-1";
  p.workspace_id = std::move(workspace);
  p.workspace_platform = std::move(platform);
  p.subject_key = std::move(subject);
  p.part_number = number;
  return p;
}

const PendingUploadOwner kOwner{.subject_key = "k1", .workspace_id = "ws-1", .workspace_platform = "wexel"};

// A row that leaves out `owner` is judged for kOwner.
struct SelectionCase {
  const char* name;
  std::vector<PendingPartUpload> uploads;
  PendingUploadOwner owner = kOwner;
  std::vector<std::string> meetings;       // in upload order
  std::vector<std::string> to_recover;     // sorted, each once
  std::vector<std::int64_t> parts_of_m1;   // the parts of meeting "m-1"
};

TEST(PendingUploads, EachAccountActsOnItsOwnUploadsOnly) {
  // In the row of foreign uploads each part differs from the owner in one field only, so each
  // field is shown to count; an empty subject is no wildcard. In the sorting row m-3 belongs to
  // ws-9 and drops out, the recovery list is sorted without repeats, and the parts of m-1 stay 5,
  // 2 as the ledger had them.
  const std::vector<SelectionCase> cases = {
      {.name = "nothing pending", .uploads = {}, .meetings = {}, .to_recover = {}, .parts_of_m1 = {}},
      {.name = "three parts of one meeting",
       .uploads = {part("m-1", 1), part("m-1", 2), part("m-1", 3)},
       .meetings = {"m-1", "m-1", "m-1"},
       .to_recover = {"m-1"},
       .parts_of_m1 = {1, 2, 3}},
      {.name = "another workspace, platform or subject, even for the right meeting",
       .uploads = {part("m-1", 1, "ws-2"), part("m-1", 2, "ws-1", "tovra"),
                   part("m-1", 3, "ws-1", "wexel", "k2"), part("m-1", 4, "ws-1", "wexel", "")},
       .meetings = {},
       .to_recover = {},
       .parts_of_m1 = {}},
      {.name = "texts compare exactly",
       .uploads = {part("m-1", 1, "WS-1"), part("m-1", 2, "ws-1", "Wexel"), part("m-1", 3, "ws-1 ")},
       .meetings = {},
       .to_recover = {},
       .parts_of_m1 = {}},
      {.name = "meetings sorted and once each, parts in ledger order",
       .uploads = {part("m-2", 1), part("m-1", 5), part("m-3", 1, "ws-9"), part("m-2", 2),
                   part("m-1", 2), part("m-0", 1)},
       .meetings = {"m-2", "m-1", "m-2", "m-1", "m-0"},
       .to_recover = {"m-0", "m-1", "m-2"},
       .parts_of_m1 = {5, 2}},
      {.name = "the owner of another platform and no subject",
       .uploads = {part("m-1", 1, "ws-1", "tovra", ""), part("m-1", 2)},
       .owner = {.subject_key = "", .workspace_id = "ws-1", .workspace_platform = "tovra"},
       .meetings = {"m-1"},
       .to_recover = {"m-1"},
       .parts_of_m1 = {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meetings_with_pending_uploads(c.uploads, c.owner), c.meetings);
    EXPECT_EQ(meetings_to_recover(c.uploads, c.owner), c.to_recover);
    // keep_pending_uploads_of_meeting shrinks the list it is given, so it works on a copy and the
    // row stays as it was.
    auto kept = c.uploads;
    keep_pending_uploads_of_meeting(kept, "m-1", c.owner);
    EXPECT_EQ(part_numbers(kept), c.parts_of_m1);
    // The kept uploads must also satisfy owned_by, so the filter and the single check cannot drift
    // apart.
    for (const auto& p : kept) EXPECT_TRUE(owned_by(p, c.owner));
  }
}

}  // namespace
}  // namespace minutes
