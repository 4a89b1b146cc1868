// The room page as the window shows it: message bodies drawn as rich text, each message's actions
// menu, and a composer per pane with its draft and outbox. Reply and edit targets belong to a
// pane: the menu of a message sets them and the pane's composer uses them. Attachments, and texts
// sent while something is still unsent, go through the pane's outbox, whose pending row shows at
// Enter, before the back end's local echo arrives.
// A message's "Forward" opens the forward dialog for it; "Select messages" puts its pane in
// selection mode, where the rows take a checkbox and the selection bar stands in for the composer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useParams } from 'react-router';
import type { AttachmentPayload, FileReference, ForwardMode, TaskReference, TextMessageContent } from '../../api/message-commands';
import { matrixApi } from '../../api/matrix-api';
import { sendAttachment, sendText } from './send-message';
import { ReferenceEvents } from '../../shared/reference-events';
import type { RoomSummary, TimelineMessage } from '../../api/room-types';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { refreshAfterTimelineChange } from '../../data/timeline-refresh';
import { useBackendEvent } from '../../data/hooks';
import {
  MessageComposer,
  offerReference,
  readFileReference,
  readTaskReference,
  ComposerDraftsProvider,
  useComposerDraft,
  forkDraftPatch,
  type EditTarget,
  type MessageComposerHandle,
  type OptimisticSubmission,
  type ReplyTarget,
  savedPhraseList,
  type SavedPhrase,
  type SlashCommands,
  useAgentResponse,
} from './composer';
import type { MentionRequest } from './composer/types';
import { isEmptyValue } from './composer/document';
import {
  ForwardDialog,
  isForwardable,
  MessageActions,
  orderedSelection,
  SelectableRow,
  SelectionBar,
  type ActionMessage,
  type ForwardRoom,
  agentActionFields, mergedEventIdsOf, shownMessage,
} from './message-actions';
import { ComposerBusyStore } from './composer-busy';
import { BoxSelectionContext } from './message-actions/box-selection';
import { usePaneOutbox } from './pane-outbox';
import { PaneSends, useClearToken } from './pane-sends';
import { RichText, type RichTextMessage } from '../../ui/rich-text';
import { roomName } from '../../shared/room-list-model';
import { useRoomMentionTargets } from './room-members';
import { RoomPage } from './room-page';
import { PaneSendFocusContext, type RoomPageControls } from './pane-focus';
import { MentionSenderContext, type MentionSender } from './sender-line';
import { useOpenWorkspacePath } from './agent-content/activity-links';
import { UserCardPopover } from '../../shared/people/user-card';
import { useDevMode } from './use-dev-mode';
import type { TimelineWindow } from './timeline-window';
import { roomWorkspaces } from '../../shared/workspaces/workspace-model';
import { errorLogText } from '../../api/command-errors';

interface Pane {
  roomId: string;
  threadRootEventId: string | null;
}

interface PaneTargets {
  reply: ReplyTarget | null;
  edit: EditTarget | null;
  /** A fork the message menu asked for, taken into the pane's draft by its composer. */
  fork: ReplyTarget | null;
  /** The member a click on a name in the pane asked to mention. */
  mention: MentionRequest | null;
}

const noSubscription = () => () => {};
const paneKey = (pane: Pane) => `${pane.roomId}\n${pane.threadRootEventId ?? ''}`;
const kNoTargets: PaneTargets = { reply: null, edit: null, fork: null, mention: null };

/** The pane in selection mode and the messages selected in it. */
interface Selection {
  pane: Pane;
  selected: ReadonlySet<string>;
}

/**
 * The selection after a box crossed `messages` in `pane`: their forwardable ones are added in
 * selection mode of that pane, else they replace the selection. Either way the pane is in
 * selection mode afterwards, with nothing selected when the box crossed nothing forwardable.
 */
export function boxSelection(current: Selection | null, pane: Pane, messages: readonly TimelineMessage[]): Selection {
  const ids = messages.map(actionMessage).filter(isForwardable).map((m) => m.eventId as string);
  if (current && paneKey(current.pane) === paneKey(pane)) return { pane, selected: new Set([...current.selected, ...ids]) };
  return { pane, selected: new Set(ids) };
}

