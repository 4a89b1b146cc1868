// Next steps an agent suggests after its reply. The suggestion message itself leaves the list and
// its actions are shown under the reply it names, but only to the person whose message started
// the turn and only while nobody else has written since; one click sends the action as a message
// addressed to the agent (in a direct room, the action alone).
import { usePaneSendFocus } from '../pane-focus';
import { useTimelineRefresh } from '../../../data/timeline-refresh';
import { useState } from 'react';
import { sendText } from '../send-message';
import type { TimelineItem, TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { localPartOf } from '../../../ui/rich-text/user-links';
import { foldedReplyEventId } from '../process-replies';
import { useAgentPane } from './agent-pane';
import { isRecord, listOf, nonBlank } from '../../../shared/agent-values';
import styles from './agent-content.module.css';

/** What is attached to the reply the suggestions are for. */
export interface NextStepSuggestions {
  actions: { action: string }[];
  eventId: string | null;
  sender: string;
  senderDisplayName: string | null;
}

interface Suggestions {
  forEventId: string;
  initialHumanSender: string;
  actions: { action: string }[];
}

function readSuggestions(v: unknown): Suggestions | null {
  if (!isRecord(v)) return null;
  const forEventId = nonBlank(v.forEventId);
  const initialHumanSender = nonBlank(v.initialHumanSender);
  const actions = listOf(v.items, (i) => (isRecord(i) && nonBlank(i.action) ? { action: i.action as string } : null));
  return forEventId && initialHumanSender && actions.length > 0 ? { forEventId, initialHumanSender, actions } : null;
}

/** A message a person wrote, as opposed to what an agent's turn is made of. */
const isOrdinary = (m: TimelineMessage) =>
  !m.tokenUsage && !m.suggestions && !m.diff && !m.tasks && !m.toolCall && !m.reasoning && !m.processSse && !m.askUser && !m.askUserAnswer;


// The attached rows of earlier passes, so a row keeps its object while neither it nor its
// suggestions change and its memoised view is not drawn again.
const attached = new WeakMap<TimelineMessage, { from: TimelineMessage; row: TimelineItem }>();

function attach(target: TimelineMessage, from: TimelineMessage, s: Suggestions): TimelineItem {
  const known = attached.get(target);
  if (known && known.from === from) return known.row;
  const nextStepSuggestions: NextStepSuggestions = {
    actions: s.actions, eventId: from.eventId ?? null, sender: from.sender, senderDisplayName: from.senderDisplayName ?? null,
  };
  const row: TimelineItem = { kind: 'message', message: { ...target, nextStepSuggestions } };
  attached.set(target, { from, row });
  return row;
}

/**
 * The items with every suggestion message taken out and its actions attached to the reply it
 * names, when the signed-in user started the turn and no one but the agent has written since.
 * Linear in the number of items.
 */
export function attachSuggestions(items: readonly TimelineItem[], ownUserId: string | null): readonly TimelineItem[] {
  if (!items.some((i) => i.kind === 'message' && i.message.suggestions)) return items;
  const byEvent = new Map<string, number>();
  items.forEach((item, index) => {
    if (item.kind !== 'message') return;
    if (item.message.eventId) byEvent.set(item.message.eventId, index);
    const folded = foldedReplyEventId(item.message);
    if (folded) byEvent.set(folded, index);
  });
  // For each position, up to two distinct senders of ordinary messages after it: enough to tell
  // whether someone other than a given sender wrote later.
  const later: string[][] = new Array<string[]>(items.length + 1);
  later[items.length] = [];
  for (let i = items.length - 1; i >= 0; i--) {
    const next = later[i + 1];
    const item = items[i + 1];
    const sender = item?.kind === 'message' && isOrdinary(item.message) ? item.message.sender : null;
    later[i] = sender && !next.includes(sender) && next.length < 2 ? [sender, ...next] : next;
  }
  const rows = new Map<number, TimelineItem>();
  items.forEach((item) => {
    if (item.kind !== 'message' || !item.message.suggestions) return;
    const s = readSuggestions(item.message.suggestions);
    if (!s || ownUserId === null || s.initialHumanSender !== ownUserId) return;
    const at = byEvent.get(s.forEventId);
    const target = at === undefined ? undefined : items[at];
    if (at === undefined || target?.kind !== 'message') return;
    if (later[at].some((sender) => sender !== item.message.sender)) return;
    rows.set(at, attach(target.message, item.message, s));
  });
  const out: TimelineItem[] = [];
  items.forEach((item, index) => {
    if (item.kind === 'message' && item.message.suggestions) return;
    out.push(rows.get(index) ?? item);
  });
  return out;
}

export function readNextStepSuggestions(v: unknown): NextStepSuggestions | null {
  if (!isRecord(v) || !nonBlank(v.sender)) return null;
  const actions = listOf(v.actions, (a) => (isRecord(a) && nonBlank(a.action) ? { action: a.action as string } : null));
  return actions.length > 0
    ? { actions, eventId: nonBlank(v.eventId), sender: v.sender as string, senderDisplayName: nonBlank(v.senderDisplayName) }
    : null;
}

/** The markdown mention of the agent: "[@Name](@localpart)", the name's backslashes and brackets escaped. */
export function suggestionMention(sender: string, displayName: string | null): string {
  const name = (displayName ?? localPartOf(sender)).replace(/^@/, '').replace(/[\\\]]/g, (c) => `\\${c}`);
  return `[@${name}](@${localPartOf(sender)})`;
}

export function SuggestionButtons({ roomId, suggestions, isDirect }: { roomId: string; suggestions: NextStepSuggestions; isDirect: boolean }) {
  const { threadRootEventId, readOnly, composerBusy } = useAgentPane();
  const [state, setState] = useState<'idle' | 'sending' | 'sent' | 'failed'>('idle');
  const refresh = useTimelineRefresh();
  const sendFocus = usePaneSendFocus();
  if (state === 'sending' || state === 'sent') return null;
  const choose = (action: string) => {
    setState('sending');
    sendFocus();
    const content = isDirect
      ? { msgtype: 'm.text' as const, body: action, markdown: true }
      : { msgtype: 'm.text' as const, body: `${suggestionMention(suggestions.sender, suggestions.senderDisplayName)} ${action}`, markdown: true,
          mentions: { userIds: [suggestions.sender] } };
    sendText(roomId, threadRootEventId, content).then(() => {
      setState('sent');
      refresh('send', roomId, threadRootEventId);
    }, () => setState('failed'));
  };
  return (
    <div className={styles.actions} data-agent-content="suggestions">
      {suggestions.actions.map((a, i) => (
        <Button key={i} size="sm" variant="outline" className={styles.pill} disabled={readOnly || composerBusy} onClick={() => choose(a.action)}>{a.action}</Button>
      ))}
    </div>
  );
}
