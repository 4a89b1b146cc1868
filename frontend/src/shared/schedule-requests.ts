// What the room's schedule service answers about a member's rights, and the identifiers of the
// requests sent to it: the proposal cards and the schedule window speak to it alike.
import { isRecord } from './agent-values';

/** A fresh identifier for each request, so the service can tell a retry from a new request. */
export function newRequestId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // A version 4 UUID from the random source, where the runtime lacks `randomUUID`.
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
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
