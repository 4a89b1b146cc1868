// An agent's turn while it runs and after: the blocks of its process stream (text, reasoning,
// tool calls, errors), read from the bridge's stream through the shared stream store. Only this
// row subscribes to the stream, so a streamed delta redraws the row and nothing else of the
// timeline. A live turn shows its blocks as they come; a finished one folds them under "Process
// details" and loads them only when opened.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { useProcessStream, type StreamBlock } from '../../../data/process-stream';
import { useSession } from '../../../main/auth-guard';
import { RichText } from '../rich-text';
import { isRecord, nonBlank, readToolCall } from './agent-values';
import { ToolCallCard } from './tool-call-card';
import styles from './agent-content.module.css';

export interface ProcessRef {
  processId: string;
  bridgeId: string | null;
  streaming: boolean;
}

export function readProcess(v: unknown): ProcessRef | null {
  if (!isRecord(v) || !nonBlank(v.processId)) return null;
  return { processId: v.processId as string, bridgeId: nonBlank(v.bridgeId), streaming: v.streaming === true };
}

function Block({ block, message, roomId }: { block: StreamBlock; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('room');
  if (block.kind === 'tool') {
    const call = readToolCall(block.toolCall);
    return call ? <div className={styles.indented}><ToolCallCard message={message} roomId={roomId} call={call} /></div> : null;
  }
  if (block.kind === 'reasoning') {
    const seconds = block.durationMs ? Math.max(1, Math.ceil(block.durationMs / 1000)) : null;
    return (
      <div className={styles.indented}>
        <div className={styles.hint}>{block.active ? t('reasoning.thinking') : seconds ? t('reasoning.thoughtFor', { seconds }) : t('reasoning.thought')}</div>
        <pre className={styles.reasoningText}>{block.text}</pre>
      </div>
    );
  }
  if (block.kind === 'error') return <p className={styles.error}>{block.text}</p>;
  return <RichText message={{ body: block.text, markdown: true }} />;
}

const isDetail = (b: StreamBlock) => b.kind === 'reasoning' || b.kind === 'tool';

/** The agent's final reply, folded into its stream message by the timeline. */
const foldedReply = (m: TimelineMessage): TimelineMessage | null =>
  (isRecord(m.processResponse) && typeof m.processResponse.sender === 'string' ? (m.processResponse as TimelineMessage) : null);

function ReplyText({ reply }: { reply: TimelineMessage }) {
  const body = reply.body ?? '';
  return body.trim() ? <RichText message={{ body, markdown: true, formattedBody: reply.formattedBody ?? null }} /> : null;
}

export function ProcessView({ message, roomId, process }: { message: TimelineMessage; roomId: string; process: ProcessRef }) {
  const { t } = useTranslation('room');
  const homeserver = useSession().data?.homeserver ?? null;
  const [open, setOpen] = useState(false);
  const live = process.streaming;
  const reply = foldedReply(message);
  const stream = useProcessStream(homeserver, process.bridgeId, process.processId, live || open, !live);
  const failed = stream.error !== null;
  const retry = failed ? (
    <button type="button" className={styles.toggle} onClick={stream.retry}>{t('process.loadFailed')}</button>
  ) : null;
  if (live) {
    return (
      <div className={styles.process} data-agent-content="process" data-streaming>
        {retry}
        {stream.blocks.length === 0 && !failed ? <span className="shimmer">{t('process.streaming')}</span> : null}
        {stream.blocks.map((b) => <Block key={b.id} block={b} message={message} roomId={roomId} />)}
        {reply ? <ReplyText reply={reply} /> : null}
      </div>
    );
  }
  const details = stream.blocks.filter(isDetail);
  const Chevron = open ? ChevronDown : ChevronRight;
  const body = message.body ?? '';
  return (
    <div className={styles.process} data-agent-content="process">
      <button type="button" className={styles.toggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Chevron size={14} aria-hidden="true" />{t('process.details')}
      </button>
      {open ? (
        <div className={styles.toolBody}>
          {retry ?? (stream.connected && stream.blocks.length === 0 ? <span className={styles.hint}>{t('process.loadingDetails')}</span>
            : details.length === 0 ? <span className={styles.hint}>{t('process.detailsUnavailable')}</span>
              : details.map((b) => <Block key={b.id} block={b} message={message} roomId={roomId} />))}
        </div>
      ) : null}
      {reply ? <ReplyText reply={reply} />
        : body.trim() ? <RichText message={{ body, markdown: true, formattedBody: message.formattedBody ?? null }} /> : null}
    </div>
  );
}
