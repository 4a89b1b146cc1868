// An interactive card: title, content blocks drawn from data (markdown only through the
// sanitising renderer), then the result line or the actions, whose inputs are collected inline
// and sent once as a card receipt.
import { usePaneSendFocus } from '../pane-focus';
import { useTimelineRefresh } from '../../../data/timeline-refresh';
import { Check, Copy } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { useImageUrl } from '../../../data/media-bytes';
import { RichText } from '../../../ui/rich-text';
import { imageBox } from '../timeline-rows';
import { agentCommands } from './agent-commands';
import { mayAnswer, useAgentPane } from './agent-pane';
import type { Card, CardAction, CardBlock, CardField, CardResult } from '../../../shared/agent-values';
import { ChoiceInput, FormInput, TextInput } from './answer-inputs';
import { answerOf, cardReceiptContent, emptyDraft, isValid, withDefaults, type CardReceiptContent, type Draft } from './answers';
import { useSendOnce } from './send-once';
import styles from './agent-content.module.css';

const isWebLink = (text: string | null) => !!text && /^https?:\/\//i.test(text);

function PathValue({ value }: { value: string }) {
  const { t } = useTranslation('message');
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <span className={styles.path}>
      <code>{value}</code>
      <button type="button" className={styles.iconButton} aria-label={t('card.copyValue', { value })}
        onClick={() => void navigator.clipboard?.writeText(value).then(() => setCopied(true), () => {})}>
        {copied ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
      </button>
    </span>
  );
}

function FieldValue({ field }: { field: CardField }) {
  if (field.valueType === 'link') {
    const target = isWebLink(field.href) ? field.href : isWebLink(field.value) ? field.value : null;
    return target ? <a href={target} target="_blank" rel="noreferrer noopener">{field.value}</a> : <>{field.value}</>;
  }
  if (field.valueType === 'badge') return <span className={styles.badge}>{field.value}</span>;
  if (field.valueType === 'path') return <PathValue value={field.value} />;
  return <>{field.value}</>;
}

interface BlockProps {
  message: TimelineMessage;
  roomId: string;
}

