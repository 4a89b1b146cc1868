// A message that carries forwarded messages as one bundle: a card with the bundle's title and the
// first lines, which opens the whole set as read-only message rows.
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useContext, useMemo, useState, type ReactNode } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import type { MessageContent, MessageMedia, TimelineItem, TimelineMessage } from '../../api/room-types';
import { displayName } from '../../shared/helpers';
import { BundledMessageView } from './bundled-message';
import { mediaLabel } from '../../shared/room-list-model';
import { formatTimeLabel, hasTimeLabel, startsGroup } from './timeline-rows';
import styles from './rooms.module.css';

/** A forwarded message as the bundle holds it: who sent it, when, and its Matrix content. */
export interface ForwardBundleItem {
  sender: string;
  senderDisplayName?: string | null;
  senderAvatarUrl?: string | null;
  originServerTs: number;
  content: Record<string, unknown>;
}

export interface ForwardBundle {
  title: string;
  items: ForwardBundleItem[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const count = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

function bundleItem(v: unknown): ForwardBundleItem | null {
  if (!isObject(v) || typeof v.sender !== 'string' || !isObject(v.content)) return null;
  return {
    sender: v.sender,
    senderDisplayName: text(v.senderDisplayName),
    senderAvatarUrl: text(v.senderAvatarUrl),
    originServerTs: count(v.originServerTs) ?? 0,
    content: v.content,
  };
}

/** The bundle a message or a forwarded content carries, read leniently: bad items are left out. */
export function readForwardBundle(v: unknown): ForwardBundle | null {
  if (!isObject(v) || typeof v.title !== 'string' || !Array.isArray(v.items)) return null;
  const items: ForwardBundleItem[] = [];
  for (const item of v.items) {
    const read = bundleItem(item);
    if (read) items.push(read);
  }
  return { title: v.title, items };
}

function media(content: Record<string, unknown>): MessageMedia {
  const info = isObject(content.info) ? content.info : {};
  const file = isObject(content.file) ? content.file : null;
  return {
    source: text(content['tamsi.resolved_media_source']) ?? text(content.url) ?? (file ? text(file.url) : null),
    encryptedFile: file ?? undefined,
    filename: text(content.filename) ?? text(content.body),
    mimetype: text(info.mimetype),
    size: count(info.size),
    width: count(info.w),
    height: count(info.h),
  };
}

function itemContent(content: Record<string, unknown>): MessageContent {
  const info = isObject(content.info) ? content.info : {};
  switch (content.msgtype) {
    case 'm.image':
      return { kind: 'image', media: media(content), width: count(info.w), height: count(info.h), blurhash: text(info['xyz.amorgos.blurhash']) };
    case 'm.file':
      return { kind: 'file', media: media(content) };
    default:
      return { kind: 'text' };
  }
}

/** The bundle's items as read-only timeline messages, each with an id of its own. */
export function bundleMessages(message: TimelineMessage, bundle: ForwardBundle): TimelineItem[] {
  return bundle.items.map((item, index) => {
    const id = `${message.itemId}:forward:${index}`;
    const c = item.content;
    const markdown = isObject(c['tamsi.markdown']) ? c['tamsi.markdown'] : null;
    const nested = readForwardBundle(c['tamsi.forward_bundle']);
    const forwarded: TimelineMessage = {
      itemId: id,
      eventId: id,
      renderKey: id,
      sender: item.sender,
      senderDisplayName: item.senderDisplayName,
      senderAvatarUrl: item.senderAvatarUrl,
      originServerTs: item.originServerTs,
      msgtype: text(c.msgtype),
      body: text(c.body) ?? '',
      formattedBody: text(c.formatted_body),
      markdown: markdown !== null,
      markdownHtml: markdown?.html === true,
      content: itemContent(c),
      sendState: 'sent',
      isOwn: false,
      ...(nested ? { forwardBundle: nested } : {}),
    };
    return { kind: 'message', message: forwarded };
  });
}

/** One line of the card: the room list's preview of a forwarded content, or nothing. */
export function itemPreview(content: Record<string, unknown>, t: TFunction<'rooms'>): string | null {
  const msgtype = text(content.msgtype);
  if (msgtype && kMediaTypes.has(msgtype)) {
    return mediaLabel({ msgtype, filename: msgtype === 'm.file' ? (text(content.filename) ?? text(content.body)) : null }, t);
  }
  if (readForwardBundle(content['tamsi.forward_bundle'])) return t('latest.chatHistory');
  const body = text(content.body)?.trim();
  return body ? body : null;
}

const kMediaTypes = new Set(['m.image', 'm.video', 'm.audio', 'm.sticker', 'm.file']);

interface Props {
  message: TimelineMessage;
  bundle: ForwardBundle;
  roomId: string;
  renderBody: (message: TimelineMessage) => ReactNode;
  /** Opens a forwarded picture, as the timeline's own pictures open. */
  onOpenImage?: (message: TimelineMessage) => void;
}

export function ForwardBundleCard({ message, bundle, roomId, renderBody, onOpenImage }: Props) {
  const { t, i18n } = useTranslation('message');
  const { t: tRooms } = useTranslation('rooms');
  const { t: tRoom } = useTranslation('room');
  const Row = useContext(BundledMessageView);
  const [open, setOpen] = useState(false);
  const lines = useMemo(() => {
    const out: string[] = [];
    for (const item of bundle.items.slice(0, 2)) {
      const preview = itemPreview(item.content, tRooms);
      if (preview) out.push(`${displayName(item.senderDisplayName, item.sender)}: ${preview}`);
    }
    return out;
  }, [bundle, tRooms]);
  const items = useMemo(() => (open ? bundleMessages(message, bundle) : []), [open, message, bundle]);
  const title = t('forward.bundleTitle', { name: bundle.title });
  return (
    <>
      <button type="button" className={styles.bundleCard} onClick={() => setOpen(true)}>
        <span className={styles.bundleTitle}>{title}</span>
        {lines.length > 0
          ? lines.map((line, i) => <span key={i} className={styles.bundleLine}>{line}</span>)
          : <span className={styles.bundleLine}>{t('forward.bundleSummary', { count: bundle.items.length })}</span>}
      </button>
      {open ? (
        <Dialog.Root open onOpenChange={(next) => !next && setOpen(false)}>
          <Dialog.Portal>
            <Dialog.Overlay className="dialog-overlay" />
            <Dialog.Content className={`dialog-content ${styles.bundleDialog}`} aria-describedby={undefined}>
              <div className={styles.bundleDialogHead}>
                <Dialog.Title className={styles.bundleTitle}>{title}</Dialog.Title>
                <Dialog.Close className={styles.iconButton} aria-label={tRoom('settings.close')}><X size={16} aria-hidden="true" /></Dialog.Close>
              </div>
              <div className={styles.bundleRows}>
                {items.map((item, index) => item.kind === 'message' ? (
                  <div key={item.message.itemId}>
                    {hasTimeLabel(items, index) ? <div className={styles.timeLabel}>{formatTimeLabel(item.message.originServerTs, i18n.language)}</div> : null}
                    {Row ? <Row message={item.message} roomId={roomId} groupStart={startsGroup(items, index)} renderBody={renderBody}
                      onOpenImage={onOpenImage} /> : null}
                  </div>
                ) : null)}
              </div>
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      ) : null}
    </>
  );
}
