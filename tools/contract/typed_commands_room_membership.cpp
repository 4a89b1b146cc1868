/*
 * Appends the room membership, contact candidate, account data and media search commands, each
 * family under its own label.
 */
#include "app/commands/account_data/account_data_contract.hpp"
#include "app/commands/people/contact_candidates_contract.hpp"
#include "app/commands/people/room_membership_contract.hpp"
#include "app/commands/people/search_media_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_room_membership_typed_commands(std::vector<TypedCommandInfo>& out) {
  // typed_command_infos() calls this part last, so these families come at the end of the list,
  // with search_media after the other three.
  app::commands::room_membership_contract::for_each_command(AppendInfo{out, "room_membership"});
  app::commands::contact_candidates_contract::for_each_command(
      AppendInfo{out, "contact_candidates"});
  app::commands::account_data_contract::for_each_command(AppendInfo{out, "account_data"});
  app::commands::search_media_contract::for_each_command(AppendInfo{out, "search_media"});
}

}  // namespace tovra_contract
