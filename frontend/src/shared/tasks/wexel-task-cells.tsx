// What the Wexel task list and detail windows show alike: a task's status and priority in the
// interface's language, and a person or agent with its picture.
import type { useTranslation } from 'react-i18next';
import { TaskActorAvatar, type TaskActor } from './task-common';
import { priorityLevel } from './wexel-task-list-model';

type T = ReturnType<typeof useTranslation<'room'>>['t'];

const kStatusKinds = ['backlog', 'in_progress', 'review', 'completed'] as const;

/** A task's status in the interface's language when its kind is known, else the platform's text. */
export const wexelStatusText = (t: T, item: { status: string; statusKind: string }) => {
  const kind = kStatusKinds.find((k) => k === item.statusKind);
  return kind ? t(`tasks.status.${kind}`) : item.status;
};

/** A task's priority in the interface's language when it is a known level, else as the platform wrote it. */
export const wexelPriorityText = (t: T, priority: string) => {
  const level = priorityLevel(priority);
  return level ? t(`tasks.priority.${level}`) : priority;
};

export function ActorCell({ actor, agent, empty }: { actor: TaskActor | null; agent: boolean; empty: string }) {
  if (!actor) return <span className="task-muted">{empty}</span>;
  return (
    <span className="task-actor" title={actor.name}>
      <TaskActorAvatar actor={actor} agent={agent} />
      <span>{actor.name}</span>
    </span>
  );
}
