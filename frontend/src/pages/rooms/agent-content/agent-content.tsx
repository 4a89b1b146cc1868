// The content of a message that carries what an agent, a bot or a service posted, chosen in this
// order: an agent error, a service notification, a schedule proposal, a meeting invitation, a bot
// card, an interactive card, questions, code changes, task changes, token usage, a context
// compaction, a tool call, a reasoning, a live process, a prompt to invite a workspace's assistant, a prompt to bind a workspace;
// under any of them, or under an ordinary reply, the next steps the agent suggests. Every view reads the fields
// as untrusted data; a field this version cannot read, or a view that fails, shows a neutral
// line in place of the content and leaves the rest of the timeline alone.
import { Component, memo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { MessageContent } from '../message-content';
import { ActivityLine, AgentErrorCard, DiffSummary, TaskChanges, TokenUsage } from './agent-activity';
import { readAskUser, readBotCard, readCard, readReasoning, readToolCall } from '../../../shared/agent-values';
import { AskUserCard } from './ask-user-card';
import { BotCard } from './bot-card';
import { InteractiveCard } from './interactive-card';
import { MeetingCard, readMeeting } from './meeting-card';
import { ProcessStreamView, readProcess } from './process-view';
import { ReasoningView } from './reasoning-view';
import { readScheduleProposal, ScheduleProposalCard } from './schedule-proposal';
import { AssistantInvite, readAssistantInvitePrompt, readServiceNotification, ServiceNotice, useRoomFacts } from './service-notice';
import { readNextStepSuggestions, SuggestionButtons } from './suggestions';
import { ToolCallView } from './tool-call-card';
import { readWorkspaceBindingPrompt, WorkspaceBindingButton } from './workspace-binding-prompt';
import styles from './agent-content.module.css';
import { errorLogText } from '../../../api/command-errors';

const present = (v: unknown) => v !== undefined && v !== null;

/** Whether the message is drawn by the agent content rather than as ordinary content. */
export function hasAgentContent(m: TimelineMessage): boolean {
  // A forward bundle is drawn as its card, whatever else the message carries.
  if (present(m.forwardBundle)) return false;
  if (present(m.agentError) || m.content?.kind === 'serviceNotification' || present(m.scheduleProposal)) return true;
  return present(m.workspaceAssistantInvitePrompt) || present(m.workspaceBindingPrompt) || present(m.nextStepSuggestions) || m.content?.kind === 'meeting' || m.content?.kind === 'botCard' || present(m.card) || present(m.askUser) || present(m.diff) || present(m.tasks) ||
    present(m.tokenUsage) || present(m.agentActivity) || present(m.toolCall) || present(m.reasoning) || present(m.processSse);
}

/**
 * Whether the agent content of a message draws its body as the content (a text followed by its
 * token usage, a workspace prompt or suggestions), as a message without agent content would.
 */
export function agentContentShowsBody(m: TimelineMessage): boolean {
  const kind = m.content?.kind;
  if (present(m.agentError) || kind === 'meeting' || kind === 'serviceNotification' || present(m.scheduleProposal) || kind === 'botCard') return false;
  if (present(m.card) || present(m.askUser) || present(m.diff) || present(m.tasks)) return false;
  if (present(m.tokenUsage) && m.msgtype === 'm.notice') return false;
  if (present(m.tokenUsage) && kind === 'text') return true;
  return !present(m.agentActivity) && !present(m.toolCall) && !present(m.reasoning) && !present(m.processSse);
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
    void matrixApi.logFrontend('warn', `Agent content failed to render: ${errorLogText(error)}`).catch(() => {});
  }
  render() {
    return this.state.failed ? <Unsupported /> : this.props.children;
  }
}

interface ViewProps {
  message: TimelineMessage;
  roomId: string;
  renderBody?: (message: TimelineMessage) => ReactNode;
  nameOf?: (userId: string) => string;
  onOpenImage?: (message: TimelineMessage) => void;
}

const plainBody = (message: TimelineMessage) => <p className={styles.text}>{message.body ?? ''}</p>;

function View(props: ViewProps) {
  const { message, roomId, nameOf } = props;
  const usage = present(message.tokenUsage) ? <TokenUsage usage={message.tokenUsage} /> : null;
  if (present(message.agentError)) return <><AgentErrorCard error={message.agentError} />{usage}</>;
  if (message.content?.kind === 'meeting') {
    const meeting = readMeeting(message.content);
    return meeting ? <MeetingCard message={message} roomId={roomId} meeting={meeting} nameOf={nameOf} /> : <Unsupported />;
  }
  if (message.content?.kind === 'serviceNotification') return <ServiceNotificationOrRest {...props} />;
  return <Rest {...props} />;
}

