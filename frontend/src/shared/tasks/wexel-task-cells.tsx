// What the Wexel task list and detail windows show alike: a task's status and priority, and a
// person or agent with its picture.
import type { useTranslation } from 'react-i18next';
import { TaskActorAvatar, type TaskActor } from './task-common';

type T = ReturnType<typeof useTranslation<'room'>>['t'];

/** A task's status: "Not started" for the backlog kind, else the platform's own text. */
export const wexelStatusText = (t: T, item: { status: string; statusKind: string }) =>
  item.statusKind === 'backlog' ? t('tasks.status.backlog') : item.status;

/** A task's priority, as the platform wrote it. */
export const wexelPriorityText = (priority: string) => priority;

export function ActorCell({ actor, agent, empty }: { actor: TaskActor | null; agent: boolean; empty: string }) {
  if (!actor) return <span className="task-muted">{empty}</span>;
  return (
    <span className="task-actor" title={actor.name}>
      <TaskActorAvatar actor={actor} agent={agent} />
      <span>{actor.name}</span>
    </span>
  );
}
