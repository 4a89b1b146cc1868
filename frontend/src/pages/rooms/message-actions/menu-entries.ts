// Which actions a message offers, in menu order, and the reply target a sent message yields.
import type { FileReference, TaskReference } from '../../../api/message-commands';
import type { ReplyTarget } from '../composer/types';

/** A timeline message as the menu reads it. */
export interface ActionMessage {
  itemId: string;
  eventId: string | null;
  sender: string;
  senderDisplayName?: string | null;
  isOwn: boolean;
  msgtype?: string | null;
  body: string;
  formattedBody?: string | null;
  /** The body is markdown (the sender wrote it in this system's composer). */
  markdown?: boolean | null;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
  filename?: string | null;
  /** The file and task the message refers to. */
  fileReference?: FileReference | null;
  taskReference?: TaskReference | null;
  sendState?: 'sending' | 'sent' | 'failed' | null;
  sendStateRetryable?: boolean;
  redacted?: boolean;
  pendingOutbox?: boolean;
  isForwardBundle?: boolean;
  /** A token-usage notice, a context compaction line or a suggestion message: not a plain message. */
  notice?: boolean;
  /** Carries token usage (a text reply with its usage can still be forwarded, never edited). */
  tokenUsage?: boolean;
  /**
   * Agent output that is not a message of its own: a tool call, a reasoning, a process stream
   * without a folded reply, code changes, task changes, questions or a schedule proposal.
   */
  agentOutput?: boolean;
  /** The agent error the message reports, copied as JSON. */
  agentError?: unknown;
  /** The agent session's conversation. */
  conversationId?: string | null;
  /** How an agent session's message is forked: "/fork" for the coding agent, else "/clone". */
  forkCommand?: '/fork' | '/clone' | null;
}

export interface MenuConditions {
  /** The pane's composer is submitting (uploading, or saving an edit). */
  composerSubmitting?: boolean;
  /** The pane's composer is editing a message. */
  composerEditing?: boolean;
  /** The same of the main composer, where a fork is written; the pane's own when not given. */
  mainComposerSubmitting?: boolean;
  mainComposerEditing?: boolean;
  reactionsAllowed?: boolean;
  developerMode?: boolean;
  canRedact?: boolean;
  /** The pane is read-only: it passes no actions. */
  readOnly?: boolean;
  /** The pane shows the main timeline, where a message can become a thread's root. */
  threadsAllowed?: boolean;
  /** Text selected inside the row when the menu was opened. */
  selectedText?: string;
  /** The link the right click hit. */
  linkAddress?: string;
  /** The pane can keep quick phrases (it knows the signed-in user). */
  canSavePhrase?: boolean;
  /** In a thread pane: the event that is the thread's place in the main timeline. */
  mainTimelineEventId?: string | null;
}

export type MenuAction =
  | 'addReaction'
  | 'reply'
  | 'replyInThread'
  | 'copy'
  | 'copyAgentError'
  | 'copySelectedText'
  | 'copyConversationId'
  | 'forward'
  | 'multiSelect'
  | 'copyLinkAddress'
  | 'edit'
  | 'savePhrase'
  | 'locateInMainTimeline'
  | 'fork'
  | 'clone'
  | 'viewSource'
  | 'redact'
  | 'delete';

export interface MenuEntry {
  action: MenuAction;
  disabled: boolean;
}

const isSent = (m: ActionMessage) => (m.sendState ?? 'sent') === 'sent' && !m.pendingOutbox;
const hasEventId = (m: ActionMessage) => !!m.eventId?.trim() && !m.eventId.startsWith('outbox:');
const isText = (m: ActionMessage) => !m.msgtype || m.msgtype === 'm.text' || m.msgtype === 'm.notice' || m.msgtype === 'm.emote';
const hasContent = (m: ActionMessage) => m.isForwardBundle || m.msgtype === 'm.image' || m.msgtype === 'm.file' || (isText(m) && !!m.body);