function Collapsible({ summary, blocks, message, roomId }: BlockProps & { summary: string; blocks: CardBlock[] }) {
  const { t } = useTranslation('message');
  const [open, setOpen] = useState(false);
  return (
    <div className={styles.collapsible}>
      <button type="button" className={styles.toggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {summary ? `${summary} · ` : ''}{t(open ? 'card.hideDetails' : 'card.showDetails')}
      </button>
      {open ? <Blocks blocks={blocks} message={message} roomId={roomId} /> : null}
    </div>
  );
}

function ImageBlock({ block, message, roomId }: { block: Extract<CardBlock, { type: 'image' }>; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('message');
  const box = imageBox(block.width, block.height);
  const media = { source: block.mxcUri, width: block.width, height: block.height };
  // A card's image is the picture itself, not a scaled thumbnail of it.
  const { url, failed } = useImageUrl({ roomId, createdAtMs: message.originServerTs, media }, true);
  const alt = block.alt ?? t('card.imageFailed');
  if (failed) return <div className={styles.imagePlaceholder} role="img" aria-label={alt}>{alt}</div>;
  return (
    <div className={styles.image} style={{ width: box.width, height: box.height }}>
      {url ? <img src={url} alt={block.alt ?? ''} width={box.width} height={box.height} loading="lazy" /> : null}
    </div>
  );
}

function Block({ block, message, roomId }: BlockProps & { block: CardBlock }) {
  const { t } = useTranslation('message');
  switch (block.type) {
    case 'markdown':
      return <RichText message={{ body: block.markdown, markdown: true }} />;
    case 'note':
      return <div className={styles.note}><RichText message={{ body: block.markdown, markdown: true }} /></div>;
    case 'fields':
      return (
        <dl className={styles.fields}>
          {block.fields.map((f, i) => (
            <div key={`${i}:${f.label}`} className={styles.fieldRow}>
              <dt>{f.label}</dt>
              <dd><FieldValue field={f} /></dd>
            </div>
          ))}
        </dl>
      );
    case 'divider':
      return <hr className={styles.divider} />;
    case 'collapsible':
      return <Collapsible summary={block.summary} blocks={block.blocks} message={message} roomId={roomId} />;
    case 'image':
      return <ImageBlock block={block} message={message} roomId={roomId} />;
    default:
      return <p className={styles.hint}>{t('agent.unsupported')}</p>;
  }
}

function Blocks({ blocks, message, roomId }: BlockProps & { blocks: CardBlock[] }) {
  return <>{blocks.map((b, i) => <Block key={i} block={b} message={message} roomId={roomId} />)}</>;
}

const kResultGlyphs: Record<string, string> = { confirmed: '✅', rejected: '↩', submitted: '✔' };
const kResultLabels = {
  confirmed: 'card.resultConfirmed', rejected: 'card.resultRejected', submitted: 'card.resultSubmitted', other: 'card.resultOther',
} as const;

function pad(n: number) {
  return String(n).padStart(2, '0');
}

function ResultLine({ result }: { result: CardResult }) {
  const { t } = useTranslation('message');
  const status = (result.status in kResultGlyphs ? result.status : 'other') as keyof typeof kResultLabels;
  const parts = [`${kResultGlyphs[status] ?? '•'} ${t(kResultLabels[status])}`];
  const who = result.operatorDisplayName ?? result.operator;
  if (who) parts.push(who);
  if (result.completedAt !== null) {
    const d = new Date(result.completedAt);
    if (!Number.isNaN(d.getTime())) {
      parts.push(`${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`);
    }
  }
  return <p className={styles.result}>{parts.join(' · ')}</p>;
}

function ActionInput({ action, draft, disabled, onChange }: { action: CardAction; draft: Draft; disabled: boolean; onChange: (d: Draft) => void }) {
  const schema = action.inputSchema;
  if (schema.type === 'choice') {
    return <ChoiceInput texts="card" options={schema.options} multiSelect={schema.multiSelect} draft={draft} disabled={disabled} onChange={(d) => onChange(d)} />;
  }
  if (schema.type === 'text') {
    return <TextInput draft={draft} disabled={disabled} multiline={schema.multiline} placeholder={schema.placeholder} label={action.label} onChange={onChange} />;
  }
  if (schema.type === 'form') return <FormInput texts="card" fields={schema.fields} draft={draft} disabled={disabled} onChange={onChange} />;
  return null;
}

/** One action's button, its input panel and its send. */
function Actions({ message, roomId, card }: { message: TimelineMessage; roomId: string; card: Card }) {
  const { t } = useTranslation('message');
  const { threadRootEventId, ownUserId, readOnly } = useAgentPane();
  const [openId, setOpenId] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [pressed, setPressed] = useState<string | null>(null);
  const refresh = useTimelineRefresh();
  const sendFocus = usePaneSendFocus();
  const run = useCallback(
    (content: CardReceiptContent) => {
      sendFocus();
      return agentCommands.sendCardReceipt(roomId, threadRootEventId, content).then((itemId) => {
        refresh('send', roomId, threadRootEventId);
        return itemId;
      });
    },
    [roomId, threadRootEventId, refresh, sendFocus],
  );
  const cardEventId = message.eventId ?? '';
  // One card is answered once: every action shares the card's send.
  const { status, send } = useSendOnce(`card:${roomId}:${cardEventId}:${card.idempotencyKey ?? ''}`, run);
  if (status === 'sent') return <p className={styles.result}>{t('card.submitted')}</p>;
  const allowed = mayAnswer(card.assignee, ownUserId);
  const blocked = !allowed || readOnly || !cardEventId || message.sendState === 'failed' || status === 'sending';
  const press = (action: CardAction) => {
    if (action.inputSchema.type !== 'none') {
      setOpenId(action.actionId);
      setDraft(action.inputSchema.type === 'form' ? withDefaults(emptyDraft(), action.inputSchema.fields) : emptyDraft());
      return;
    }
    setPressed(action.actionId);
    send(() => cardReceiptContent(cardEventId, action.actionId, action.inputSchema, null, card.idempotencyKey));
  };
  const open = card.actions.find((a) => a.actionId === openId) ?? null;
  const submit = (action: CardAction) => {
    setPressed(action.actionId);
    send(() => cardReceiptContent(cardEventId, action.actionId, action.inputSchema, answerOf(action.inputSchema, draft), card.idempotencyKey));
  };
  const variant = (a: CardAction) => (a.style === 'primary' ? 'default' : a.style === 'destructive' ? 'destructive' : 'outline');
  return (
    <>
      {!allowed && card.assignee ? <p className={styles.hint}>{t('card.assignedTo', { user: card.assignee })}</p> : null}
      <div className={styles.actions}>
        {card.actions.map((a, i) => (
          <span key={`${i}:${a.actionId}`} className={styles.action}>
            <Button size="sm" variant={variant(a)} disabled={blocked || !a.enabled} onClick={() => press(a)}>
              {status === 'sending' && pressed === a.actionId ? t('card.submitting') : a.label}
            </Button>
            {!a.enabled && a.disabledReason ? <span className={styles.hint}>{a.disabledReason}</span> : null}
            {status === 'failed' && pressed === a.actionId ? <span className={styles.error} role="alert">{t('card.sendFailed')}</span> : null}
          </span>
        ))}
      </div>
      {open ? (
        <div className={styles.inputPanel}>
          <ActionInput action={open} draft={draft} disabled={blocked} onChange={setDraft} />
          <Button size="sm" disabled={blocked || !isValid(open.inputSchema, draft)} onClick={() => submit(open)}>
            {status === 'sending' ? t('card.submitting') : t('card.submit')}
          </Button>
        </div>
      ) : null}
    </>
  );
}

export function InteractiveCard({ message, roomId, card }: { message: TimelineMessage; roomId: string; card: Card }) {
  return (
    <div className={styles.card} data-agent-content="card">
      {card.title ? <div className={styles.cardTitle}>{card.title}</div> : null}
      <Blocks blocks={card.blocks} message={message} roomId={roomId} />
      {card.result ? <ResultLine result={card.result} /> : card.actions.length > 0 ? <Actions message={message} roomId={roomId} card={card} /> : null}
    </div>
  );
}
