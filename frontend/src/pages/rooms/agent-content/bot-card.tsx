// An organisation bot's card: its text, links that open only plain https addresses, and buttons
// that ask an agent with a message mentioning it.
import { usePaneSendFocus } from '../pane-focus';
import { useTimelineRefresh } from '../../../data/timeline-refresh';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { sendText } from '../send-message';
import type { TimelineMessage } from '../../../api/room-types';
import { openUrlWithSystem } from '../../../api/shell-calls';
import { Button } from '../../../ui/button';
import { RichText } from '../../../ui/rich-text';
import { escapeHtml } from '../../../ui/rich-text/sanitize';
import { mentionLabel, permalinkOf } from '../../../ui/rich-text/user-links';
import { useRoomMembers } from '../../../shared/people/use-people';
import { useAgentPane } from './agent-pane';
import { safeHttpsUrl, type BotAction, type BotCardData } from '../../../shared/agent-values';
import styles from './agent-content.module.css';

export function BotCard({ message, roomId, card }: { message: TimelineMessage; roomId: string; card: BotCardData }) {
  const { t } = useTranslation('message');
  const { threadRootEventId, readOnly } = useAgentPane();
  const [running, setRunning] = useState(false);
  const refresh = useTimelineRefresh();
  const sendFocus = usePaneSendFocus();
  const [failure, setFailure] = useState<'link' | 'send' | null>(null);
  const disabled = readOnly || message.sendState === 'failed' || running;
  // An agent that is not in the room cannot be asked here; known once the members are loaded.
  const members = useRoomMembers(roomId, card.actions.some((a) => a.type === 'ask_agent'));
  const absent = (agent: string) =>
    members.data !== undefined && !members.data.some((m) => m.userId === agent && m.membership === 'join');
  const act = (action: BotAction) => {
    setFailure(null);
    if (action.type === 'open_url') {
      const url = safeHttpsUrl(action.url);
      if (!url) return setFailure('link');
      void Promise.resolve().then(() => openUrlWithSystem(url)).catch(() => setFailure('link'));
      return;
    }
    const label = mentionLabel(action.agent, members.data?.find((m) => m.userId === action.agent)?.displayName);
    setRunning(true);
    sendFocus();
    sendText(roomId, threadRootEventId, {
      msgtype: 'm.text',
      body: `${label} ${action.message}`,
      formattedBody: `<a href="${escapeHtml(permalinkOf(action.agent))}">${escapeHtml(label)}</a> ${escapeHtml(action.message)}`,
      mentions: { userIds: [action.agent] },
    }).then(() => {
      setRunning(false);
      refresh('send', roomId, threadRootEventId);
    }, () => {
      setRunning(false);
      setFailure('send');
    });
  };
  return (
    <div className={styles.card} data-agent-content="bot-card">
      {card.markdown ? <RichText message={{ body: card.text, markdown: true }} /> : <p className={styles.text}>{card.text}</p>}
      <div className={styles.actions}>
        {card.actions.map((a, i) => {
          if (a.type === 'open_url') return <Button key={i} size="sm" variant="link" disabled={disabled} onClick={() => act(a)}>{a.label}</Button>;
          if (absent(a.agent)) return <span key={i} className={styles.hint}>{t('botCard.agentNotInRoom')}</span>;
          return <Button key={i} size="sm" variant="outline" className={styles.pill} disabled={disabled} onClick={() => act(a)}>{a.label}</Button>;
        })}
      </div>
      {failure ? <p className={styles.error} role="alert">{t(failure === 'link' ? 'botCard.openFailed' : 'botCard.sendFailed')}</p> : null}
    </div>
  );
}
