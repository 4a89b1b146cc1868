/*
 * Appends the commands of three families: pinned rooms, saved phrases and room people.
 */
#include "app/commands/people/pinned_room_contract.hpp"
#include "app/commands/people/room_people_contract.hpp"
#include "app/commands/people/saved_phrase_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_people_typed_commands(std::vector<TypedCommandInfo>& out) {
  // These calls, not the includes, set the order of the entries: pinned_room, saved_phrase, then
  // room_people.
  app::commands::pinned_room_contract::for_each_command(AppendInfo{out, "pinned_room"});
  app::commands::saved_phrase_contract::for_each_command(AppendInfo{out, "saved_phrase"});
  app::commands::room_people_contract::for_each_command(AppendInfo{out, "room_people"});
}

}  // namespace tovra_contract
