// What the message menu needs to know of a row's agent content: whether it is a notice or agent
// output rather than a plain message, the error it reports, and its agent session.
import type { TimelineMessage } from '../../../api/room-types';
import { isRecord, nonBlank } from '../../../shared/agent-values';
import type { ActionMessage } from './menu-entries';

const present = (v: unknown) => v !== undefined && v !== null;

/** The reply folded into a process stream's row, which the row's actions act on. */
export const shownMessage = (m: TimelineMessage): TimelineMessage =>
  (isRecord(m.processResponse) && typeof m.processResponse.sender === 'string' ? (m.processResponse as TimelineMessage) : m);

/** The coding agent's sessions fork; every other provider's are cloned. */
export const forkCommandOf = (provider: string | null): '/fork' | '/clone' => (provider === 'coding-agent' ? '/fork' : '/clone');

type AgentFields = Pick<ActionMessage, 'notice' | 'tokenUsage' | 'agentOutput' | 'agentError' | 'conversationId' | 'forkCommand'>;

/** The agent fields of the message the row shows (the folded reply when there is one). */
export function agentActionFields(row: TimelineMessage): AgentFields {
  const m = shownMessage(row);
  const folded = m !== row;
  const notice = (present(m.tokenUsage) && m.msgtype === 'm.notice') || present(m.agentActivity) || present(m.suggestions);
  const agentOutput = present(m.toolCall) || present(m.reasoning) || present(m.diff) || present(m.tasks) || present(m.askUser)
    || present(m.scheduleProposal) || (present(m.processSse) && !folded);
  const session = isRecord(m.agentSession) ? m.agentSession : isRecord(row.agentSession) ? row.agentSession : null;
  return {
    notice,
    tokenUsage: present(m.tokenUsage),
    agentOutput,
    agentError: present(m.agentError) ? m.agentError : undefined,
    conversationId: session ? nonBlank(session.conversationId) : null,
    forkCommand: session ? forkCommandOf(nonBlank(session.provider)) : null,
  };
}

/**
 * The other events folded into a row, which its event source shows beside the shown one: the
 * stream message's when a reply was folded in, the suggestion message's when suggestions were
 * attached. Distinct, without the shown event's own id.
 */
export function mergedEventIdsOf(row: TimelineMessage): string[] {
  const shown = nonBlank(shownMessage(row).eventId);
  const suggestions = isRecord(row.nextStepSuggestions) ? row.nextStepSuggestions.eventId : null;
  const ids: string[] = [];
  for (const id of [nonBlank(row.eventId), nonBlank(suggestions)]) {
    if (id && id !== shown && !ids.includes(id)) ids.push(id);
  }
  return ids;
}
