// The message composer of a conversation pane: the document editor with mentions and attachment
// chips, reply and edit modes, and the send action (directly, or through the pane's outbox when
// attachments are involved or earlier items are still unsent).
import { useCallback, useContext, useEffect, useId, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { createPortal } from 'react-dom';
import { Editor, Range, Transforms } from 'slate';
import { Editable, ReactEditor, Slate, type RenderElementProps } from 'slate-react';
import { Bot, FileText, Folder, ListTodo } from 'lucide-react';
import type { AttachmentPayload, FileReference, TaskReference, TextMessageContent } from '../../../api/message-commands';
import { errorLogText, hasErrorCode } from '../../../api/command-errors';
import { focusCurrentWebview, matrixApi } from '../../../api/matrix-api';
import { EmojiPicker } from '../emoji-picker/emoji-picker';
import type { MemberInfo } from '../../../ui/rich-text/html-view';
import { localPartOf } from '../../../ui/rich-text/user-links';
import { attachmentPayload } from './attachment-payload';
import { AttachmentChip, previewAttachedImage } from './attachment-chip';
import { ScreenshotButton } from './screenshot-button';
import { createComposerEditor, editorValue, type ComposerClipboardHooks, forgetHistory, findTrigger, insertMentionAt, insertMention, insertMentionAtStart, replaceDocument, type Trigger } from './composer-editor';
import { attachmentNodes, emptyValue, fromMessage, isEmptyValue, isMention, toMessageContent, toPlainText, type AttachmentElement, type ComposerValue } from './document';
import { kDiskFull, type OutboxCallbacks, type SubmissionInput } from './local-outbox';
import { commandOptions, type SlashCommands } from './command-options';
import { ComposerMenu, type MenuOption } from './composer-menu';
import { useBackToLeftPane } from '../split-pane-layout';
import { readPastedFragment } from './clipboard-fragment';
import { mentionOptions } from './mention-menu';
import { loadRecentMentions, recordRecentMention } from './recent-mentions';
import { loadRecentInputs, recentInputsKey, recordRecentInput, type RecentInput } from './recent-inputs';
import { useSavedPhrases, type SavedPhrase } from './saved-phrases';
import { kAlwaysFileFrom, pastedTextBecomesFile, pastedTextFile, renamePastedImage } from './pasted-text';
import { imageFileFrom, pastedFiles, pasteOffersNothing } from './pasted-images';
import { fileReferenceFits, lastPathSegment, registerReferenceTarget, type OfferedReference } from './references';
import { attachmentId, type ComposerAttachment, type ComposerDraft, type ComposerDraftPatch, type EditTarget, type MentionRequest, type ReplyTarget } from './types';
import { isCompositionKey, useCompositionWatch } from './composition';
import { EditConfirmDialog } from './edit-confirm-dialog';
import { composerKeys } from '../../../ui/held-keys';
import { useOptionalComposerDrafts } from './drafts-provider';
import { usePaneDropZone } from './drop-zone';
import { useEditorHeight } from './editor-height';
import { ComposerResizeHandle } from './resize-handle';
import { registerEditCommandHandler } from '../../../bootstrap/edit-commands';
import { ReplyQuote } from '../reply-quote';
import { PaneNavigateContext } from '../pane-focus';
import './composer.css';

/** A whole submission for the outbox, with the callbacks it is sent through. */
export interface OptimisticSubmission extends SubmissionInput {
  callbacks: OutboxCallbacks;
}

/** What the pane asks of its composer. */
export interface MessageComposerHandle {
  /** Adds files as attachments; false when disabled, submitting, editing or without attachment sending. */
  addAttachments: (files: File[]) => boolean;
  /** Appends text at the end, its lines as lines. */
  appendText: (text: string) => void;
  /**
   * Mentions a member at the cursor (at the end when the cursor is not in the text), spaced from
   * the text before it, when they can be mentioned here; the focus comes back without moving the cursor.
   */
  insertMention: (member: MentionRequest) => void;
}

export interface MessageComposerProps {
  ref?: Ref<MessageComposerHandle>;
  roomId: string;
  threadRootEventId?: string | null;
  /** The open thread's title, named in the thread composer's header. */
  threadContextTitle?: string | null;
  /** Brings the main timeline forward; offered where the panes are stacked. */
  onBackToMainTimeline?: () => void;
  ownUserId: string | null;
  /** Joined members; mentions are offered only in rooms of more than two. */
  members?: ReadonlyMap<string, MemberInfo>;
  canMentionRoom?: boolean;
  disabled?: boolean;
  /** A send mutation of the pane is running. */
  isSending?: boolean;
  /** With it on, Enter breaks the line and Ctrl/Cmd+Enter sends. */
  enterForNewline?: boolean;
  focusToken?: number;
  replyTarget?: ReplyTarget | null;
  onClearReplyTarget?: () => void;
  editTarget?: EditTarget | null;
  onCancelEdit?: () => void;
  /** Keeping the content when asked about a new edit goes back to the edit that was running. */
  onRestoreEdit?: (target: EditTarget) => void;
  draft?: ComposerDraft;
  onDraftChange?: (patch: ComposerDraftPatch) => void;
  onDraftClear?: () => void;
  onSend: (content: TextMessageContent) => Promise<unknown>;
  onEdit?: (content: TextMessageContent) => Promise<unknown>;
  onSendAttachment?: (payload: AttachmentPayload) => Promise<unknown>;
  /**
   * Hands a submission to the pane's outbox (its enqueue), with the send callbacks of this moment;
   * without it attachments are uploaded here, one after another.
   */
  onSubmitOptimistically?: (submission: OptimisticSubmission) => void;
  /** The outbox has unsent work: a text-only submission queues behind it. */
  queueTextOptimistically?: boolean;
  onSubmittingChange?: (submitting: boolean) => void;
  /** Called as a send (not an edit) starts: the pane leaves a focused timeline for its newest messages. */
  onBeforeSend?: () => void;
  /** The configured slash commands, by key. */
  slashCommands?: SlashCommands;
  /** The identifiers of the room's workspaces; references of other workspaces are turned away. */
  workspaceIds?: readonly string[];
  /** The room agent answers messages that mention nobody else; the switch shows with a toggle. */
  agentResponseEnabled?: boolean;
  agentResponsePending?: boolean;
  onToggleAgentResponse?: () => void;
  /** A change (after the first) drops the references and the reply target. */
  clearReferencesToken?: number;
}

/** A reference shown as a chip; only one that is toggled on goes with the message. */
interface Chip<T> {
  reference: T;
  on: boolean;
}

const chipOf = <T,>(reference: T | null | undefined): Chip<T> | null => (reference ? { reference, on: true } : null);
const kNoWorkspaces: readonly string[] = [];

/** A list opened from a key or a button rather than by typing a trigger. */
type ListMenu = 'recent' | 'phrases' | 'commands';

interface Menu {
  kind: 'mention' | 'command' | ListMenu;
  label: string;
  options: MenuOption[];
}

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const phraseLabel = (p: SavedPhrase) => p.body.replace(/\s+/g, ' ').trim();

const kNoMembers: ReadonlyMap<string, MemberInfo> = new Map();
/**
 * A focus request that did not land (the editor still drawing, its element not resolved yet) is
 * tried again in this many of the next animation frames, and once more this long after it.
 */
const kFocusRetryFrames = 2;
const kFocusRetryMs = 80;
// Keys that move the caret or the selection without changing the text.
const kCaretKeys: ReadonlySet<string> = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown', 'Shift', 'Control', 'Alt', 'Meta']);

/** What handles a click of its own inside the composer. */
const kTakesClicks = 'button, a, input, textarea, select, label, [role="option"], [role="listbox"], [role="dialog"], [role="separator"], .composer-chip';

const isComposing = (e: KeyboardEvent) => isCompositionKey({ isComposing: e.nativeEvent.isComposing, keyCode: e.keyCode });

export function MessageComposer({ ref, ...props }: MessageComposerProps) {
  const { t } = useTranslation('room');
  const { roomId, ownUserId, members = kNoMembers, replyTarget = null, draft } = props;
  const roomMentionName = t('roomMentionName');
  // Filled below with what the composer holds now; the editor reads them at copy and paste.
  const clipboardHooks = useRef<ComposerClipboardHooks>({ fileOf: () => undefined, recreate: () => new Map() });
  // eslint-disable-next-line react-hooks/refs -- the editor keeps the hooks object, read only at copy and paste
  const editor = useMemo(() => createComposerEditor(clipboardHooks.current), []);
  const [editorHeight, setEditorHeight] = useEditorHeight();
  useCompositionWatch();
  // The editor's minimum height is the chosen one alone. Slate would otherwise set the
  // placeholder's height as the minimum whenever the placeholder shows and drop it when it goes, so
  // the composer would change height under the pointer and the timeline above it with it.
  const editorStyle = useMemo(() => ({ minHeight: `${editorHeight}px` }), [editorHeight]);
  const initial = useMemo(() => structuredClone(draft?.value ?? emptyValue()), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [value, setValue] = useState<ComposerValue>(initial);
  // The edit whose message the document holds; a new one from the pane may first be asked about.
  const [editTarget, setEditTarget] = useState<EditTarget | null>(() => props.editTarget ?? null);
  const editRef = useRef(editTarget);
  const [askedEdit, setAskedEdit] = useState<{ target: EditTarget; previous: EditTarget | null } | null>(null);
  const [attachments, setAttachmentState] = useState<ComposerAttachment[]>(() => draft?.attachments ?? []);
  // The editor reports changes after the render that caused them; it reads the newest list here.
  const attachmentsRef = useRef(attachments);
  const setAttachments = (next: ComposerAttachment[]) => {
    attachmentsRef.current = next;
    setAttachmentState(next);
  };
  const [failedIds, setFailedIds] = useState<ReadonlySet<string>>(new Set());
  const [submitting, setSubmitting] = useState(false);
  // Attachments are uploading: the composer is covered until they are done.
  const [uploading, setUploading] = useState(false);
  const [fileChip, setFileChip] = useState<Chip<FileReference> | null>(() => chipOf(draft?.fileReference));
  const [taskChip, setTaskChip] = useState<Chip<TaskReference> | null>(() => chipOf(draft?.taskReference));
  const [error, setError] = useState<string | null>(null);
  const [trigger, setTrigger] = useState<Trigger | null>(null);
  // The entry chosen with the arrow keys; null until then (the menu's default entry).
  const [chosenEntry, setActive] = useState<number | null>(null);
  const [menuClosed, setMenuClosed] = useState(false);
  const [listMenu, setListMenu] = useState<ListMenu | null>(null);
  const [recent, setRecent] = useState<RecentInput[]>([]);
  const savedPhrases = useSavedPhrases(ownUserId);
  const phrases = savedPhrases.phrases;
  const menuRef = useRef<HTMLDivElement>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const emojiButton = useRef<HTMLButtonElement>(null);
  const closeEmoji = useCallback(() => setEmojiOpen(false), []);
  const menuId = useId();
  // A thread composer in a pane stacked over the main one offers the way back to it.
  const stackedBack = useBackToLeftPane();
  const fileInput = useRef<HTMLInputElement>(null);
  // The reply quote jumps to the message it quotes, as the timeline's quotes do.
  const navigateToEvent = useContext(PaneNavigateContext);
  const latest = useRef(props);
  const drafts = useOptionalComposerDrafts();
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => void (mounted.current = false);
  }, []);
  const submittingNow = useRef(submitting);
  // Whether an edit is being saved, and the text typed meanwhile.
  const savingEdit = useRef(false);
  const heldKeys = useRef('');
  useLayoutEffect(() => {
    latest.current = props;
    submittingNow.current = submitting;
  });

  const canMention = members.size > 2;
  const slashCommands = props.slashCommands;
  const mentionMenuShown = trigger?.char === '@' && canMention && !menuClosed;
  // Members are found by pinyin too: the menu waits for the dictionary.
  // Read when the menu opens: the users last chosen here come first.
  const recentMentions = useMemo(
    () => (mentionMenuShown && ownUserId ? loadRecentMentions(pageStorage(), ownUserId, roomId) : []),
    [mentionMenuShown, ownUserId, roomId],
  );
  const mentions = useMemo(
    () =>
      mentionMenuShown
        ? mentionOptions({
            query: trigger.query, members, ownUserId, canMentionRoom: props.canMentionRoom === true, roomMentionName, recent: recentMentions,
          })
        : [],
    [mentionMenuShown, trigger, members, ownUserId, props.canMentionRoom, roomMentionName, recentMentions],
  );
  const menu = useMemo<Menu | null>(() => {
    if (listMenu === 'recent') {
      return { kind: 'recent', label: t('recentInputsMenuLabel'), options: recent.map((r, i) => ({ key: String(i), label: r.body.replace(/\s+/g, ' ') })) };
    }
    if (listMenu === 'phrases') {
      return {
        kind: 'phrases',
        label: t('savedPhrasesMenuLabel'),
        options: phrases.map((p, i) => ({ key: `${i}:${p.body}`, label: phraseLabel(p), removeLabel: t('removeSavedPhraseLabel', { phrase: phraseLabel(p) }) })),
      };
    }
    if (listMenu === 'commands') return { kind: 'commands', label: t('commandsMenuLabel'), options: commandOptions('', slashCommands) };
    if (mentions.length) {
      return { kind: 'mention', label: t('mentionsMenuLabel'), options: mentions.map((m) => ({ key: m.id, label: m.label })) };
    }
    if (trigger?.char === '/' && !menuClosed) return { kind: 'command', label: t('commandsMenuLabel'), options: commandOptions(trigger.query, slashCommands) };
    return null;
  }, [listMenu, recent, phrases, slashCommands, mentions, trigger, menuClosed, t]);
  const options = menu?.options ?? [];
  const menuOpen = options.length > 0;
  // With the room first among several mentions, the first user is the default.
  const defaultEntry = menu?.kind === 'mention' && mentions.length > 1 && mentions[0].type === 'room' ? 1 : 0;
  const active = chosenEntry ?? defaultEntry;

  const closeMenu = useCallback(() => {
    setMenuClosed(true);
    setListMenu(null);
  }, []);
  // A pointer-down outside the menu closes it until the next edit.
  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !menuRef.current?.contains(e.target)) closeMenu();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [menuOpen, closeMenu]);

  const recentKey = ownUserId ? recentInputsKey(ownUserId, roomId, props.threadRootEventId ?? null) : null;
  const remember = (doc: ComposerValue, body: string) => {
    if (!recentKey || !toPlainText(doc).trim()) return;
    recordRecentInput(pageStorage(), recentKey, { body, value: structuredClone(doc), updatedAt: Date.now() });
  };

  // Focus goes to the editor at once, the cursor where it is; while it does not land, the next
  // frames and a last timer try again.
  const focusSoon = useCallback(() => {
    let done = false;
    // True once the focus is in the editor, or when there is nothing left to focus.
    const attempt = (): boolean => {
      if (done) return true;
      let element: HTMLElement | null = null;
      try {
        // Slate keeps its own focused flag, and misses a blur that comes while it updates the
        // selection; with the flag stale, focus() would do nothing. The document decides.
        element = ReactEditor.toDOMNode(editor, editor);
        if (element.ownerDocument.activeElement !== element) ReactEditor.blur(editor);
        // With operations pending, Slate would put the focus off to a timer of its own, which
        // throws when the caret's text is not drawn by then; the fallback below focuses instead.
        if (editor.operations.length === 0) ReactEditor.focus(editor);
      } catch {
        // Not drawn yet, or unmounted meanwhile.
      }
      // Slate puts the focus off while operations are pending; the writing goes there now, and
      // the page's caret where the editor's is (else a key typed before the editor draws again
      // goes in at the start).
      if (element?.isConnected && element.ownerDocument.activeElement !== element) {
        element.focus({ preventScroll: true });
        try {
          const range = editor.selection ? ReactEditor.toDOMRange(editor, editor.selection) : null;
          const selection = element.ownerDocument.getSelection();
          if (range && selection) {
            selection.removeAllRanges();
            selection.addRange(range);
          }
        } catch {
          // The caret's text is not drawn yet: the editor puts the page's caret there when it is.
        }
      }
      const focused = !!element?.isConnected && element.ownerDocument.activeElement === element;
      done = focused || (element !== null && !element.isConnected);
      return done;
    };
    if (attempt()) return;
    let frames = kFocusRetryFrames;
    const nextFrame = () =>
      requestAnimationFrame(() => {
        if (!attempt() && --frames > 0) nextFrame();
      });
    nextFrame();
    setTimeout(attempt, kFocusRetryMs);
  }, [editor]);
  // The cursor goes to the end at once; focus follows.
  const focusEnd = useCallback(() => {
    Transforms.select(editor, Editor.end(editor, []));
    focusSoon();
  }, [editor, focusSoon]);

  useEffect(() => {
    if (props.focusToken !== undefined) focusEnd();
  }, [props.focusToken, focusEnd]);

  // The window coming back gives the focus back to the composer that had it when the window lost
  // it, the cursor where it was.
  useEffect(() => {
    let hadFocus = false;
    const onBlur = () => {
      try {
        const element = ReactEditor.toDOMNode(editor, editor);
        const active = element.ownerDocument.activeElement;
        hadFocus = active !== null && element.contains(active);
      } catch {
        hadFocus = false;
      }
    };
    const onFocus = () => {
      if (!hadFocus) return;
      hadFocus = false;
      if (!document.hasFocus()) focusCurrentWebview();
      focusSoon();
    };
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    return () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
    };
  }, [editor, focusSoon]);

  // Undo, redo and select-all of the application's edit menu act on the composer that has focus.
  useEffect(
    () =>
      registerEditCommandHandler((command) => {
        let element: HTMLElement;
        try {
          element = ReactEditor.toDOMNode(editor, editor);
        } catch {
          return false;
        }
        const focused = element.ownerDocument.activeElement;
        if (!focused || !element.contains(focused)) return false;
        if (command === 'undo') editor.undo();
        else if (command === 'redo') editor.redo();
        else Transforms.select(editor, { anchor: Editor.start(editor, []), focus: Editor.end(editor, []) });
        return true;
      }),
    [editor],
  );

  // Editing again: the document becomes the message; targets, attachments and references go.
  const startEdit = useCallback(
    (target: EditTarget) => {
      editRef.current = target;
      setEditTarget(target);
      setAskedEdit(null);
      replaceDocument(editor, fromMessage(target, roomMentionName));
      attachmentsRef.current = [];
      setAttachmentState([]);
      setFailedIds(new Set());
      setFileChip(null);
      setTaskChip(null);
      const p = latest.current;
      p.onDraftChange?.({ attachments: [], replyTarget: null, forkTarget: null, fileReference: null, taskReference: null });
      if (p.replyTarget) p.onClearReplyTarget?.();
      focusEnd();
    },
    [editor, roomMentionName, focusEnd],
  );
  /** Whether starting an edit would throw away something the user put in. */
  const holdsContent = () => {
    const p = latest.current;
    return (
      toPlainText(editorValue(editor)).trim() !== '' ||
      attachmentsRef.current.length > 0 ||
      !!p.replyTarget ||
      !!p.draft?.forkTarget ||
      !!fileChip ||
      !!taskChip ||
      !!editRef.current
    );
  };
  const holdsContentRef = useRef(holdsContent);
  useLayoutEffect(() => {
    holdsContentRef.current = holdsContent;
  });
  const endEdit = useCallback(() => {
    editRef.current = null;
    setEditTarget(null);
    setAskedEdit(null);
  }, []);
  const askEdit = useCallback((target: EditTarget) => setAskedEdit({ target, previous: editRef.current }), []);
  const editId = props.editTarget?.eventId ?? null;
  const firstEdit = useRef(true);
  useEffect(() => {
    const target = latest.current.editTarget ?? null;
    const first = firstEdit.current;
    firstEdit.current = false;
    if (!target) return endEdit();
    if (!first && editRef.current?.eventId === target.eventId) return;
    if (!first && holdsContentRef.current()) askEdit(target);
    else startEdit(target);
  }, [editId, startEdit, endEdit, askEdit]);
  const keepContent = () => {
    const previous = askedEdit?.previous ?? null;
    setAskedEdit(null);
    if (previous) latest.current.onRestoreEdit?.(previous);
    else latest.current.onCancelEdit?.();
  };

  // Forking sets the draft's document (the fork command) together with the fork target; the
  // document follows whenever the target changes.
  const forkId = draft?.forkTarget?.eventId ?? null;
  const seenForkId = useRef(forkId);
  useEffect(() => {
    if (seenForkId.current === forkId) return;
    seenForkId.current = forkId;
    const value = latest.current.draft?.value;
    if (!forkId || !value) return;
    replaceDocument(editor, structuredClone(value));
    setValue(structuredClone(value));
    focusEnd();
  }, [forkId, editor, focusEnd]);

  // A reply in a group mentions the quoted sender once, at the start.
  const replyId = replyTarget?.eventId ?? null;
  // Choosing to reply moves the writing there; in a group the reply also mentions the quoted
  // sender once, at the start.
  useEffect(() => {
    const target = latest.current.replyTarget;
    if (!target) return;
    const forking = latest.current.draft?.forkTarget?.eventId === target.eventId;
    const group = !forking && target.sender !== ownUserId && members.size !== 2 && members.size !== 0;
    const mentioned = editorValue(editor).some((p) => p.children.some((n) => isMention(n) && n.id === target.sender));
    if (group && !mentioned) {
      const name = members.get(target.sender)?.displayName?.trim() || localPartOf(target.sender);
      insertMentionAtStart(editor, target.sender, `@${name}`);
    }
    focusEnd();
  }, [replyId, editor, members, ownUserId, focusEnd]);


  // A file or task chosen in another window: offered to this composer when it is the one in front.
  const threadRootId = props.threadRootEventId ?? null;
  useEffect(() => {
    const offer = (r: OfferedReference) => {
      const p = latest.current;
      if (editRef.current) return setError(t('edit.referencesBlocked'));
      if (submittingNow.current) return setError(t('references.sendingBlocked'));
      const workspaces = p.workspaceIds ?? kNoWorkspaces;
      if (r.kind === 'file') {
        if (!fileReferenceFits(r.offer, roomId, workspaces)) return;
        setFileChip({ reference: r.offer.reference, on: true });
        p.onDraftChange?.({ fileReference: r.offer.reference });
      } else {
        if (workspaces.length === 0) return;
        setTaskChip({ reference: r.reference, on: true });
        p.onDraftChange?.({ taskReference: r.reference });
      }
      setError(null);
    };
    return registerReferenceTarget({ roomId, threadRootId, offer });
  }, [roomId, threadRootId, t]);

  // A send in the other pane of the page drops this composer's references and reply target.
  const clearToken = props.clearReferencesToken;
  const seenClearToken = useRef(clearToken);
  useEffect(() => {
    if (seenClearToken.current === clearToken || submittingNow.current) return;
    seenClearToken.current = clearToken;
    setFileChip(null);
    setTaskChip(null);
    latest.current.onDraftChange?.({ fileReference: null, taskReference: null, replyTarget: null, forkTarget: null });
    latest.current.onClearReplyTarget?.();
  }, [clearToken]);

  const onChange = (next: ComposerValue) => {
    const changed = editor.operations.some((op) => op.type !== 'set_selection');
    setTrigger(findTrigger(editor));
    if (changed) {
      setMenuClosed(false);
      setListMenu(null);
      setActive(null);
      setValue(next);
      const ids = new Set(attachmentNodes(next).map((n) => n.attachmentId));
      const current = attachmentsRef.current;
      const removed = current.filter((a) => !ids.has(a.id));
      if (removed.length) {
        for (const a of removed) if (a.previewUrl) URL.revokeObjectURL(a.previewUrl);
        const kept = current.filter((a) => ids.has(a.id));
        setAttachments(kept);
        props.onDraftChange?.({ value: next, attachments: kept });
      } else {
        props.onDraftChange?.({ value: next });
      }
    }
  };

  const clear = () => {
    replaceDocument(editor, emptyValue());
    forgetHistory(editor);
    setValue(emptyValue());
    setAttachments([]);
    setFailedIds(new Set());
    setFileChip(null);
    setTaskChip(null);
    props.onDraftChange?.({ attachments: [] });
    props.onDraftClear?.();
  };

  const addFiles = (files: File[], pastedText?: string) => {
    if (props.disabled || submitting || editTarget || files.length === 0) return false;
    const added = files.map<ComposerAttachment>((file) => ({
      id: attachmentId(),
      file,
      previewUrl: file.type.startsWith('image/') ? URL.createObjectURL(file) : '',
      ...(pastedText !== undefined ? { pastedText } : {}),
    }));
    const nodes = added.map<AttachmentElement>((a) => ({
      type: a.file.type.startsWith('image/') ? 'image' : 'file',
      attachmentId: a.id,
      filename: a.file.name,
      mimeType: a.file.type || 'application/octet-stream',
      size: a.file.size,
      children: [{ text: '' }],
    }));
    const all = [...attachmentsRef.current, ...added];
    setAttachments(all);
    props.onDraftChange?.({ attachments: all });
    if (!editor.selection) Transforms.select(editor, Editor.end(editor, []));
    Transforms.insertNodes(editor, nodes);
    Transforms.move(editor);
    editor.insertBreak();
    return true;
  };

  const addFilesRef = useRef(addFiles);
  useLayoutEffect(() => {
    addFilesRef.current = addFiles;
    const hooks = clipboardHooks.current;
    hooks.fileOf = (id) => {
      const a = attachmentsRef.current.find((x) => x.id === id);
      return a ? { file: a.file, ...(a.pastedText !== undefined ? { pastedText: a.pastedText } : {}) } : undefined;
    };
    // A paste of copied chips makes attachments of their own: the copied ones may still be here.
    hooks.recreate = (files) => {
      const ids = new Map<string, string>();
      if (latest.current.disabled || submittingNow.current || editTarget) return ids;
      const added: ComposerAttachment[] = [];
      for (const [oldId, copied] of files) {
        const a: ComposerAttachment = {
          id: attachmentId(),
          file: copied.file,
          previewUrl: copied.file.type.startsWith('image/') ? URL.createObjectURL(copied.file) : '',
          ...(copied.pastedText !== undefined ? { pastedText: copied.pastedText } : {}),
        };
        ids.set(oldId, a.id);
        added.push(a);
      }
      const all = [...attachmentsRef.current, ...added];
      setAttachments(all);
      latest.current.onDraftChange?.({ attachments: all });
      return ids;
    };
    hooks.pasteImages = (sources) => {
      if (editTarget) {
        setError(t('edit.referencesBlocked'));
        return true;
      }
      if (latest.current.disabled || submittingNow.current) return false;
      Promise.all(sources.map((source) => imageFileFrom(source)))
        .then((files) => {
          const now = new Date();
          addFilesRef.current(files.map((f) => renamePastedImage(f, now)));
        })
        .catch((error: unknown) => {
          setError(t('attachment.pasteFailed'));
          void matrixApi.logFrontend('warn', `Failed to paste an image: ${errorLogText(error)}`).catch(() => {});
        });
      return true;
    };
  });

  /** The message content with the reply and the references that are toggled on. */
  const contentWith = (content: TextMessageContent, file: FileReference | null, task: TaskReference | null): TextMessageContent => {
    const reply = latest.current.replyTarget;
    const fork = latest.current.draft?.forkTarget;
    return {
      ...content,
      body: content.body || ' ',
      ...(reply ? { replyTo: { eventId: reply.eventId } } : {}),
      ...(fork ? { forkFrom: { eventId: fork.eventId } } : {}),
      ...(file ? { fileReference: file } : {}),
      ...(task ? { taskReference: task } : {}),
    };
  };

  // Puts a text that was not sent back into the composer, with its chips, as its draft too.
  const restore = (
    saved: ComposerValue,
    chips: { file: typeof fileChip; task: typeof taskChip },
    replyTarget: ReplyTarget | null = null,
  ) => {
    replaceDocument(editor, saved);
    setValue(saved);
    setFileChip(chips.file);
    setTaskChip(chips.task);
    latest.current.onDraftChange?.({
      value: saved, replyTarget,
      fileReference: chips.file?.reference ?? null, taskReference: chips.task?.reference ?? null,
    });
  };

  const submit = async () => {
    const p = latest.current;
    if (submitting || p.disabled) return;
    setError(null);
    const doc = editorValue(editor);
    const content = toMessageContent(doc, ownUserId, roomMentionName);
    if (editRef.current) {
      if (!content.body || !p.onEdit) return;
      // The text stays until the change is saved, so a failed edit is still there to be sent
      // again. What is typed meanwhile is held and goes in once the save is over: after the
      // saved text is gone, or at the end of the text that failed.
      setSubmitting(true);
      savingEdit.current = true;
      heldKeys.current = '';
      try {
        await p.onEdit(content);
        clear();
        latest.current.onCancelEdit?.();
      } catch (error) {
        // The composer stays in its edit with the text, to be sent again.
        void matrixApi.logFrontend('warn', `Failed to edit message: ${errorLogText(error)}`).catch(() => {});
      } finally {
        savingEdit.current = false;
        setSubmitting(false);
        const held = heldKeys.current;
        heldKeys.current = '';
        if (held && mounted.current) appendText(held);
      }
      return;
    }
    const nodes = attachmentNodes(doc);
    const file = fileChip?.on ? fileChip.reference : null;
    const task = taskChip?.on ? taskChip.reference : null;
    if (!content.body && nodes.length === 0 && !file && !task) return;
    const files = nodes.map((n) => attachmentsRef.current.find((a) => a.id === n.attachmentId));
    const missing = nodes.filter((_, i) => !files[i]).map((n) => n.attachmentId);
    if (missing.length) {
      setFailedIds(new Set(missing));
      return;
    }
    const chosen = files as ComposerAttachment[];
    p.onBeforeSend?.();
    const text = content.body || file || task ? contentWith(content, file, task) : null;
    // Attachments go through the pane's outbox, which shows them as pending rows at once and keeps
    // their order; so does a text while the outbox still has something unsent, so that it is not
    // sent before what was submitted earlier. Any other text goes directly.
    const enqueue = p.onSubmitOptimistically && (chosen.length > 0 || p.queueTextOptimistically) ? p.onSubmitOptimistically : null;
    // What the back end refused of a text comes back here with the reason, unless the composer
    // holds something new. When the composer went away (the room's page closed) or shows another
    // room, the text waits as its room's draft, found there when the room is opened again, unless
    // something is written there meanwhile. False when it could go nowhere.
    const savedChips = { file: fileChip, task: taskChip };
    const replyTarget = p.replyTarget ?? null;
    const threadRoot = p.threadRootEventId ?? null;
    const takeBackRefused = (saved: ComposerValue, e: unknown, overNew = false): boolean => {
      if (mounted.current && latest.current.roomId === roomId) {
        const now = editorValue(editor);
        if (!isEmptyValue(now)) {
          if (!overNew) return false;
          // What was typed since stays, after the text that went back.
          const merged = [...structuredClone(saved), ...now];
          replaceDocument(editor, merged);
          setValue(merged);
          latest.current.onDraftChange?.({ value: merged });
        } else {
          restore(saved, savedChips, replyTarget);
        }
        setError(hasErrorCode(e, kDiskFull) ? t('sendDiskFull') : t('sendFailed'));
        return true;
      }
      return drafts?.offerComposerDraft(roomId, threadRoot, {
        value: saved, replyTarget,
        fileReference: savedChips.file?.reference ?? null, taskReference: savedChips.task?.reference ?? null,
      }) ?? false;
    };
    if (enqueue) {
      const saved = structuredClone(doc);
      enqueue({
        roomId, replyTarget, content: text, attachments: chosen,
        callbacks: { onSend: p.onSend, onSendAttachment: p.onSendAttachment, onRefused: (_content, e) => takeBackRefused(saved, e) },
      });
      if (content.body) remember(doc, content.body);
      // The outbox owns the previews now.
      setAttachments([]);
      p.onDraftChange?.({ attachments: [] });
      clear();
      p.onClearReplyTarget?.();
      focusEnd();
      return;
    }
    // Direct: the composer empties at once; what fails comes back, so nothing typed is lost.
    setSubmitting(chosen.length > 0);
    setUploading(chosen.length > 0);
    if (chosen.length > 0) p.onSubmittingChange?.(true);
    const sentNames: string[] = [];
    try {
      for (const a of chosen) {
        try {
          if (!p.onSendAttachment) throw new Error('Attachment sending is unavailable');
          await p.onSendAttachment(await attachmentPayload(a.file));
          sentNames.push(a.file.name);
          removeAttachmentNode(a.id);
        } catch (e) {
          setFailedIds(new Set([a.id]));
          setError(t('attachment.uploadFailed'));
          throw e;
        }
      }
      if (!text) {
        clear();
        return;
      }
      const saved = structuredClone(editorValue(editor));
      clear();
      p.onClearReplyTarget?.();
      try {
        await p.onSend(sentNames.length ? { ...text, attachmentReferences: sentNames } : text);
        if (content.body) remember(saved, text.body);
      } catch (e) {
        // Nothing holds it but this composer: it goes back also where something new was typed.
        takeBackRefused(saved, e, true);
      }
    } catch {
      // The failed upload is marked; the text stays.
    } finally {
      if (chosen.length > 0) {
        setSubmitting(false);
        setUploading(false);
        p.onSubmittingChange?.(false);
      }
    }
  };

  /** Appends text at the end of the document, its lines as lines. */
  const appendText = (text: string) => {
    if (savingEdit.current) return void (heldKeys.current += text);
    Transforms.select(editor, Editor.end(editor, []));
    text.split(/\r?\n/).forEach((line, i) => {
      if (i > 0) editor.insertBreak();
      if (line) Editor.insertText(editor, line);
    });
    focusEnd();
  };

  // What was typed before the composer took the focus goes in first, as if typed here.
  const takeHeldKeys = () => {
    const held = composerKeys.take();
    if (held.length === 0 || latest.current.disabled) return;
    if (!editor.selection) Transforms.select(editor, Editor.end(editor, []));
    for (const key of held) {
      if (key.kind === 'text') Editor.insertText(editor, key.text);
      else if (latest.current.enterForNewline ? key.modifier : !key.shift) void submit();
      else editor.insertBreak();
    }
  };

  const rootRef = useRef<HTMLDivElement>(null);
  // Keys typed here right after a click that opens another conversation, which reached the page
  // before the click did, go back to the holder for that conversation's composer.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    return composerKeys.registerTakeBack(root, (text) => {
      // Asked once the focus has gone elsewhere, the editor has dropped its caret: the keys were
      // then typed at the end of the text, where it was.
      const at = editor.selection ?? Editor.range(editor, Editor.end(editor, []));
      if (!Range.isCollapsed(at)) return false;
      const start = Editor.before(editor, at.anchor, { distance: [...text].length, unit: 'character' });
      if (!start) return false;
      const typed = { anchor: start, focus: at.anchor };
      if (Editor.string(editor, typed) !== text) return false;
      Transforms.delete(editor, { at: typed });
      // The press took the focus elsewhere; a caret left in the text would bring it back here
      // (the page's selection moving within an editable focuses it).
      Transforms.deselect(editor);
      return true;
    });
  }, [editor]);
  // A click on the composer where nothing else takes it (around the text, beside the buttons)
  // puts the writing in the text.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const besideTheText = (e: MouseEvent): HTMLElement | null => {
      if (e.button !== 0 || !(e.target instanceof Element) || latest.current.disabled) return null;
      if (e.target.closest(kTakesClicks)) return null;
      const field = root.querySelector<HTMLElement>('.composer-editor');
      return field && !field.contains(e.target) ? field : null;
    };
    // The press itself would take the focus off the text until the click brings it back, and a
    // key typed in between (Enter right after the click, on a busy page) would go nowhere: the
    // text keeps the focus, or takes it at once.
    const onMouseDown = (e: MouseEvent) => {
      const field = besideTheText(e);
      if (!field) return;
      e.preventDefault();
      if (field.ownerDocument.activeElement !== field) field.focus({ preventScroll: true });
    };
    const onClick = (e: MouseEvent) => {
      if (e.button !== 0 || !(e.target instanceof Element) || latest.current.disabled) return;
      if (e.target.closest(kTakesClicks)) return;
      const field = root.querySelector('.composer-editor');
      if (!field) return;
      // Inside the text a click puts the caret where it lands; elsewhere the writing goes on at the end.
      if (!besideTheText(e)) {
        if (field.ownerDocument.activeElement === field) return;
        if (editor.selection) return focusSoon();
      }
      focusEnd();
    };
    root.addEventListener('mousedown', onMouseDown);
    root.addEventListener('click', onClick);
    return () => {
      root.removeEventListener('mousedown', onMouseDown);
      root.removeEventListener('click', onClick);
    };
  }, [editor, focusEnd, focusSoon]);
  const attachmentsPossible = () => {
    const p = latest.current;
    return !p.disabled && !submittingNow.current && !editRef.current && (!!p.onSendAttachment || !!p.onSubmitOptimistically);
  };
  useImperativeHandle(ref, () => ({
    addAttachments: (files) => attachmentsPossible() && addFiles(files),
    appendText: (text) => {
      if (!latest.current.disabled) appendText(text);
    },
    insertMention: ({ userId, displayName }) => {
      const p = latest.current;
      const joined = p.members ?? kNoMembers;
      // As a name in the timeline offers it: a joined member of a room of more than two.
      if (p.disabled || savingEdit.current || !joined.has(userId) || joined.size <= 2) return;
      insertMention(editor, userId, `@${displayName.trim() || localPartOf(userId)}`);
      focusSoon();
    },
  }));
  const dropOverlay = usePaneDropZone(rootRef, {
    acceptsFiles: attachmentsPossible,
    acceptsText: () => !latest.current.disabled,
    onFiles: (files) => void addFiles(files),
    onText: appendText,
  });

  /** Puts a pasted text that became a file back as text, on lines of its own. */
  const convertToText = (id: string) => {
    const attachment = attachmentsRef.current.find((a) => a.id === id);
    const [entry] = Editor.nodes(editor, { at: [], match: (n) => 'attachmentId' in n && n.attachmentId === id });
    if (!attachment?.pastedText || !entry) return;
    const at = Editor.before(editor, entry[1]) ?? Editor.start(editor, []);
    Transforms.removeNodes(editor, { at: entry[1] });
    Transforms.select(editor, at);
    const before = Editor.string(editor, { anchor: Editor.start(editor, at.path.slice(0, 1)), focus: at });
    const lines = attachment.pastedText.split(/\r?\n/);
    if (before.trim()) editor.insertBreak();
    lines.forEach((line, i) => {
      if (i > 0) editor.insertBreak();
      if (line) Editor.insertText(editor, line);
    });
    // Text after the chip on its line starts a line of its own too.
    const here = editor.selection?.anchor;
    if (here && Editor.string(editor, { anchor: here, focus: Editor.end(editor, here.path.slice(0, 1)) }).trim()) editor.insertBreak();
    focusEnd();
  };

  const removeAttachmentNode = (id: string) => {
    const [entry] = Editor.nodes(editor, { at: [], match: (n) => 'attachmentId' in n && n.attachmentId === id });
    if (entry) Transforms.removeNodes(editor, { at: entry[1] });
  };

  /** Puts a quick phrase in place of the text, after the attachments the document holds. */
  const insertPhrase = (phrase: SavedPhrase) => {
    const kept = attachmentNodes(editorValue(editor));
    const text = fromMessage(phrase, roomMentionName);
    replaceDocument(editor, kept.length ? [{ type: 'paragraph', children: kept }, ...text] : text);
    void savedPhrases.record(phrase);
  };

  /** Writes "/name " in place of the typed trigger, or at the cursor from the commands button. */
  const insertCommand = (name: string) => {
    if (trigger?.char === '/') {
      Transforms.select(editor, trigger.range);
      Transforms.delete(editor);
    } else if (!editor.selection) {
      Transforms.select(editor, Editor.end(editor, []));
    }
    Editor.insertText(editor, `/${name} `);
  };

  const choose = (index: number) => {
    if (!menu) return;
    const option = menu.options[index] ?? menu.options[0];
    if (!option) return;
    if (menu.kind === 'mention') {
      const mention = mentions.find((m) => m.id === option.key);
      if (trigger && mention) {
        insertMentionAt(editor, trigger.range, mention.id, mention.label, mention.type);
        if (mention.type === 'user' && ownUserId) recordRecentMention(pageStorage(), ownUserId, roomId, mention.id);
      }
    } else if (menu.kind === 'command' || menu.kind === 'commands') {
      insertCommand(option.key);
    } else if (menu.kind === 'recent') {
      const entry = recent[Number(option.key)];
      if (entry) replaceDocument(editor, structuredClone(entry.value));
    } else {
      const phrase = phrases[menu.options.indexOf(option)];
      if (phrase) insertPhrase(phrase);
    }
    closeMenu();
    ReactEditor.focus(editor);
  };

  const insertEmoji = (emoji: string) => {
    if (!editor.selection) Transforms.select(editor, Editor.end(editor, []));
    Editor.insertText(editor, emoji);
    setEmojiOpen(false);
    ReactEditor.focus(editor);
  };

  const openListMenu = (kind: ListMenu) => {
    setMenuClosed(false);
    setActive(null);
    setListMenu((open) => (open === kind ? null : kind));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (savingEdit.current) return holdKey(e);
    if (typedWithoutCaret(e)) return;
    if (menuOpen) {
      if (isComposing(e) && ['Enter', 'Tab', 'ArrowUp', 'ArrowDown'].includes(e.key)) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setActive((i) => ((i ?? defaultEntry) + step + options.length) % options.length);
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        choose(active < options.length ? active : 0);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        closeMenu();
        return;
      }
    }
    if (e.key === 'Enter' && !isComposing(e)) {
      const modifier = e.metaKey || e.ctrlKey;
      const sends = props.enterForNewline ? modifier : !e.shiftKey;
      e.preventDefault();
      if (sends) void submit();
      else {
        if (!editor.selection) Transforms.select(editor, Editor.end(editor, []));
        editor.insertBreak();
      }
      return;
    }
    if (e.key === 'ArrowUp' && !e.shiftKey && isEmptyValue(editorValue(editor)) && !editTarget) {
      // The messages sent from here come back.
      const inputs = recentKey ? loadRecentInputs(pageStorage(), recentKey) : [];
      if (inputs.length) {
        e.preventDefault();
        setRecent(inputs);
        setMenuClosed(false);
        setActive(null);
        setListMenu('recent');
      }
      return;
    }
  };

  // While an edit is being saved its text stays as it is: a typed character is held for later,
  // Backspace takes back the last one held, and any other key that would change the text or the
  // mode does nothing. Moving the caret and copying still work.
  const holdKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (isComposing(e)) return;
    const command = e.ctrlKey || e.metaKey;
    if (command && ['c', 'a'].includes(e.key.toLowerCase())) return;
    if (!command && !e.altKey && [...e.key].length === 1) heldKeys.current += e.key;
    else if (!command && e.key === 'Backspace') heldKeys.current = [...heldKeys.current].slice(0, -1).join('');
    else if (kCaretKeys.has(e.key) || (!command && e.key === 'Tab')) return;
    e.preventDefault();
  };

  // A key typed while the text has the focus but the page's selection is not in it (another
  // editor cleared it, or put it in its own text) goes nowhere in the web view, or into that
  // other text: no input follows it here. Such a key goes in here, at the editor's caret, and the
  // drawing puts the page's selection back in the text for the keys after it.
  const typedWithoutCaret = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.defaultPrevented || isComposing(e) || e.altKey || e.ctrlKey || e.metaKey) return false;
    const text = [...e.key].length === 1 ? e.key : null;
    if (text === null && e.key !== 'Backspace') return false;
    const field = e.currentTarget;
    if (field.ownerDocument.activeElement !== field) return false;
    const selection = field.ownerDocument.getSelection();
    const caretInText = !!selection && selection.rangeCount > 0 && field.contains(selection.anchorNode) && field.contains(selection.focusNode);
    if (caretInText) return false;
    e.preventDefault();
    if (!editor.selection) Transforms.select(editor, Editor.end(editor, []));
    if (text !== null) Editor.insertText(editor, text);
    else if (editor.selection && Range.isExpanded(editor.selection)) Editor.deleteFragment(editor);
    else Editor.deleteBackward(editor, { unit: 'character' });
    return true;
  };

  const renderElement = ({ element, attributes, children }: RenderElementProps) => {
    if (element.type === 'mention') {
      return (
        <span {...attributes} contentEditable={false} className="mention-pill" data-user-id={element.id}>
          {element.name}
          {children}
        </span>
      );
    }
    if (element.type === 'image' || element.type === 'file') {
      const attachment = attachments.find((a) => a.id === element.attachmentId);
      return (
        <AttachmentChip
          attributes={attributes}
          element={element}
          previewUrl={attachment?.previewUrl ?? ''}
          failed={failedIds.has(element.attachmentId) || !attachment}
          onConvertToText={attachment?.pastedText ? () => convertToText(element.attachmentId) : undefined}
          onPreview={element.type === 'image' && attachment ? () => void previewAttachedImage(attachment.file) : undefined}
        >
          {children}
        </AttachmentChip>
      );
    }
    return <p {...attributes}>{children}</p>;
  };

  const empty = isEmptyValue(value);
  const backToMain = props.onBackToMainTimeline ?? stackedBack;
  const referenceOn = !!fileChip?.on || !!taskChip?.on;
  const sendDisabled = !!props.disabled || !!props.isSending || submitting || (empty && !referenceOn);
  return (
    <div ref={rootRef} className="composer" aria-busy={submitting}
      onFocus={(e) => {
        if (e.target instanceof HTMLElement && e.target.isContentEditable) takeHeldKeys();
      }}
      onBlur={(e) => {
        // The editor misses a blur that comes while it is putting the page's selection in its
        // text (a key typed into it right before a click elsewhere). Believing itself focused, it
        // would go on setting the page's selection at each drawing, or clearing it, and take the
        // caret from where the focus went: another composer's text, where the keys typed then go
        // nowhere. The focus gone to another element, the editor knows it has lost it.
        const field = e.target;
        const to = e.relatedTarget;
        if (!(field instanceof HTMLElement) || !field.isContentEditable || !(to instanceof Node) || field.contains(to)) return;
        if (field.ownerDocument.activeElement === field) return;
        try {
          ReactEditor.blur(editor);
        } catch {
          // The editor is being drawn anew (its text replaced, an emoji just put in): it has no
          // node to blur, and takes the focus state afresh when it is drawn.
        }
      }}>
      {props.threadRootEventId ? (
        <div className="composer-thread-context">
          <span>{t('threadComposerContext')}</span>
          {props.threadContextTitle ? (
            <>
              <span aria-hidden="true">·</span>
              <span className="composer-thread-title" title={props.threadContextTitle}>{props.threadContextTitle}</span>
            </>
          ) : null}
          {backToMain ? (
            <button type="button" className="composer-thread-back" onClick={backToMain}>
              {t('backToMainTimeline')}
            </button>
          ) : null}
        </div>
      ) : null}
      {askedEdit ? <EditConfirmDialog onKeep={keepContent} onClearAndEdit={() => startEdit(askedEdit.target)} returnFocus={focusSoon} /> : null}
      {dropOverlay
        ? createPortal(
            <div className="composer-drop-overlay" role="status" style={dropOverlay.rect}>
              <span>{t(dropOverlay.kind === 'files' ? 'attachment.dropFiles' : 'attachment.dropText')}</span>
            </div>,
            document.body,
          )
        : null}
      <ComposerResizeHandle height={editorHeight} onChange={setEditorHeight} />
      {editTarget ? (
        <div className="composer-mode">
          <span>{t('edit.label')}</span>
          <span className="composer-mode-preview">{editTarget.body}</span>
          {/* Like Escape, cancelling waits for a save that runs: a failed save keeps its text. */}
          <button type="button" disabled={submitting} onClick={() => (clear(), props.onCancelEdit?.())}>
            {t('edit.cancel')}
          </button>
        </div>
      ) : replyTarget ? (
        <div className="composer-mode composer-reply">
          <ReplyQuote reply={replyTarget} ownUserId={ownUserId} onNavigate={navigateToEvent ?? undefined} nameFromContent />
          <button type="button" onClick={() => props.onClearReplyTarget?.()}>
            {t('reply.clear')}
          </button>
        </div>
      ) : null}
      {fileChip || taskChip ? (
        <div className="composer-references">
          {fileChip ? (
            <button type="button" className="composer-reference" aria-pressed={fileChip.on} aria-label={t('references.toggleFile')}
              title={fileChip.reference.path} onClick={() => setFileChip({ ...fileChip, on: !fileChip.on })}>
              {fileChip.reference.kind === 'directory' ? <Folder size={14} aria-hidden="true" /> : <FileText size={14} aria-hidden="true" />}
              <span>{lastPathSegment(fileChip.reference.path)}</span>
            </button>
          ) : null}
          {taskChip ? (
            <button type="button" className="composer-reference" aria-pressed={taskChip.on} aria-label={t('references.toggleTask')}
              title={taskChip.reference.slug} onClick={() => setTaskChip({ ...taskChip, on: !taskChip.on })}>
              <ListTodo size={14} aria-hidden="true" />
              <span>{taskChip.reference.title || taskChip.reference.slug}</span>
            </button>
          ) : null}
        </div>
      ) : null}
      {emojiOpen ? <EmojiPicker userId={ownUserId} onChoose={insertEmoji} onClose={closeEmoji} triggerRef={emojiButton} /> : null}
      {menuOpen && menu ? (
        <div ref={menuRef}>
          <ComposerMenu id={menuId} label={menu.label} options={options} active={active} onChoose={choose}
            onRemove={menu.kind === 'phrases' ? (i) => void savedPhrases.remove(phrases[i]) : undefined} />
        </div>
      ) : null}
      <div className="composer-row">
        <button
          type="button"
          className="composer-attach"
          aria-label={t('attachment.attach')}
          title={t('attachment.attach')}
          disabled={!!editTarget || submitting || !!props.disabled || (!props.onSendAttachment && !props.onSubmitOptimistically)}
          onClick={() => fileInput.current?.click()}
        >
          +
        </button>
        <div className="composer-tools">
          <button ref={emojiButton} type="button" className="composer-tool" aria-label={t('emojiLabel')} title={t('emojiLabel')}
            aria-expanded={emojiOpen} disabled={!!props.disabled}
            onMouseDown={(e) => e.preventDefault()} onClick={() => setEmojiOpen((open) => !open)}>
            ☺
          </button>
          {Object.keys(slashCommands ?? {}).length > 0 ? (
            <button type="button" className="composer-tool" aria-label={t('commandsMenuLabel')} title={t('commandsMenuLabel')}
              aria-expanded={listMenu === 'commands'} disabled={!!editTarget || submitting || !!props.disabled}
              onMouseDown={(e) => e.preventDefault()} onClick={() => openListMenu('commands')}>
              /
            </button>
          ) : null}
          <ScreenshotButton threadRootId={props.threadRootEventId ?? null} unavailable={!!editTarget || submitting || !!props.disabled}
            onCaptured={(file) => {
              if (addFiles([file])) focusSoon();
            }} />
          {props.onToggleAgentResponse ? (
            <button type="button" className="composer-tool composer-agent" aria-pressed={!!props.agentResponseEnabled}
              aria-label={t(props.agentResponseEnabled ? 'agentResponse.disable' : 'agentResponse.enable')}
              title={t(props.agentResponseEnabled ? 'agentResponse.disable' : 'agentResponse.enable')}
              disabled={!!props.agentResponsePending || !!props.disabled}
              onMouseDown={(e) => e.preventDefault()} onClick={props.onToggleAgentResponse}>
              <Bot size={16} aria-hidden="true" />
            </button>
          ) : null}
          {phrases.length > 0 ? (
            <button type="button" className="composer-tool" aria-label={t('savedPhrasesMenuLabel')} title={t('savedPhrasesMenuLabel')}
              aria-expanded={listMenu === 'phrases'} disabled={!!editTarget || submitting || !!props.disabled}
              onMouseDown={(e) => e.preventDefault()} onClick={() => openListMenu('phrases')}>
              ☰
            </button>
          ) : null}
        </div>
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            // The writing goes on in the text, not on the attach button.
            if (addFiles(Array.from(e.target.files ?? []))) focusSoon();
            e.target.value = '';
          }}
        />
        <Slate editor={editor} initialValue={initial} onChange={(v) => onChange(v as ComposerValue)}>
          <Editable
            className="composer-editor"
            style={editorStyle}
            aria-label={t('messageLabel')}
            aria-multiline
            role="textbox"
            aria-controls={menuOpen ? menuId : undefined}
            aria-activedescendant={menuOpen ? `${menuId}-${active}` : undefined}
            placeholder={t('composerPlaceholder')}
            renderPlaceholder={({ attributes, children }) => (
              <span {...attributes} className="composer-placeholder" style={{ ...attributes.style, opacity: 1 }}>
                {children}
              </span>
            )}
            readOnly={!!props.disabled}
            renderElement={renderElement}
            onKeyDown={onKeyDown}
            onPaste={(e) => {
              if (savingEdit.current) {
                e.preventDefault();
                heldKeys.current += e.clipboardData.getData('text/plain');
                return;
              }
              // A picture alone on the clipboard (a screenshot tool's copy) reaches the page's
              // paste event as nothing at all: only the webview's own paste reads it, and its
              // insertion brings the picture to the editor (insertData makes it an attachment).
              // Told it is handled, the editor leaves the paste to the webview.
              if (pasteOffersNothing(e.clipboardData)) return true;
              const now = new Date();
              const files = pastedFiles(e.clipboardData).map((f) => renamePastedImage(f, now));
              if (files.length) {
                if (editTarget) {
                  e.preventDefault();
                  setError(t('edit.referencesBlocked'));
                  return;
                }
                if (addFiles(files)) e.preventDefault();
                return;
              }
              // A copied piece of a composer comes back as it was, not as a text file.
              if (readPastedFragment(e.clipboardData)?.kind === 'fragment') return;
              const text = e.clipboardData.getData('text/plain');
              if (!editTarget && pastedTextBecomesFile(text) && addFiles([pastedTextFile(text, now)], text.length < kAlwaysFileFrom ? text : undefined)) {
                e.preventDefault();
              }
            }}
          />
        </Slate>
        <button type="button" className="composer-send" disabled={sendDisabled} aria-busy={props.isSending || undefined}
          onClick={() => void submit()}>
          {props.isSending ? <span className="spinner spinner-small" aria-hidden="true" data-testid="composer-send-spinner" /> : null}
          {t('sendLabel')}
        </button>
      </div>
      {error && (
        <p role="alert" className="composer-error">
          {error}
        </p>
      )}
      {uploading && (
        <div className="composer-cover" aria-label={t('sendingLabel')} role="status">
          <span className="spinner" aria-hidden="true" />
        </div>
      )}
    </div>
  );
}