/** An open forward dialog: what it forwards, and the rooms it offers, taken when it opened. */
interface Forwarding {
  pane: Pane;
  eventIds: string[];
  mode: ForwardMode;
  rooms: ForwardRoom[];
  /** Opened from the selection bar: the selection ends once everything arrived. */
  fromSelection: boolean;
  /** Tells one opening from the next, so each starts with nothing chosen. */
  serial: number;
}

/** The joined rooms of the room list, as the forward dialog offers them. */
export function forwardRooms(rooms: readonly RoomSummary[], nameOf: (room: RoomSummary) => string): ForwardRoom[] {
  return rooms
    .filter((room) => (room.membership ?? 'join') === 'join')
    .map((room) => ({ roomId: room.roomId, name: nameOf(room) }));
}

/**
 * A reply's body without the quote of the message it answers that older clients put in front
 * of it (lines starting with ">" and the blank line after them); the reply quote above the
 * body shows that message already.
 */
export function stripReplyFallback(body: string): string {
  const lines = body.split('\n');
  let i = 0;
  while (i < lines.length && lines[i].startsWith('>')) i++;
  if (i === 0) return body;
  if (i < lines.length && lines[i].trim() === '') i++;
  return lines.slice(i).join('\n');
}

/** The formatted body without its `<mx-reply>` block, for the same reason. */
export function stripFormattedReplyFallback(html: string): string {
  return html.replace(/^\s*<mx-reply>[\s\S]*?<\/mx-reply>/i, '');
}

/** Whom a timeline message mentions, as the back end lists it beside the body. */
export function mentionsOf(message: TimelineMessage): RichTextMessage['mentions'] {
  const mentions = message.mentions as { userIds?: unknown; room?: unknown } | null | undefined;
  if (!mentions || typeof mentions !== 'object') return null;
  const userIds = Array.isArray(mentions.userIds) ? mentions.userIds.filter((id): id is string => typeof id === 'string') : [];
  return { userIds, room: mentions.room === true };
}

const storedText = (o: Record<string, unknown>, key: string) => {
  const v = o[key];
  return typeof v === 'string' && v !== '' ? v : undefined;
};

/** The file reference a timeline message carries, as the send and edit commands take it. */
export function storedFileReference(v: unknown): FileReference | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  const path = storedText(o, 'path');
  if (!path || (o.kind !== 'file' && o.kind !== 'directory')) return null;
  const reference: FileReference = { path, kind: o.kind };
  for (const key of ['workspaceId', 'workspaceName', 'executionEnvironmentId', 'conversationId'] as const) {
    const text = storedText(o, key);
    if (text) reference[key] = text;
  }
  return reference;
}

/** The task reference a timeline message carries, as the send and edit commands take it. */
export function storedTaskReference(v: unknown): TaskReference | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  const slug = storedText(o, 'slug');
  if (!slug) return null;
  const reference: TaskReference = { slug, title: storedText(o, 'title') ?? slug };
  for (const key of ['status', 'sourceType'] as const) {
    const text = storedText(o, key);
    if (text) reference[key] = text;
  }
  return reference;
}

/** The menu's view of a timeline message. */
export function actionMessage(row: TimelineMessage): ActionMessage {
  // A process stream that carries its reply acts as the reply.
  const message = shownMessage(row);
  const content = (message.content ?? null) as { filename?: unknown; mentions?: ActionMessage['mentions']; media?: { filename?: unknown } } | null;
  const filename = content?.media?.filename ?? content?.filename;
  return {
    itemId: message.itemId,
    eventId: message.eventId ?? null,
    sender: message.sender,
    senderDisplayName: message.senderDisplayName ?? null,
    isOwn: message.isOwn === true,
    msgtype: message.msgtype ?? null,
    body: message.body ?? '',
    formattedBody: message.formattedBody ?? null,
    markdown: message.markdown ?? null,
    mentions: mentionsOf(message) ?? content?.mentions ?? null,
    filename: typeof filename === 'string' ? filename : null,
    fileReference: storedFileReference(message.fileReference),
    taskReference: storedTaskReference(message.taskReference),
    sendState: message.sendState ?? null,
    sendStateRetryable: message.sendStateRetryable === true,
    redacted: message.content?.kind === 'redacted',
    pendingOutbox: message.pendingOutbox === true,
    isForwardBundle: message.forwardBundle !== undefined && message.forwardBundle !== null,
    ...agentActionFields(row),
  };
}

