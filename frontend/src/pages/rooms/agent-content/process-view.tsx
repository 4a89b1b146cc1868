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
import { useEmojiOnlyCount } from '../emoji-only';
import { RichText } from '../../../ui/rich-text';
import roomStyles from '../rooms.module.css';
import { TokenUsage } from './agent-activity';
import { useAgentPane } from './agent-pane';
import { useOpenWorkspacePath } from './activity-links';
import { isRecord, nonBlank, readToolCall } from '../../../shared/agent-values';
import { ToolCallView } from './tool-call-card';
import styles from './agent-content.module.css';

export interface ProcessRef {
  processId: string;
  bridgeId: string | null;
  streaming: boolean;
  /** False when the back end knows the finished turn left no process details to read. */
  hasProcessContent: boolean;
}

export function readProcess(v: unknown): ProcessRef | null {
  if (!isRecord(v) || !nonBlank(v.processId)) return null;
  return { processId: v.processId as string, bridgeId: nonBlank(v.bridgeId), streaming: v.streaming === true, hasProcessContent: v.hasProcessContent !== false };
}

function Block({ block, message, roomId }: { block: StreamBlock; message: TimelineMessage; roomId: string }) {
  const { t } = useTranslation('room');
  const openPath = useOpenWorkspacePath(roomId);
  if (block.kind === 'tool') {
    const call = readToolCall(block.toolCall);
    return call ? <div className={styles.indented}><ToolCallView message={message} roomId={roomId} call={call} /></div> : null;
  }
  if (block.kind === 'reasoning') {
    const seconds = block.durationMs ? Math.max(1, Math.ceil(block.durationMs / 1000)) : null;
    return (
      <div className={styles.indented}>
        <div className={styles.hint}>{block.active ? t('reasoning.thinking') : seconds ? t('reasoning.thoughtForSeconds', { seconds }) : t('reasoning.thought')}</div>
        <pre className={styles.reasoningText}>{block.text}</pre>
      </div>
    );
  }
  if (block.kind === 'error') return <p className={styles.error}>{block.text}</p>;
  return <RichText message={{ body: block.text, markdown: true }} relativeWorkspacePaths onOpenWorkspacePath={(link) => openPath(message, link)} />;
}

const isDetail = (b: StreamBlock) => b.kind === 'reasoning' || b.kind === 'tool';

/** The agent's final reply, folded into its stream message by the timeline. */
const foldedReply = (m: TimelineMessage): TimelineMessage | null =>
  (isRecord(m.processResponse) && typeof m.processResponse.sender === 'string' ? (m.processResponse as TimelineMessage) : null);

// The reply as its own message would draw it: one to three emoji alone are drawn large.
function ReplyText({ reply, roomId }: { reply: TimelineMessage; roomId: string }) {
  const emoji = useEmojiOnlyCount(reply);
  const openPath = useOpenWorkspacePath(roomId);
  const body = reply.body ?? '';
  if (!body.trim()) return null;
  if (emoji > 0) {
    return (
      <div className={`${roomStyles.emojiOnly} emoji-only-message emoji-only-message-${emoji}`}>
        <p className={roomStyles.emojiOnlyBody}>{body}</p>
      </div>
    );
  }
  return (
    <RichText message={{ body, markdown: reply.markdown !== false, formattedBody: reply.formattedBody ?? null }}
      relativeWorkspacePaths onOpenWorkspacePath={(link) => openPath(reply, link)} />
  );
}

/** The folded reply and its token usage. */
function Reply({ reply, roomId }: { reply: TimelineMessage; roomId: string }) {
  return (
    <>
      <ReplyText reply={reply} roomId={roomId} />
      {reply.tokenUsage !== undefined && reply.tokenUsage !== null ? <TokenUsage usage={reply.tokenUsage} /> : null}
    </>
  );
}

export function ProcessStreamView({ message, roomId, process }: { message: TimelineMessage; roomId: string; process: ProcessRef }) {
  const { t } = useTranslation('room');
  const homeserver = useSession().data?.homeserver ?? null;
  const { collapseLiveDetails } = useAgentPane();
  const [open, setOpen] = useState(false);
  // Once seen streaming, the turn stays live until the page is loaded again: its blocks do not
  // fold away under the reader when it ends.
  const [seenLive, setSeenLive] = useState(process.streaming);
  if (process.streaming && !seenLive) setSeenLive(true);
  const live = process.streaming || seenLive;
  const reply = foldedReply(message);
  // A finished turn is read only once its details are opened, and not at all when it has none.
  const read = live || (open && process.hasProcessContent);
  const stream = useProcessStream(homeserver, process.bridgeId, process.processId, read, !live);
  const failed = stream.error !== null;
  const retry = failed ? (
    <button type="button" className={styles.toggle} aria-label={t('process.retryLoad')} onClick={stream.retry}>{t('process.loadFailed')}</button>
  ) : null;
  if (live && !collapseLiveDetails) {
    return (
      <div className={styles.process} data-agent-content="process" data-streaming={process.streaming ? '' : undefined}>
        {retry}
        {stream.blocks.length === 0 && !failed && !reply ? <span className="shimmer">{t('process.streaming')}</span> : null}
        {stream.blocks.map((b) => <Block key={b.id} block={b} message={message} roomId={roomId} />)}
        {reply ? <Reply reply={reply} roomId={roomId} /> : null}
      </div>
    );
  }
  const details = stream.blocks.filter(isDetail);
  const Chevron = open ? ChevronDown : ChevronRight;
  const body = message.body ?? '';
  const waiting = read && !failed && stream.blocks.length === 0 && (process.streaming || stream.connected);
  // Collapsed live: the text blocks stay in view below the toggle until the reply arrives.
  const liveText = live && !reply ? stream.blocks.filter((b) => !isDetail(b)) : [];
  return (
    <div className={styles.process} data-agent-content="process" data-streaming={process.streaming ? '' : undefined}>
      <button type="button" className={styles.toggle} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {/* The label shimmers while the turn runs; the chevron keeps its own colour. */}
        <Chevron size={14} aria-hidden="true" /><span className={process.streaming ? 'shimmer' : undefined}>{t('process.details')}</span>
      </button>
      {open ? (
        <div className={`${styles.toolBody} ${styles.detailsPanel}`}>
          {retry ?? (waiting ? <span className={styles.hint} role="status"><span className="spinner spinner-small" aria-hidden="true" /> {t('process.loading')}</span>
            : details.length === 0 ? <span className={styles.hint}>{t('process.detailsUnavailable')}</span>
              : details.map((b) => <Block key={b.id} block={b} message={message} roomId={roomId} />))}
        </div>
      ) : null}
      {liveText.map((b) => <Block key={b.id} block={b} message={message} roomId={roomId} />)}
      {reply ? <Reply reply={reply} roomId={roomId} />
        : !live && body.trim() ? <ReplyText reply={message} roomId={roomId} /> : null}
    </div>
  );
}
