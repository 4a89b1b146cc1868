// Task answers as the back end sends them, for tests: every field of the record, the ones a test
// does not name empty. An event given without a thread root names the room.
import type { TaskMatrixEventDto, TaskStatsDto, TaskSummaryDto } from '../api/contract.generated';

export type TaskSummaryFields = Partial<Omit<TaskSummaryDto, 'matrixEvents'>> & { matrixEvents?: Partial<TaskMatrixEventDto>[] };

export const taskSummary = (slug: string, { matrixEvents = [], ...o }: TaskSummaryFields = {}): TaskSummaryDto => ({
  slug,
  taskItemId: null,
  title: '',
  status: 'backlog',
  author: '',
  createdAt: '',
  updatedAt: '',
  assignee: null,
  threads: [],
  externalUrl: null,
  ...o,
  matrixEvents: matrixEvents.map((e) => ({ roomId: '', eventId: '', threadRootEventId: null, kind: null, ...e })),
});

export const taskStatsAnswer = (o: Partial<TaskStatsDto> = {}): TaskStatsDto => ({
  total: 0,
  byStatus: {},
  recentActiveTasks: [],
  workspaceUrl: null,
  ...o,
});