/** A message kept as a quick phrase: its text as sent. */
export function phraseOf(message: ActionMessage): SavedPhrase {
  return {
    body: message.body,
    formattedBody: message.formattedBody ?? null,
    markdown: message.markdown === true,
    mentions: message.mentions ?? null,
  };
}

/**
 * The item id of the back end's local echo of a send, which the outbox waits for in the
 * timeline; an id the back end made up when it found no echo ("local:" and a time) never shows
 * there, so the pending row goes once the send is done.
 */
export function echoItemId(id: string | undefined): string | undefined {
  return id?.startsWith('local:') ? undefined : id;
}

function editTargetOf(message: ActionMessage): EditTarget {
  return {
    eventId: message.eventId ?? '', body: message.body, formattedBody: message.formattedBody ?? null, mentions: message.mentions ?? null,
    fileReference: message.fileReference ?? null, taskReference: message.taskReference ?? null,
  };
}

/** The configuration's slash commands, when it has an object of them. */
export function slashCommandsOf(config: { readonly commands?: unknown } | undefined): SlashCommands | undefined {
  const commands = config?.commands;
  return typeof commands === 'object' && commands !== null && !Array.isArray(commands) ? (commands as SlashCommands) : undefined;
}

interface PaneComposerProps {
  pane: Pane;
  ownUserId: string | null;
  slashCommands?: SlashCommands;
  targets: PaneTargets;
  setTargets: (patch: Partial<PaneTargets>) => void;
  focusToken?: number;
  threadContextTitle?: string;
  /** The room's sends: one from the other side of the room drops this composer's references. */
  sends: PaneSends;
  /** Told when an upload of the composer starts and ends. */
  onSubmittingChange?: (submitting: boolean) => void;
}

/** File and task references from the explorer and task windows go to the composer in front. */
function useReferenceOffers() {
  useBackendEvent<unknown>(ReferenceEvents.FileReferenceSelected, (payload) => {
    const offer = readFileReference(payload);
    if (offer) offerReference({ kind: 'file', offer });
  });
  useBackendEvent<unknown>(ReferenceEvents.TaskReferenceSelected, (payload) => {
    const reference = readTaskReference(payload);
    if (reference) offerReference({ kind: 'task', reference });
  });
}

