// The fixture of the tracked schedule operation tests: the schedule fixture with a list, a
// confirmation and the virtual clock's deadline in reach, and the confirmation fixture that signs
// alice in with a pending proposal and the schedule bot registered.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_service/schedule_fixture.hpp"

namespace matrix_core::testing {

class TrackedOperations : public ScheduleFixture {
 protected:
  CoreResult<Page<ScheduleDto>> list(std::string id, ScheduleListQuery query);
  // The unfiltered schedule list under `id`, running beside the test.
  base::JoinHandle<CoreResult<Page<ScheduleDto>>> start_list(std::string id);
  // The first page of proposals under `id`.
  CoreResult<Page<ScheduleProposalDto>> list_proposals(std::string id);
  std::size_t registered();
  // Waits for `n` requests matching the pattern to have reached the homeserver.
  void wait_for(const std::string& method, const std::string& pattern, std::size_t n = 1);
  // Advances the virtual clock once a sleeper waits on it (the request's deadline).
  void advance(base::Duration d, std::size_t sleepers = 1);
  ConfirmProposalRequest confirm_request(std::string digest = "d1");
  CoreResult<ScheduleDto> confirm(std::string digest = "d1");
  base::JoinHandle<CoreResult<ScheduleDto>> start_confirm();
  CoreResult<ScheduleDto> join(base::JoinHandle<CoreResult<ScheduleDto>>& h);
  std::size_t invites() const;
  std::size_t rereads() const;
};

class Confirmation : public TrackedOperations {
 protected:
  void SetUp() override;
  void synced();
  std::shared_ptr<mxc::Client> client_;
};

}  // namespace matrix_core::testing
