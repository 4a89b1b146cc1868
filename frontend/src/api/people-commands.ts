// The records of the commands about people (direct chats and groups, members and their roles,
// invitations, leaving and dissolving, and the contact candidates) as the pages name them.
import type {
  ContactCandidatePage,
  ContactsSnapshotPage,
  RoomCapabilities,
  RoomDissolveMember,
  RoomDissolveOutcome,
  RoomDissolvePreview,
  RoomMember,
} from './contract.generated';

export type { RoomCapabilities, RoomMember };

/** A contact candidate as the back end writes it (the list, the snapshot and the update event). */
export type ContactCandidate = ContactCandidatePage;

/** The contact directory's snapshot: its version (for the long poll) and the candidates. */
export type ContactsSnapshot = ContactsSnapshotPage;

export type DissolveMember = RoomDissolveMember;
export type DissolvePreview = RoomDissolvePreview;
export type DissolveResult = RoomDissolveOutcome;

export interface DissolveProgress {
  roomId: string;
  /** "members", "unbinding" or "leaving". */
  phase: string;
  completed: number;
  total: number;
}

/** The power levels a role is written as. */
export type RolePowerLevel = 0 | 50 | 100;