function PaneComposer({ pane, ownUserId, slashCommands, targets, setTargets, focusToken, threadContextTitle, sends, onSubmittingChange }: PaneComposerProps) {
  const sendFocus = useContext(PaneSendFocusContext) ?? undefined;
  const { roomId, threadRootEventId } = pane;
  const clearReferencesToken = useClearToken(sends, pane);
  const { members, canMentionRoom } = useRoomMentionTargets(roomId);
  const { draft, onDraftChange: storeDraftChange, onDraftClear } = useComposerDraft(roomId, threadRootEventId);
  // Emptying the text of a reply drops the reply target, as the stored draft drops it.
  const replying = targets.reply !== null;
  const onDraftChange = useCallback(
    (patch: Parameters<typeof storeDraftChange>[0]) => {
      storeDraftChange(patch);
      if (replying && patch.value && isEmptyValue(patch.value)) setTargets({ reply: null });
    },
    [storeDraftChange, replying, setTargets],
  );
  const outbox = usePaneOutbox();
  // The outbox takes whole submissions; a text waits behind anything of it still unsent.
  const onSubmitOptimistically = useMemo(
    () => (outbox ? (submission: OptimisticSubmission) => void outbox.enqueue(submission, submission.callbacks) : undefined),
    [outbox],
  );
  const queueText = useSyncExternalStore(outbox?.subscribe ?? noSubscription, () => outbox?.hasPendingWork ?? false);
  const agentResponse = useAgentResponse(roomId, members.keys(), threadRootEventId === null);
  const workspaceIds = useQuery({
    queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId),
    select: (room) => roomWorkspaces(room).map((w) => w.id),
  }).data;
  const client = useQueryClient();
  // Sends of this composer on their way: its send button shows it.
  const [sending, setSending] = useState(0);
  const onSend = useCallback(
    async (content: TextMessageContent) => {
      setSending((n) => n + 1);
      try {
        const itemId = echoItemId(await sendText(roomId, threadRootEventId, content));
        refreshAfterTimelineChange(client, 'send', roomId, threadRootEventId);
        return itemId;
      } finally {
        setSending((n) => n - 1);
        sends.note({ roomId, threadRootEventId });
      }
    },
    [client, roomId, threadRootEventId, sends],
  );
  const onSendAttachment = useCallback(
    async (payload: AttachmentPayload) => {
      try {
        const itemId = echoItemId(await sendAttachment(roomId, threadRootEventId, payload));
        refreshAfterTimelineChange(client, 'send', roomId, threadRootEventId);
        return itemId;
      } finally {
        // An attachment sent alone clears the other pane's references as a text does.
        sends.note({ roomId, threadRootEventId });
      }
    },
    [client, roomId, threadRootEventId, sends],
  );
  // A click on a member's name in the pane mentions them here.
  const handle = useRef<MessageComposerHandle>(null);
  const mention = targets.mention;
  useEffect(() => {
    if (!mention) return;
    handle.current?.insertMention(mention);
    setTargets({ mention: null });
  }, [mention, setTargets]);
  const edit = targets.edit;
  // A fork from the message menu becomes the draft's fork command and its reply target.
  const fork = targets.fork;
  useEffect(() => {
    if (!fork?.forkCommand) return;
    onDraftChange(forkDraftPatch({ ...fork, forkCommand: fork.forkCommand }));
    setTargets({ fork: null, reply: fork });
  }, [fork, onDraftChange, setTargets]);
  const onEdit = useCallback(
    async (content: TextMessageContent) => {
      if (!edit) return;
      // The composer changes no references while it edits: the message keeps its own.
      const kept: TextMessageContent = { ...content };
      if (edit.fileReference) kept.fileReference = edit.fileReference;
      if (edit.taskReference) kept.taskReference = edit.taskReference;
      // While the edit is saved the pane is busy: its menus offer no other edit, reply or fork.
      onSubmittingChange?.(true);
      try {
        await matrixApi.editTextMessage(roomId, edit.eventId, threadRootEventId, kept);
      } finally {
        onSubmittingChange?.(false);
      }
      refreshAfterTimelineChange(client, 'edit', roomId, threadRootEventId);
    },
    [client, edit, roomId, threadRootEventId, onSubmittingChange],
  );
  return (
    <MessageComposer
      roomId={roomId}
      threadRootEventId={threadRootEventId}
      threadContextTitle={threadContextTitle}
      ownUserId={ownUserId}
      members={members}
      canMentionRoom={canMentionRoom}
      focusToken={focusToken}
      slashCommands={slashCommands}
      workspaceIds={workspaceIds}
      clearReferencesToken={clearReferencesToken}
      draft={draft}
      onDraftChange={onDraftChange}
      onDraftClear={onDraftClear}
      replyTarget={targets.reply}
      ref={handle}
      onClearReplyTarget={() => setTargets({ reply: null })}
      editTarget={edit}
      onCancelEdit={() => setTargets({ edit: null })}
      onRestoreEdit={(target) => setTargets({ edit: target })}
      onSend={onSend}
      isSending={sending > 0}
      onEdit={onEdit}
      onSendAttachment={onSendAttachment}
      onBeforeSend={sendFocus}
      onSubmittingChange={onSubmittingChange}
      onSubmitOptimistically={onSubmitOptimistically}
      queueTextOptimistically={queueText}
      agentResponseEnabled={agentResponse?.enabled}
      agentResponsePending={agentResponse?.pending}
      onToggleAgentResponse={agentResponse?.toggle}
    />
  );
}

