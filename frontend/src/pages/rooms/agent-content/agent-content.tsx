// The content of a message that carries what an agent or bot posted: a bot card, an interactive
// card, questions, a tool call or a reasoning, chosen in that order. Every view reads the fields
// as untrusted data; a field this version cannot read, or a view that fails, shows a neutral
// line in place of the content and leaves the rest of the timeline alone.
import { Component, memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { readAskUser, readBotCard, readCard, readReasoning, readToolCall } from './agent-values';
import { AskUserCard } from './ask-user-card';
import { BotCardView } from './bot-card';
import { InteractiveCard } from './interactive-card';
import { ReasoningView } from './reasoning-view';
import { ToolCallCard } from './tool-call-card';
import styles from './agent-content.module.css';

const present = (v: unknown) => v !== undefined && v !== null;

/** Whether the message is drawn by the agent content rather than as ordinary content. */
export function hasAgentContent(m: TimelineMessage): boolean {
  return m.content?.kind === 'botCard' || present(m.card) || present(m.askUser) || present(m.toolCall) || present(m.reasoning);
}

function Unsupported() {
  const { t } = useTranslation('message');
  return <p className={styles.hint} data-agent-content="unsupported">{t('agent.unsupported')}</p>;
}

class Boundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    void matrixApi.logFrontend('warn', `Agent content failed to render: ${String(error)}`).catch(() => {});
  }
  render() {
    return this.state.failed ? <Unsupported /> : this.props.children;
  }
}

function View({ message, roomId }: { message: TimelineMessage; roomId: string }) {
  if (message.content?.kind === 'botCard') {
    const bot = readBotCard(message.content);
    return bot ? <BotCardView message={message} roomId={roomId} card={bot} /> : <Unsupported />;
  }
  if (present(message.card)) {
    const card = readCard(message.card);
    return card ? <InteractiveCard message={message} roomId={roomId} card={card} /> : <Unsupported />;
  }
  if (present(message.askUser)) {
    const ask = readAskUser(message.askUser);
    return ask ? <AskUserCard message={message} roomId={roomId} ask={ask} /> : <Unsupported />;
  }
  if (present(message.toolCall)) {
    const call = readToolCall(message.toolCall);
    return call ? <ToolCallCard message={message} roomId={roomId} call={call} /> : <Unsupported />;
  }
  const reasoning = readReasoning(message.reasoning);
  return reasoning ? <ReasoningView message={message} reasoning={reasoning} /> : <Unsupported />;
}

/** Redrawn only when its message changes: an unchanged row keeps its message object. */
export const AgentContent = memo(function AgentContent({ message, roomId }: { message: TimelineMessage; roomId: string }) {
  return <Boundary><View message={message} roomId={roomId} /></Boundary>;
});
