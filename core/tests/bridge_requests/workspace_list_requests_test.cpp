// The workspace list, category, browser origin, upload and write requests: the pairs the bridge
// receives, in order, and the bounds of pages and upload names.
#include <gtest/gtest.h>

#include <string>

#include "bridge_requests/request_text.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"

namespace {

using namespace matrix_core;
using namespace matrix_core::bridge_workspace;

using matrix_core::testing::sent;

// Each row holds an already built request, so the builders all run while the table is being
// filled, before the first comparison. The helper renders a request as method, target and, if
// there is one, body, and a failure as "refused" plus its text.
TEST(BridgeWorkspaceListRequests, PairsInOrderPageBoundsAndUploadNames) {
  using F = WorkspacePermissionFilter;
  // Typed empty values for the optional text and page arguments; an absent one leaves its pair out
  // of the query.
  const std::optional<std::string> none;
  const std::optional<std::uint32_t> no_page;
  struct Case {
    CoreResult<AuthedCustomRequest> request;
    std::string expected;
  };
  // A named category wins over the uncategorized flag: " c " with the flag set sends category=c
  // alone, while a blank category lets uncategorized=true through. No filter sends no permission
  // pair, but the filter for all is sent as permission=all. Page size 100 passes and 101 fails,
  // zero is refused for page and size alike, and a bad provider is reported before bad pages.
  // Uploads send the empty path and both flags even when false. The write request keeps empty
  // content and an empty revision in its body.
  const Case cases[] = {
      {requests::bridge_workspaces_list_request("wexel", F::CreatedByMe, " k ", 1, 100, true,
                                                " c ", true),
       "GET /wexel/workspaces?permission=created_by_me&keyword=k&page=1&pageSize=100&"
       "include_created_by=true&category=c"},
      {requests::bridge_workspaces_list_request("wexel", std::nullopt, "  ", no_page, no_page,
                                                false, "  ", true),
       "GET /wexel/workspaces?uncategorized=true"},
      {requests::bridge_workspaces_list_request("wexel", F::All, none, no_page, no_page, false,
                                                none, false),
       "GET /wexel/workspaces?permission=all"},
      {requests::bridge_workspaces_list_request("wexel", std::nullopt, none, 1, 101, false, none,
                                                false),
       "refused bridge workspace page size must not exceed 100"},
      {requests::bridge_workspaces_list_request("wexel", std::nullopt, none, 0, no_page, false,
                                                none, false),
       "refused bridge workspace page and page size must be positive"},
      {requests::bridge_workspaces_list_request("wexel", std::nullopt, none, no_page, 0, false,
                                                none, false),
       "refused bridge workspace page and page size must be positive"},
      {requests::bridge_workspaces_list_request("", std::nullopt, none, 0, 0, false, none, false),
       "refused invalid bridge provider"},
      {requests::bridge_workspace_categories_request("wexel", F::CanEdit, " x "),
       "GET /wexel/workspaces/categories?permission=can_edit&keyword=x"},
      {requests::bridge_workspace_browser_origin_request(" /tovra/ "), "GET /tovra/browser-origin"},
      {requests::bridge_workspace_upload_request_with_context("wexel", "w", "", " a.zip ", true,
                                                              false, {}),
       "POST /wexel/workspaces/w/files/upload?path=&filename=a.zip&auto_extract=true&"
       "strip_first_directory=false"},
      {requests::bridge_workspace_upload_request_with_context("wexel", "w", "", std::string(256, 'n'),
                                                              false, false, {}),
       "refused invalid upload filename"},
      {requests::bridge_workspace_upload_request_with_context("wexel", "w", "", "a\\b", false,
                                                              false, {}),
       "refused invalid upload filename"},
      {requests::bridge_workspace_upload_request_with_context("wexel", "w", "", "a/b", false,
                                                              false, {}),
       "refused invalid upload filename"},
      {requests::bridge_workspace_write_content_request_with_context("wexel", "w", "f.txt", "", "",
                                                                     {}),
       R"(PUT /wexel/workspaces/w/files/content?path=f.txt {"content":"","expectedRevision":""})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index is printed because rows have no name; counting from zero, it finds the row in the
    // table.
    EXPECT_EQ(sent(cases[i].request), cases[i].expected) << "case " << i;
  }
  // The longest accepted upload name has 255 characters, one fewer than the refused row above. It
  // stands outside the table so that the long name need not be spelled out in an expected target.
  EXPECT_TRUE(requests::bridge_workspace_upload_request_with_context(
      "wexel", "w", "", std::string(255, 'n'), false, false, {}));
}

}  // namespace