/** The reply target of a sent message with an event id, else null. */
export function replyTargetOf(m: ActionMessage): ReplyTarget | null {
  if (!hasEventId(m) || !isSent(m)) return null;
  const preview: ReplyTarget['preview'] = m.redacted
    ? { kind: 'redacted' }
    : m.msgtype === 'm.image'
      ? { kind: 'media', msgtype: 'm.image' }
      : m.msgtype === 'm.file'
        ? { kind: 'media', msgtype: 'm.file', filename: m.filename ?? m.body }
        : { kind: 'text', body: m.body };
  const target: ReplyTarget = { eventId: m.eventId!, sender: m.sender, senderDisplayName: m.senderDisplayName ?? null, body: m.body, preview };
  return m.forkCommand ? { ...target, forkCommand: m.forkCommand } : target;
}

/** Agent notices and agent output stay where they were posted; plain sent content travels. */
export const isForwardable = (m: ActionMessage) =>
  !m.notice && !m.agentOutput && isSent(m) && hasEventId(m) && !m.redacted && hasContent(m);

// The entries that make a menu worth opening; the others only come along with one of these.
const kMenuAnchors: ReadonlySet<MenuAction> = new Set<MenuAction>([
  'addReaction', 'reply', 'replyInThread', 'copy', 'forward', 'edit', 'fork', 'clone', 'viewSource', 'redact', 'delete',
]);

/**
 * The message's menu entries in order; none at all when no copy, reply, thread reply, fork, edit,
 * view source, withdraw or delete, reaction or forward applies.
 */
export function menuEntries(m: ActionMessage, c: MenuConditions): MenuEntry[] {
  if (c.readOnly) return [];
  const entries: MenuEntry[] = [];
  const add = (action: MenuAction, when: boolean, disabled = false) => {
    if (when) entries.push({ action, disabled });
  };
  const plain = !m.notice;
  const reply = plain ? replyTargetOf(m) : null;
  const sent = isSent(m);
  // Edited and kept as phrases: own plain text, not agent output of any kind.
  const ownText = m.isOwn && (m.msgtype ?? 'm.text') === 'm.text' && !m.redacted && plain && !m.tokenUsage && !m.agentOutput;
  add('addReaction', plain && !!c.reactionsAllowed && !m.redacted && sent && hasEventId(m));
  add('reply', reply !== null, !!c.composerSubmitting || !!c.composerEditing);
  add('copy', plain && !m.isForwardBundle && isText(m) && !!m.body && !m.redacted);
  add('copyAgentError', m.agentError !== undefined && m.agentError !== null);
  add('copySelectedText', !m.isForwardBundle && !!c.selectedText);
  add('copyConversationId', !!m.conversationId);
  add('forward', isForwardable(m));
  add('multiSelect', isForwardable(m));
  add('copyLinkAddress', !!c.linkAddress);
  add('edit', ownText && sent && hasEventId(m) && !!m.body, !!c.composerSubmitting);
  add('savePhrase', !!c.canSavePhrase && ownText && !!m.body.trim());
  add('replyInThread', !!c.threadsAllowed && reply !== null);
  add('locateInMainTimeline', !!c.mainTimelineEventId && m.eventId === c.mainTimelineEventId);
  if (reply !== null && m.forkCommand) {
    const forkBusy = (c.mainComposerSubmitting ?? c.composerSubmitting) || (c.mainComposerEditing ?? c.composerEditing);
    add(m.forkCommand === '/clone' ? 'clone' : 'fork', true, !!forkBusy);
  }
  add('viewSource', !!c.developerMode && sent && hasEventId(m));
  const removable = m.isOwn && plain && !m.redacted && !m.pendingOutbox;
  const enabled = c.canRedact !== false && m.sendState !== 'sending';
  if (removable && m.sendState === 'failed') add('delete', true, !enabled);
  else if (m.pendingOutbox && m.isOwn && m.sendState === 'failed') add('delete', true);
  else if (removable && sent) add('redact', true, !enabled);
  return entries.some((e) => kMenuAnchors.has(e.action)) ? entries : [];
}
