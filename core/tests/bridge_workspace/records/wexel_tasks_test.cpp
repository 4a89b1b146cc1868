/*
 * Reads pages of tasks, pages of comments and lists of conversation locations from JSON and
 * compares the output or error text exactly. Task cases are put together from a shared head of
 * keys and a page wrapper, which also builds the expected output. Error columns count from the
 * start of the whole page, so a change to either shared text moves them.
 */
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

// The braces are left out so that a case can add its own keys. `createdAt` and `updatedAt` are
// needed as well, and each case adds them.
const std::string kItemHead =
    R"("id":"1","taskId":"T-1","type":"bug","title":"t","status":"s","phase":"p","statusKind":"review")";
// All 16 keys in the order they are written, which is also the order of the array form.
const std::string kItemOut =
    R"({"id":"1","taskId":"T-1","type":"bug","title":"t","status":"s","phase":"p",)"
    R"("statusKind":"review","isCompleted":false,"priority":null,"assignedUser":null,)"
    R"("assignedBot":null,"creator":null,"createdAt":"c","updatedAt":"u","dueDate":null,)"
    R"("externalUrl":null})";

// Nine characters come before the first item, so an item of 68 characters ends at column 77, as in
// `ThirteenElementArray`.
std::string page(const std::string& items) {
  return R"({"list":[)" + items + R"(],"total":1,"page":1,"pageSize":20})";
}

// Only `dueDate` and `externalUrl` may be left off the array form, so 14 values read and 13 fail.
// An empty `creator` object stays `{}` and does not turn into null. Its expected text is cut from
// `kItemOut` around that key, which relies on `createdAt` coming right after `creator`.
SERVICE_GOLDEN_SUITE(TaskPage, WexelTaskListPageDto, read_body)
SERVICE_GOLDEN_CASES(
    TaskPage,
    Case{"EmptyPage", R"({"list":[],"total":0,"page":0,"pageSize":0})",
         R"({"list":[],"total":0,"page":0,"pageSize":0})"},
    Case{"MissingPageSize", R"({"list":[],"total":0,"page":0})",
         "error: missing field `pageSize` at line 1 column 30"},
    Case{"NullList", R"({"list":null,"total":0,"page":0,"pageSize":0})",
         "error: invalid type: null, expected a sequence at line 1 column 12"},
    Case{"ItemDefaults",
         page("{" + kItemHead + R"(,"createdAt":"c","updatedAt":"u","desc":{"x":[]}})"),
         page(kItemOut)},
    Case{"NullIsCompletedFails",
         page("{" + kItemHead + R"(,"isCompleted":null,"createdAt":"c","updatedAt":"u"})"),
         "error: invalid type: null, expected a boolean at line 1 column 124"},
    Case{"EmptyCreatorIsAnActor",
         page("{" + kItemHead +
              R"(,"creator":{},"assignedBot":null,"createdAt":"c","updatedAt":"u"})"),
         page(kItemOut.substr(0, kItemOut.find(R"("creator":null)")) +
              R"("creator":{},)" +
              kItemOut.substr(kItemOut.find(R"("createdAt")")))},
    Case{"NumericPriority",
         page("{" + kItemHead + R"(,"priority":2,"createdAt":"c","updatedAt":"u"})"),
         "error: invalid type: integer `2`, expected a string at line 1 column 118"},
    Case{
        "MissingStatusKind",
        page(
            R"({"id":"1","taskId":"T","type":"b","title":"t","status":"s","phase":"p","createdAt":"c","updatedAt":"u"})"),
        "error: missing field `statusKind` at line 1 column 112"},
    Case{"FourteenElementArray",
         page(R"(["1","T-1","bug","t","s","p","review",false,null,null,null,null,"c","u"])"),
         page(kItemOut)},
    Case{"ThirteenElementArray",
         page(R"(["1","T-1","bug","t","s","p","review",false,null,null,null,null,"c"])"),
         "error: invalid length 13, expected struct WexelTaskListItemDto with 16 elements at "
         "line 1 column 77"},
    Case{"NegativeTotal", R"({"list":[],"total":-1,"page":0,"pageSize":0})",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 21"});

// The author may be absent but its type may not. Items are checked while the list is read, so
// `WithoutAuthorType` reports the item's missing key at column 50, although the page lacks its
// totals too.
SERVICE_GOLDEN_SUITE(CommentsPage, WexelTaskCommentsPageDto, read_body)
SERVICE_GOLDEN_CASES(
    CommentsPage,
    Case{
        "WithoutAuthor",
        R"({"list":[{"id":"c","content":"hi","authorType":"AGENT","createdAt":"t"}],"total":1,"page":1,"pageSize":1})",
        R"({"list":[{"id":"c","content":"hi","authorType":"AGENT","author":null,"createdAt":"t"}],)"
        R"("total":1,"page":1,"pageSize":1})"},
    Case{"WithoutAuthorType", R"({"list":[{"id":"c","content":"hi","createdAt":"t"}]})",
         "error: missing field `authorType` at line 1 column 50"},
    Case{"DuplicateContent", R"({"list":[{"id":"c","content":"a","content":"b"}]})",
         "error: duplicate field `content` at line 1 column 42"});

// `MissingLastActive` leaves out `threadRootEventId` as well, and the error passes over it: that
// key may be absent, the last activity may not.
SERVICE_GOLDEN_SUITE(Locations, ConversationLocationsResponseDto, read_body)
SERVICE_GOLDEN_CASES(
    Locations, Case{"Empty", R"({"links":[]})", R"({"links":[]})"},
    Case{"MissingLinks", "{}", "error: missing field `links` at line 1 column 2"},
    Case{
        "NullThreadRoot",
        R"({"links":[{"conversationId":"c","roomId":"!r","threadRootEventId":null,"eventId":"$e","lastActiveAt":"t"}]})",
        R"({"links":[{"conversationId":"c","roomId":"!r","threadRootEventId":null,"eventId":"$e",)"
        R"("lastActiveAt":"t"}]})"},
    Case{"MissingLastActive", R"({"links":[{"conversationId":"c","roomId":"!r","eventId":"$e"}]})",
         "error: missing field `lastActiveAt` at line 1 column 61"});

}  // namespace
