// The events by which the auxiliary windows hand the main window a file or task to reference, or a
// chat to show.
export const ReferenceEvents = {
  FileReferenceSelected: 'app:file-reference-selected',
  TaskReferenceSelected: 'app:task-reference-selected',
  /** The task board (or the schedule) asks the main window to show a room, thread or message. */
  TaskThreadSelected: 'app:task-thread-selected',
} as const;
