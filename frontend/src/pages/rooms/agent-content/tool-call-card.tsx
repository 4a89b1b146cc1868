// A tool call of an agent's turn: its name and what it worked on, leading to the change, file, task
// or todo list it worked on, else a button that opens the tool-call detail window with its
// arguments and result; a plan the agent puts to the user is a view of its own, with the buttons
// that implement or reject it while it waits.
import { usePaneSendFocus } from '../pane-focus';
import { useTimelineRefresh } from '../../../data/timeline-refresh';
import { Wrench } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { writeClipboardText } from '../../../api/shell-calls';
import type { TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { RichText } from '../../../ui/rich-text';
import {
  activityCommands, changedTasks, isManagedTaskTool, managedTaskSlug, sessionWorkspace, singleFileChanges, toolFileChange, toolReadPath,
  useTaskStatsRefresh,
} from './activity-links';
import { agentCommands } from './agent-commands';
import { mayAnswer, useAgentPane } from './agent-pane';
import {
  awaitsApproval, isExitPlan, planOf, todosOf, toolName, toolSubtitle, type ToolCall, type Todo,
} from '../../../shared/agent-values';
import { toolApprovalContent, type ToolApprovalContent } from './answers';
import { useSendOnce } from './send-once';
import { useRoomFacts } from './service-notice';
import { openToolCallDetail, syncToolCallDetail } from './tool-call-sync';
import styles from './agent-content.module.css';
import { ToolCallStatusDot } from '../../../shared/tool-call-status-dot';
import { errorLogText } from '../../../api/command-errors';

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

function TodoList({ todos }: { todos: Todo[] }) {
  return (
    <ul className={styles.todos}>
      {todos.map((todo, i) => (
        <li key={i} data-status={todo.status} className={todo.status === 'completed' ? styles.done : undefined}>
          {todo.content}{todo.priority ? <span className={styles.hint}> · {todo.priority}</span> : null}
        </li>
      ))}
    </ul>
  );
}

function CopyPlan({ plan }: { plan: string }) {
  const { t } = useTranslation('message');
  const [copied, setCopied] = useState(false);
  return (
    <Button size="xs" variant="ghost" onClick={() => void writeClipboardText(plan).then(() => setCopied(true), () => {})}>
      {t(copied ? 'planCard.copied' : 'planCard.copy')}
    </Button>
  );
}

/** A plan's approve and reject, sent once; a decided plan shows its decision. */
function Approval({ message, roomId, call }: { message: TimelineMessage; roomId: string; call: ToolCall }) {
  const { t } = useTranslation('message');
  const { threadRootEventId, ownUserId, readOnly } = useAgentPane();
  const refresh = useTimelineRefresh();
  const sendFocus = usePaneSendFocus();
  const run = useCallback(
    (content: ToolApprovalContent) => {
      sendFocus();
      return agentCommands.sendToolApproval(roomId, threadRootEventId, content).then((itemId) => {
        refresh('send', roomId, threadRootEventId);
        return itemId;
      });
    },
    [roomId, threadRootEventId, refresh, sendFocus],
  );
  const approveId = call.approval?.id ?? '';
  const { status, send } = useSendOnce(`tool:${roomId}:${message.eventId ?? ''}:${approveId}`, run);
  if (call.approval?.approved !== null && call.approval?.approved !== undefined) {
    const approved = call.approval.approved;
    return <p className={styles.decision}>{t(approved ? 'exitPlanApproval.approved' : 'exitPlanApproval.rejected')}</p>;
  }
  if (!awaitsApproval(call) || !message.eventId) return null;
  if (!mayAnswer(call.assignee, ownUserId)) return <p className={styles.hint}>{t('agent.toolCall.onlyAssignee')}</p>;
  const eventId = message.eventId;
  const decide = (approved: boolean) =>
    send(() => toolApprovalContent(eventId, message.sender, message.senderDisplayName ?? null, call.toolCallId, approveId, approved,
      { approve: 'Implement plan', reject: 'Rejected plan' }));
  const busy = status === 'sending' || status === 'sent' || readOnly || message.sendState === 'failed';
  return (
    <div className={styles.actions}>
      <Button size="sm" disabled={busy} onClick={() => decide(true)}>
        {t('exitPlanApproval.approve')}
      </Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={() => decide(false)}>
        {t('exitPlanApproval.reject')}
      </Button>
      {status === 'failed' ? <span className={styles.error} role="alert">{t('card.sendFailed')}</span> : null}
    </div>
  );
}

type LinkFailure = 'agent.links.openChangesFailed' | 'agent.links.openFileFailed' | 'tasks.openFailed';

const kLogTexts: Record<LinkFailure, string> = {
  'agent.links.openChangesFailed': 'Failed to open code changes',
  'agent.links.openFileFailed': 'Failed to open file',
  'tasks.openFailed': 'Failed to open task',
};

/**
 * The line under the tool's name, and where it leads: the change an "add" or "edit" made, the
 * file a "read" read, or, for the managed-task tools, the task in place of the line.
 */
function Subtitle({ message, roomId, call }: { message: TimelineMessage; roomId: string; call: ToolCall }) {
  const { t } = useTranslation('message');
  const [failure, setFailure] = useState<LinkFailure | null>(null);
  const room = useRoomFacts(roomId);
  const workspace = sessionWorkspace(room.data, message);
  const run = (open: () => Promise<unknown>, failed: LinkFailure) => {
    setFailure(null);
    void Promise.resolve().then(open).catch((error: unknown) => {
      setFailure(failed);
      logFailure(kLogTexts[failed])(error);
    });
  };
  const failed = failure ? <p className={styles.error} role="alert">{t(failure)}</p> : null;
  if (isManagedTaskTool(call)) {
    const slug = managedTaskSlug(call);
    if (!slug) return null;
    return (
      <>
        {workspace ? (
          <button type="button" className={styles.link} onClick={() => run(() => activityCommands.openTask(workspace, roomId, slug), 'tasks.openFailed')}>
            {slug}
          </button>
        ) : <div className={styles.subtitle}>{slug}</div>}
        {failed}
      </>
    );
  }
  if (isExitPlan(call)) return null;
  const subtitle = toolSubtitle(call);
  if (!subtitle) return null;
  const change = toolFileChange(call);
  const readPath = toolReadPath(call);
  let link: { label: string; open: () => Promise<unknown>; failed: LinkFailure } | null = null;
  if (change) {
    link = { label: t('agent.links.openChanges', { path: change.path }), open: () => activityCommands.openCodeChanges(singleFileChanges(change), workspace),
      failed: 'agent.links.openChangesFailed' };
  } else if (readPath && workspace) {
    link = { label: t('agent.links.openFile', { path: readPath }), open: () => activityCommands.openFile(workspace, roomId, message, readPath),
      failed: 'agent.links.openFileFailed' };
  }
  if (!link) return <div className={styles.subtitle}>{subtitle}</div>;
  const { open, failed: failedText } = link;
  return (
    <>
      <button type="button" className={`${styles.subtitle} ${styles.link}`} aria-label={link.label} onClick={() => run(open, failedText)}>
        {subtitle}
        {change ? <> <span className={styles.added}>+{change.added}</span> <span className={styles.deleted}>-{change.deleted}</span></> : null}
      </button>
      {failed}
    </>
  );
}

function ToolHeader({ name, call }: { name: string; call: ToolCall }) {
  return (
    <span className={styles.toolHeader}>
      <Wrench size={14} aria-hidden="true" />
      <span className={styles.toolName}>{name}</span>
      <ToolCallStatusDot status={call.status} />
    </span>
  );
}

/**
 * A plan the agent puts to the user before it leaves plan mode: the plan with its copy button,
 * and, while the call waits, the buttons that implement or reject it.
 */
export function ExitPlanApproval({ message, roomId, call }: { message: TimelineMessage; roomId: string; call: ToolCall }) {
  const plan = planOf(call);
  return (
    <div className={styles.toolCall} data-agent-content="exit-plan" data-status={call.status}>
      <ToolHeader name={toolName(call)} call={call} />
      {plan ? <div className={styles.plan}><RichText message={{ body: plan, markdown: true }} /><CopyPlan plan={plan} /></div> : null}
      <Approval message={message} roomId={roomId} call={call} />
    </div>
  );
}

/**
 * What a tool call leads to: the change an "add" or "edit" made, the file a "read" read in the
 * session's workspace, a managed task, a todo list; any other call opens its detail window.
 */
function toolCallView(call: ToolCall, workspace: boolean): 'change' | 'read' | 'task' | 'todos' | 'details' {
  if (toolFileChange(call)) return 'change';
  if (toolReadPath(call) && workspace) return 'read';
  if (managedTaskSlug(call)) return 'task';
  if (todosOf(call)) return 'todos';
  return 'details';
}

export function ToolCallCard({ message, roomId, call }: { message: TimelineMessage; roomId: string; call: ToolCall }) {
  const { t } = useTranslation('message');
  const [openFailed, setOpenFailed] = useState(false);
  const room = useRoomFacts(roomId);
  const name = toolName(call);
  const view = toolCallView(call, sessionWorkspace(room.data, message) !== null);
  useTaskStatsRefresh(`tool:${roomId}:${message.eventId ?? message.itemId}:${call.toolCallId ?? ''}`, changedTasks(call), room.data);
  const todos = view === 'todos' ? todosOf(call) : null;
  const key = `${message.eventId ?? message.itemId}:${call.toolCallId ?? ''}`;
  const fields = { name, status: call.status, input: call.input ?? null, output: call.output ?? null, error: call.error ?? null };
  // Every change of the call reaches the detail window while it shows this call.
  useEffect(() => syncToolCallDetail(key, fields));
  const detail = () => {
    setOpenFailed(false);
    openToolCallDetail(key, fields).catch((error: unknown) => {
      setOpenFailed(true);
      logFailure('Failed to open tool call details')(error);
    });
  };
  if (view === 'details') {
    // A plan and a managed task have no subtitle (a task without its slug has nothing to show).
    const subtitle = isExitPlan(call) || isManagedTaskTool(call) ? null : toolSubtitle(call);
    return (
      <div className={styles.toolCall} data-agent-content="tool-call" data-status={call.status}>
        <button type="button" className={styles.toolDetails} aria-label={t('toolCall.openDetails', { name })} onClick={detail}>
          <ToolHeader name={name} call={call} />
        </button>
        {subtitle ? <div className={styles.subtitle}>{subtitle}</div> : null}
        {openFailed ? <p className={styles.error} role="alert">{t('toolCall.openFailed')}</p> : null}
      </div>
    );
  }
  return (
    <div className={styles.toolCall} data-agent-content="tool-call" data-status={call.status}>
      <ToolHeader name={name} call={call} />
      <Subtitle message={message} roomId={roomId} call={call} />
      {todos ? <TodoList todos={todos} /> : null}
    </div>
  );
}

/** A tool call in the timeline or a process stream: a plan's approval, else the tool-call card. */
export function ToolCallView(props: { message: TimelineMessage; roomId: string; call: ToolCall }) {
  return isExitPlan(props.call) ? <ExitPlanApproval {...props} /> : <ToolCallCard {...props} />;
}
