// What the room's schedule service answers about a member's rights, and the identifiers of the
// requests sent to it: the proposal cards and the schedule window speak to it alike.
import { isRecord } from './agent-values';

/** A fresh identifier for each request, so the service can tell a retry from a new request. */
export function newRequestId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `schedule-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** What the room's schedule service lets this member do. */
export interface ScheduleCapabilities {
  enabled: boolean;
  canRead: boolean;
  canDismissProposal: boolean;
}

export function readScheduleCapabilities(v: unknown): ScheduleCapabilities {
  const o = isRecord(v) ? v : {};
  return { enabled: o.enabled === true, canRead: o.canRead === true, canDismissProposal: o.canDismissProposal === true };
}