/** A service notification in a service-notification room; anywhere else the rest of the order decides. */
function ServiceNotificationOrRest(props: ViewProps) {
  const room = useRoomFacts(props.roomId);
  if (room.data?.isServiceNotification !== true) return <Rest {...props} />;
  const notification = readServiceNotification(props.message.content);
  return notification
    ? <ServiceNotice message={props.message} roomId={props.roomId} notification={notification} body={props.renderBody ?? plainBody} />
    : <Unsupported />;
}

function Rest({ message, roomId, renderBody = plainBody, nameOf, onOpenImage }: ViewProps) {
  const usage = present(message.tokenUsage) ? <TokenUsage usage={message.tokenUsage} /> : null;
  if (present(message.scheduleProposal)) {
    const claim = readScheduleProposal(message.scheduleProposal);
    return claim ? <ScheduleProposalCard message={message} roomId={roomId} claim={claim} nameOf={nameOf} /> : <Unsupported />;
  }
  if (message.content?.kind === 'botCard') {
    const bot = readBotCard(message.content);
    return bot ? <BotCard message={message} roomId={roomId} card={bot} /> : <Unsupported />;
  }
  if (present(message.card)) {
    const card = readCard(message.card);
    return card ? <InteractiveCard message={message} roomId={roomId} card={card} /> : <Unsupported />;
  }
  if (present(message.askUser)) {
    const ask = readAskUser(message.askUser);
    return ask ? <AskUserCard message={message} roomId={roomId} ask={ask} /> : <Unsupported />;
  }
  if (present(message.diff)) return <><DiffSummary diff={message.diff} message={message} roomId={roomId} />{usage}</>;
  if (present(message.tasks)) return <><TaskChanges tasks={message.tasks} message={message} roomId={roomId} />{usage}</>;
  if (usage && message.msgtype === 'm.notice') return usage;
  // Token usage follows the rich text of a text message; an image or file keeps its own view.
  if (usage && message.content?.kind === 'text') return <>{renderBody(message)}{usage}</>;
  if (present(message.agentActivity)) return <ActivityLine activity={message.agentActivity} />;
  if (present(message.toolCall)) {
    const call = readToolCall(message.toolCall);
    return call ? <ToolCallView message={message} roomId={roomId} call={call} /> : <Unsupported />;
  }
  if (present(message.reasoning)) {
    const reasoning = readReasoning(message.reasoning);
    return reasoning ? <ReasoningView message={message} reasoning={reasoning} /> : <Unsupported />;
  }
  if (present(message.processSse)) {
    const process = readProcess(message.processSse);
    return process ? <ProcessStreamView message={message} roomId={roomId} process={process} /> : <Unsupported />;
  }
  if (present(message.workspaceAssistantInvitePrompt)) {
    const invite = readAssistantInvitePrompt(message.workspaceAssistantInvitePrompt);
    return invite ? <>{renderBody(message)}<AssistantInvite message={message} roomId={roomId} prompt={invite} /></> : <Unsupported />;
  }
  if (present(message.workspaceBindingPrompt)) {
    const binding = readWorkspaceBindingPrompt(message.workspaceBindingPrompt);
    return <>{renderBody(message)}{binding ? <WorkspaceBindingButton roomId={roomId} prompt={binding} /> : null}</>;
  }
  return <MessageContent message={message} roomId={roomId} renderBody={renderBody} onOpenImage={onOpenImage} />;
}

/** The next steps the agent suggests under its reply. */
function Suggestions({ message, roomId }: { message: TimelineMessage; roomId: string }) {
  const room = useRoomFacts(roomId);
  const suggestions = readNextStepSuggestions(message.nextStepSuggestions);
  return suggestions ? <SuggestionButtons roomId={roomId} suggestions={suggestions} isDirect={room.data?.isDirect === true} /> : null;
}

/** Redrawn only when its message changes: an unchanged row keeps its message object. */
export const AgentContent = memo(function AgentContent(props: ViewProps) {
  return (
    <Boundary>
      <View {...props} />
      {present(props.message.nextStepSuggestions) ? <Suggestions message={props.message} roomId={props.roomId} /> : null}
    </Boundary>
  );
});