export function ChatRoomPage() {
  const session = useQuery(queries.session());
  const ownUserId = session.data?.userId ?? null;
  const slashCommands = slashCommandsOf(useQuery(queries.tamsiConfig()).data);
  const [targets, setTargetsMap] = useState<ReadonlyMap<string, PaneTargets>>(new Map());
  const targetsOf = useCallback((pane: Pane) => targets.get(paneKey(pane)) ?? kNoTargets, [targets]);
  // A change that changes nothing keeps the map, so the page is not drawn again for it (a send
  // clears a reply target that is usually not there).
  const setTargets = useCallback((pane: Pane, patch: Partial<PaneTargets>) => {
    setTargetsMap((map) => {
      const key = paneKey(pane);
      const current = map.get(key) ?? kNoTargets;
      const next = { ...current, ...patch };
      return next.reply === current.reply && next.edit === current.edit && next.fork === current.fork && next.mention === current.mention ? map : new Map(map).set(key, next);
    });
  }, []);

  useReferenceOffers();
  const roomControls = useRef<RoomPageControls | null>(null);
  // The panes whose composer is submitting or editing: reply and edit wait for the pane's own, a
  // fork for the main one.
  const [busy] = useState(() => new ComposerBusyStore());
  useEffect(() => {
    busy.setEditing([...targets].filter(([, t]) => t.edit !== null).map(([key]) => {
      const [roomId, root] = key.split('\n');
      return { roomId, threadRootEventId: root || null };
    }));
  }, [busy, targets]);
  // Each pane's composer clears its references when the other side of its room sends.
  const [sends] = useState(() => new PaneSends());

  const client = useQueryClient();
  const developerMode = useDevMode();
  const { t: tRooms } = useTranslation('rooms');
  const [selection, setSelection] = useState<Selection | null>(null);
  const [forwarding, setForwarding] = useState<Forwarding | null>(null);
  const openForward = useCallback(
    async (pane: Pane, eventIds: readonly string[], mode: ForwardMode, fromSelection: boolean) => {
      // The snapshot the pane shows: its focused timeline while it shows one, else its live timeline.
      const key = pane.threadRootEventId ? queryKeys.threadTimeline(pane.roomId, pane.threadRootEventId) : queryKeys.timeline(pane.roomId);
      const items = roomControls.current?.focusedItems(pane.threadRootEventId) ?? client.getQueryData<TimelineWindow>(key)?.items ?? [];
      const ordered = orderedSelection(new Set(eventIds), items);
      let list: readonly RoomSummary[] = [];
      try {
        list = (await client.ensureQueryData(queries.rooms())).rooms ?? [];
      } catch (error) {
        void matrixApi.logFrontend('warn', `Failed to read the rooms to forward to: ${errorLogText(error)}`).catch(() => {});
      }
      const rooms = forwardRooms(list, (room) => roomName(room, tRooms));
      setForwarding((current) => ({ pane, eventIds: ordered, mode, rooms, fromSelection, serial: (current?.serial ?? 0) + 1 }));
    },
    [client, tRooms],
  );
  // A forward done puts the writing back in the composer of the pane it was made from (a
  // selection's bar gives way to it); the request stands until the focus next moves.
  const [forwardFocus, setForwardFocus] = useState<{ key: string; token: number } | null>(null);
  const forwardSerial = useRef(0);
  const closeForward = (done: boolean) => {
    if (done && forwarding?.fromSelection) setSelection(null);
    // Told apart from the room page's requests, which count up from 1.
    if (done && forwarding) setForwardFocus({ key: paneKey(forwarding.pane), token: -++forwardSerial.current });
    setForwarding(null);
  };
  const forwardFocusPending = forwardFocus !== null;
  useEffect(() => {
    if (!forwardFocusPending) return;
    const settle = () => setForwardFocus(null);
    document.addEventListener('focusin', settle);
    return () => document.removeEventListener('focusin', settle);
  }, [forwardFocusPending]);
  // Selection mode belongs to the room it was started in.
  const { roomId: shownRoomId } = useParams();
  const [selectionRoomId, setSelectionRoomId] = useState(shownRoomId);
  if (selectionRoomId !== shownRoomId) {
    setSelectionRoomId(shownRoomId);
    setSelection(null);
  }
  // A box dragged over a pane's rows selects its forwardable messages.
  const boxSelect = useCallback((pane: Pane, messages: TimelineMessage[]) => setSelection((current) => boxSelection(current, pane, messages)), []);
  const toggleSelected = useCallback((eventId: string) => {
    setSelection((current) => {
      if (!current) return current;
      const selected = new Set(current.selected);
      if (!selected.delete(eventId)) selected.add(eventId);
      return { ...current, selected };
    });
  }, []);

  // Mentions show as pills of the room's members.
  const { members: shownMembers } = useRoomMentionTargets(shownRoomId);
  // A workspace path an agent's reply links opens in the explorer of the session's workspace.
  const openWorkspacePath = useOpenWorkspacePath(shownRoomId ?? '');
  // A click on a mention of a user opens that user's card.
  const [openedUser, setOpenedUser] = useState<{ roomId: string; userId: string; pill: Element | null } | null>(null);
  const openUser = useCallback((userId: string, pill?: Element) => setOpenedUser({ roomId: shownRoomId ?? '', userId, pill: pill ?? null }), [shownRoomId]);
  const renderBody = useCallback(
    (message: TimelineMessage) => (
      <RichText
        members={shownMembers}
        message={{
          body: message.replySummary ? stripReplyFallback(message.body ?? '') : (message.body ?? ''),
          formattedBody:
            message.replySummary && message.formattedBody
              ? stripFormattedReplyFallback(message.formattedBody)
              : (message.formattedBody ?? null),
          markdown: message.markdown ?? null,
          mentions: mentionsOf(message),
          isOwn: message.isOwn === true,
        }}
        ownUserId={ownUserId}
        onOpenUser={openUser}
        onOpenWorkspacePath={(link) => openWorkspacePath(message, link)}
        relativeWorkspacePaths={message.agentSession !== undefined && message.agentSession !== null}
      />
    ),
    [ownUserId, shownMembers, openWorkspacePath, openUser],
  );
  // A click on a member's name mentions them in the composer of the pane it was in.
  const mentionSerial = useRef(0);
  const mentionFns = useRef(new Map<string, MentionSender>());
  const mentionIn = useCallback((pane: Pane) => {
    const key = paneKey(pane);
    let mention = mentionFns.current.get(key);
    if (!mention) {
      mention = (member) => setTargets(pane, { mention: { ...member, serial: ++mentionSerial.current } });
      mentionFns.current.set(key, mention);
    }
    return mention;
  }, [setTargets]);
  const selectingKey = selection ? paneKey(selection.pane) : null;
  const selected = selection?.selected;
  const renderActions = useCallback(
    (message: TimelineMessage, pane: Pane, row: (button: ReactNode) => ReactNode) => <MentionSenderContext.Provider value={mentionIn(pane)}>{paneKey(pane) === selectingKey ? (
      <SelectableRow selecting forwardable={isForwardable(actionMessage(message))}
        selected={!!message.eventId && !!selected?.has(message.eventId)}
        onToggle={() => message.eventId && toggleSelected(message.eventId)}>
        {row(null)}
      </SelectableRow>
    ) : (
      <MessageActions
        message={actionMessage(message)}
        roomId={pane.roomId}
        threadRootEventId={pane.threadRootEventId}
        busy={busy.forPane(pane)}
        mergedEventIds={mergedEventIdsOf(message)}
        conditions={{
          reactionsAllowed: true,
          canRedact: message.isOwn === true,
          threadsAllowed: pane.threadRootEventId === null,
          canSavePhrase: ownUserId !== null,
          // A thread's root is where the thread sits in the main timeline.
          mainTimelineEventId: pane.threadRootEventId,
          developerMode,
        }}
        onFork={(target) => {
          // A fork is written in the main composer, whichever pane's menu asked for it.
          const mainPane = { roomId: pane.roomId, threadRootEventId: null };
          if (busy.isSubmitting(mainPane)) return;
          setTargets(mainPane, { fork: target });
          roomControls.current?.bringMainForward();
        }}
        onLocateInMainTimeline={(eventId) => roomControls.current?.jumpToEvent(eventId)}
        onReply={(reply) => {
          // A reply target changed under a send in flight would go with the wrong message.
          if (busy.isSubmitting(pane)) return;
          setTargets(pane, { reply });
        }}
        onReplyInThread={(reply) => {
          const thread = { roomId: pane.roomId, threadRootEventId: reply.eventId };
          if (busy.isSubmitting(thread)) return;
          setTargets(thread, { reply });
          roomControls.current?.openThread(reply.eventId);
        }}
        onEdit={(m) => setTargets(pane, { edit: editTargetOf(m) })}
        onSavePhrase={ownUserId ? (m) => void savedPhraseList(ownUserId).record(phraseOf(m)) : undefined}
        onForward={(m) => m.eventId && void openForward(pane, [m.eventId], 'individually', false)}
        onStartSelection={(m) => setSelection({ pane, selected: new Set(m.eventId ? [m.eventId] : []) })}
        ownUserId={ownUserId}
      >
        {row}
      </MessageActions>
    )}</MentionSenderContext.Provider>,
    [ownUserId, setTargets, openForward, selectingKey, selected, toggleSelected, developerMode, mentionIn, busy],
  );
  const forwardingOpen = forwarding !== null;
  const renderComposer = useCallback(
    (pane: Pane, focusToken?: number, threadTitle?: string) => paneKey(pane) === selectingKey ? (
      <SelectionBar key={`selection:${paneKey(pane)}`} count={selected?.size ?? 0} busy={forwardingOpen} dialogOpen={forwardingOpen}
        onCancel={() => setSelection(null)}
        onForward={(mode) => void openForward(pane, [...(selected ?? [])], mode, true)} />
    ) : (
      <PaneComposer
        key={paneKey(pane)}
        pane={pane}
        ownUserId={ownUserId}
        slashCommands={slashCommands}
        targets={targetsOf(pane)}
        setTargets={(patch) => setTargets(pane, patch)}
        focusToken={forwardFocus?.key === paneKey(pane) ? forwardFocus.token : focusToken}
        threadContextTitle={threadTitle}
        sends={sends}
        onSubmittingChange={(on) => busy.setSubmitting(pane, on)}
      />
    ),
    [ownUserId, slashCommands, setTargets, targetsOf, selectingKey, selected, forwardingOpen, openForward, sends, forwardFocus, busy],
  );
  const dialog = forwarding ? (
    <ForwardDialog key={forwarding.serial} open sourceRoomId={forwarding.pane.roomId} rooms={forwarding.rooms}
      eventIds={forwarding.eventIds} mode={forwarding.mode} onClose={() => closeForward(false)} onDone={() => closeForward(true)} />
  ) : null;
  // The composer and its drafts wait for the signed-in user, whose drafts they are. The page keeps
  // its place in the tree meanwhile: the timeline (and whatever in it holds the focus) stays.
  return (
    <ComposerDraftsProvider userId={ownUserId ?? null}>
      <BoxSelectionContext.Provider value={boxSelect}>
        <RoomPage renderBody={renderBody} renderActions={renderActions} renderComposer={ownUserId ? renderComposer : undefined} controls={roomControls} />
      </BoxSelectionContext.Provider>
      {dialog}
      {openedUser && openedUser.roomId === (shownRoomId ?? '') ? (
        <UserCardPopover userId={openedUser.userId} anchor={openedUser.pill} name={shownMembers.get(openedUser.userId)?.displayName ?? null}
          roomId={openedUser.roomId} onClose={() => setOpenedUser(null)} />
      ) : null}
    </ComposerDraftsProvider>
  );
}
