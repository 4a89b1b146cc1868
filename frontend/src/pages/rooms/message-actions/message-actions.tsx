// The message menu: a right click of the row, or the context-menu key while the row has the
// focus; a token-usage card also carries it behind a "Message actions" button. Reply, edit, forward and selection
// go to the pane; reactions, copy, view source, retry, withdraw and delete are carried out here.
import * as ContextMenu from '@radix-ui/react-context-menu';
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { useContext, useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { logWarning } from '../../../api/frontend-log';
import { matrixApi } from '../../../api/matrix-api';
import { QueryClientContext } from '@tanstack/react-query';
import { refreshAfterTimelineChange } from '../../../data/timeline-refresh';
import { copyTextToClipboard } from '../../../bootstrap/external';
import type { ReplyTarget } from '../composer/types';
import { EmojiPicker } from '../emoji-picker/emoji-picker';
import { composerKeys } from '../../../ui/held-keys';
import { paintSelection, selectedRangeIn } from '../../../ui/selection-highlight';
import { usePaneOutbox } from '../pane-outbox';
import { useReactionToggle } from '../reaction-toggle';
import { ConfirmRemoveDialog } from './confirm-remove-dialog';
import { menuEntries, replyTargetOf, type ActionMessage, type MenuAction, type MenuConditions } from './menu-entries';
import { useSharedTranslation } from '../../../i18n/shared-translation';
import './message-actions.css';

const kPickerWidth = 320;
const kPickerHeight = 360;
const kPickerMargin = 8;

/**
 * Where the picker's box goes for a menu entry: above it when there is room, else below, and
 * always inside the window. The answer is the picker's bottom left corner, since it opens upwards.
 */
export function pickerPlace(entry: { left: number; top: number; bottom?: number }, view = { width: window.innerWidth, height: window.innerHeight }) {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
  const above = entry.top - kPickerMargin - kPickerHeight;
  const top = above >= kPickerMargin ? above : (entry.bottom ?? entry.top) + kPickerMargin;
  return {
    left: clamp(entry.left, kPickerMargin, view.width - kPickerWidth - kPickerMargin),
    top: clamp(top, kPickerMargin, view.height - kPickerHeight - kPickerMargin) + kPickerHeight,
  };
}

/**
 * Whether the composers the menu's reply, edit and fork write in are busy, read while a menu is
 * open (so a row is not drawn again when an upload starts). `get` keeps its answer between changes.
 */
export interface ComposerBusy {
  subscribe: (listener: () => void) => () => void;
  get: () => Pick<MenuConditions, 'composerSubmitting' | 'composerEditing' | 'mainComposerSubmitting' | 'mainComposerEditing'>;
}

export interface MessageActionsProps {
  message: ActionMessage;
  roomId: string;
  threadRootEventId?: string | null;
  conditions?: MenuConditions;
  /** The composers' state, which disables reply, edit and fork while it lasts. */
  busy?: ComposerBusy;
  /** Event ids folded into this row besides its own (for the event source window). */
  mergedEventIds?: string[];
  onReply?: (target: ReplyTarget) => void;
  /** Opens the thread whose root is this message, with the message as the reply target. */
  onReplyInThread?: (target: ReplyTarget) => void;
  onEdit?: (message: ActionMessage) => void;
  onForward?: (message: ActionMessage) => void;
  onStartSelection?: (message: ActionMessage) => void;
  /** Starts a fork or clone of the agent conversation at this message in the pane's composer. */
  onFork?: (target: ReplyTarget) => void;
  /** In a thread pane: shows this message's place in the main timeline. */
  onLocateInMainTimeline?: (eventId: string) => void;
  /** Keeps the message as a quick phrase of the signed-in user. */
  onSavePhrase?: (message: ActionMessage) => void;
  /** The signed-in user, whose recent emoji the picker offers. */
  ownUserId?: string | null;
  /**
   * The row; a right click on it, or the context-menu key (Shift+F10) while it has the focus,
   * opens the same menu. Given as a function, it draws the row around the menu's button itself.
   */
  children?: ReactNode | ((button: ReactNode) => ReactNode);
}

/** The highlight that keeps the text selected in a row painted while its menu is open. */
export const kMessageContextSelection = 'message-context-selection';

const logFailure = (what: string) => (error: unknown) => logWarning(what, error);

type Kit = typeof DropdownMenu | typeof ContextMenu;

const kNotBusy = {};
const kNoSubscription = () => () => {};

/** A menu's entries, drawn when its content is (while it is open), not with every row. */
function MenuItems({ draw, busy }: { draw: (busy: MenuConditions) => ReactNode; busy?: ComposerBusy }) {
  const flags = useSyncExternalStore(busy?.subscribe ?? kNoSubscription, busy?.get ?? (() => kNotBusy));
  return <>{draw(flags)}</>;
}

export function MessageActions(props: MessageActionsProps) {
  const { t } = useSharedTranslation('message');
  const { message, roomId } = props;
  const thread = props.threadRootEventId ?? null;
  // The menu is also shown on its own (previews, tests): without a page cache there is nothing to refresh.
  const client = useContext(QueryClientContext);
  const toggleReaction = useReactionToggle();
  const paneOutbox = usePaneOutbox();
  const [hit, setHit] = useState<{ selectedText?: string; linkAddress?: string }>({});
  // The selected text the right click found in the row: painted while the menu is open.
  const selectedRange = useRef<Range | null>(null);
  const [confirm, setConfirm] = useState<'redact' | 'delete' | null>(null);
  // The full emoji picker, opened from the reaction menu where its entry was.
  const [picker, setPicker] = useState<{ left: number; top: number } | null>(null);
  // The row stays marked while one of its menus or its emoji picker is open.
  const [buttonMenuOpen, setButtonMenuOpen] = useState(false);
  const [contextMenuOpen, setContextMenuOpen] = useState(false);
  const marked = buttonMenuOpen || contextMenuOpen || picker !== null;
  const buttonEntries = menuEntries(message, props.conditions ?? {});
  // What a right click hit only adds to the entries, once the menu opens.
  const contextEntries = (busy: MenuConditions) => menuEntries(message, { ...props.conditions, ...hit, ...busy });

  // Reply and edit move focus to the composer; closing the menu must not take it back.
  const focusMoved = useRef(false);
  const keepFocus = (e: Event) => {
    if (focusMoved.current) e.preventDefault();
    focusMoved.current = false;
  };

  const run = (action: MenuAction, item: Element | null) => {
    focusMoved.current = action === 'reply' || action === 'replyInThread' || action === 'edit' || action === 'fork' || action === 'clone';
    // The composer is drawn (a thread's, an edit's) after the menu has closed: what is typed
    // meanwhile is held for it, not taken by the closing menu or lost on the page.
    if (focusMoved.current) composerKeys.hold(document, item?.closest('[role="menu"]') ?? item);
    switch (action) {
      case 'reply': {
        const target = replyTargetOf(message);
        if (target) props.onReply?.(target);
        break;
      }
      case 'replyInThread': {
        const target = replyTargetOf(message);
        if (target) props.onReplyInThread?.(target);
        break;
      }
      case 'copy':
        void copyTextToClipboard(message.body).catch(logFailure('Failed to copy message'));
        break;
      case 'copyAgentError':
        void copyTextToClipboard(JSON.stringify(message.agentError, null, 2)).catch(logFailure('Failed to copy error info'));
        break;
      case 'copyConversationId':
        if (message.conversationId) void copyTextToClipboard(message.conversationId).catch(logFailure('Failed to copy conversation ID'));
        break;
      case 'fork':
      case 'clone': {
        const target = replyTargetOf(message);
        if (target?.forkCommand) props.onFork?.(target);
        break;
      }
      case 'locateInMainTimeline':
        if (message.eventId) props.onLocateInMainTimeline?.(message.eventId);
        break;
      case 'copySelectedText':
        if (hit.selectedText) void copyTextToClipboard(hit.selectedText).catch(logFailure('Failed to copy text'));
        break;
      case 'copyLinkAddress':
        if (hit.linkAddress) void copyTextToClipboard(hit.linkAddress).catch(logFailure('Failed to copy link'));
        break;
      case 'forward':
        props.onForward?.(message);
        break;
      case 'multiSelect':
        props.onStartSelection?.(message);
        break;
      case 'edit':
        props.onEdit?.(message);
        break;
      case 'savePhrase':
        props.onSavePhrase?.(message);
        break;
      case 'viewSource':
        if (message.eventId)
          void matrixApi
            .openEventSourceWindow({ roomId, eventId: message.eventId, mergedEventIds: (props.mergedEventIds ?? []).filter((id) => id !== message.eventId) })
            .catch(logFailure('Failed to open event source'));
        break;
      case 'redact':
      case 'delete':
        setConfirm(action);
        break;
      case 'addReaction':
        break;
    }
  };

  const react = (key: string) => {
    if (message.eventId) toggleReaction(roomId, thread, message.eventId, key);
  };

  const items = (Kit: Kit, list: typeof buttonEntries) =>
    list.map(({ action, disabled }) =>
      action === 'addReaction' ? (
        <Kit.Item key={action} className="message-menu-item" disabled={disabled} onSelect={(e) => {
          // The picker opens where the entry stood, once the menu has closed.
          const item = e.target instanceof Element ? e.target : null;
          const box = item?.getBoundingClientRect() ?? { left: 0, top: window.innerHeight };
          focusMoved.current = true;
          setPicker(pickerPlace(box));
        }}>
          {t('actions.addReaction')}
        </Kit.Item>
      ) : (
        <Kit.Item
          key={action}
          className={`message-menu-item${action === 'redact' || action === 'delete' ? ' destructive' : ''}`}
          disabled={disabled}
          onSelect={(e) => run(action, e.target instanceof Element ? e.target : null)}
        >
          {t(`actions.${action}`)}
        </Kit.Item>
      ),
    );

  const onContextMenuCapture = (e: MouseEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    const link = target?.closest('a[href]')?.getAttribute('href') ?? undefined;
    const range = selectedRangeIn(e.currentTarget);
    const selected = range?.toString().trim();
    selectedRange.current = selected ? range : null;
    setHit({ linkAddress: link, selectedText: selected || undefined });
  };
  useEffect(() => {
    const range = selectedRange.current;
    if (!contextMenuOpen || !range) return;
    return paintSelection(kMessageContextSelection, range);
  }, [contextMenuOpen]);

  // The context-menu key and Shift+F10 open the menu where the focus is, as a right click there
  // would: the browser does not always turn the key into a context-menu event of its own.
  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return;
    // Keys inside the open menu reach the row through the portal; they are the menu's own.
    if (!(e.target instanceof Element) || !e.currentTarget.contains(e.target)) return;
    e.preventDefault();
    const box = e.target.getBoundingClientRect();
    e.target.dispatchEvent(new window.MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      clientX: box.left + Math.min(16, box.width / 2),
      clientY: box.top + Math.min(16, box.height / 2),
    }));
  };

  const dialog = (
    <>
    {/* Placed on the window, not in the row: the timeline's rows are moved into place and
        clipped by their list, which would hold a fixed box inside them. */}
    {picker ? createPortal(
      <div className="message-emoji-picker" style={{ left: picker.left, top: picker.top }}>
        <EmojiPicker userId={props.ownUserId ?? null} onClose={() => setPicker(null)}
          onChoose={(emoji) => {
            setPicker(null);
            react(emoji);
          }} />
      </div>,
      document.body,
    ) : null}
    {confirm ? <ConfirmRemoveDialog
      kind={confirm}
      onClose={() => setConfirm(null)}
      onConfirm={() =>
        confirm === 'redact'
          ? matrixApi.redactTimelineMessage(roomId, message.eventId ?? '').then(() => refreshAfterTimelineChange(client, 'redact', roomId, thread))
          : message.itemId.startsWith('outbox:')
            ? Promise.resolve(paneOutbox?.discard(message.itemId))
            : matrixApi.deleteFailedTimelineMessage(roomId, thread, message.itemId).then(() => refreshAfterTimelineChange(client, 'deleteFailed', roomId, thread))
      }
    /> : null}
    </>
  );

  const menuLabel = t('actions.messageActions');
  // A row opens its menu by a right click; only a token-usage card (and the menu drawn on its own)
  // shows the button.
  const withButton = props.children === undefined || message.tokenUsage === true;
  const button =
    withButton && buttonEntries.length > 0 ? (
      <DropdownMenu.Root modal={false} onOpenChange={setButtonMenuOpen}>
        <DropdownMenu.Trigger className="message-actions-button" aria-label={menuLabel}>
          ⋯
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="message-menu" align="end" collisionPadding={8} aria-label={menuLabel} onCloseAutoFocus={keepFocus}>
            <MenuItems busy={props.busy} draw={(busy) => items(DropdownMenu, menuEntries(message, { ...props.conditions, ...busy }))} />
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    ) : null;

  if (props.children === undefined) {
    return (
      <>
        {button}
        {dialog}
      </>
    );
  }
  return (
    <>
      <ContextMenu.Root modal={false} onOpenChange={(open) => {
        setContextMenuOpen(open);
        if (!open) {
          setHit({});
          selectedRange.current = null;
        }
      }}>
        {/* What the right click hit never decides whether there is a menu: it only adds to one. */}
        <ContextMenu.Trigger asChild disabled={buttonEntries.length === 0}>
          {/* The row only passes on the menu key of what has the focus inside it (a message row or its button). */}
          {/* eslint-disable-next-line jsx-a11y/no-static-element-interactions */}
          <div className="message-actions-row" data-slot="context-menu-trigger" data-menu-open={marked ? '' : undefined}
            onContextMenuCapture={onContextMenuCapture}
            onKeyDown={onMenuKey}>
            {typeof props.children === 'function' ? props.children(button) : <>{props.children}{button}</>}
          </div>
        </ContextMenu.Trigger>
        <ContextMenu.Portal>
          <ContextMenu.Content className="message-menu" aria-label={menuLabel} onCloseAutoFocus={keepFocus}>
            <MenuItems busy={props.busy} draw={(busy) => items(ContextMenu, contextEntries(busy))} />
          </ContextMenu.Content>
        </ContextMenu.Portal>
      </ContextMenu.Root>
      {dialog}
    </>
  );
}
