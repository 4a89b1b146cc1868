// Where an agent's activity leads: the code it changed opens in the code view window, a file it
// read opens in the bridge explorer of its workspace, and a task it touched opens in the task
// board. The workspace is the room's workspace of the bridge the agent's session runs on.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect } from 'react';
import type { JsonValue } from '../../../api/contract.generated';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { isRecord, listOf, nonBlank, parsedValue, textOf, type ToolCall } from '../../../shared/agent-values';
import { errorLogText } from '../../../api/command-errors';

// A tool call comes in one event, so its texts are as small as an event is; the patch of them is
// still made in one pass.
const kContext = 3;

export interface ChangedFile {
  path: string;
  status: 'added' | 'modified';
  added: number;
  deleted: number;
  patch: string;
}

export interface CodeChanges {
  files: { path: string; status: string; added: number; deleted: number; patch?: string }[];
  totalFiles: number;
  added: number;
  deleted: number;
  rawDiff?: string;
}

const linesOf = (text: string) => (text === '' ? [] : text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n'));

/**
 * A unified patch of one file from its old to its new text: the lines both share at the start
 * and the end are context, the rest is deleted and added. Linear in the length of both texts.
 */
export function unifiedPatch(path: string, before: string, after: string): { patch: string; added: number; deleted: number } {
  const a = linesOf(before);
  const b = linesOf(after);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const deleted = a.length - head - tail;
  const added = b.length - head - tail;
  if (added === 0 && deleted === 0) return { patch: '', added: 0, deleted: 0 };
  const from = Math.max(0, head - kContext);
  const lead = a.slice(from, head);
  const trail = a.slice(a.length - tail, Math.min(a.length, a.length - tail + kContext));
  const oldCount = lead.length + deleted + trail.length;
  const newCount = lead.length + added + trail.length;
  const start = (count: number) => (count === 0 ? from : from + 1);
  const lines = [
    `--- ${a.length === 0 ? '/dev/null' : `a/${path}`}`,
    `+++ b/${path}`,
    `@@ -${start(oldCount)},${oldCount} +${start(newCount)},${newCount} @@`,
    ...lead.map((l) => ` ${l}`),
    ...a.slice(head, a.length - tail).map((l) => `-${l}`),
    ...b.slice(head, b.length - tail).map((l) => `+${l}`),
    ...trail.map((l) => ` ${l}`),
  ];
  return { patch: `${lines.join('\n')}\n`, added, deleted };
}

/** Added and deleted lines of a unified diff text (file headers not counted). */
function countDiff(diff: string): { added: number; deleted: number } {
  let added = 0;
  let deleted = 0;
  for (const line of diff.split('\n')) {
    if (line.startsWith('+') && !line.startsWith('+++')) added++;
    else if (line.startsWith('-') && !line.startsWith('---')) deleted++;
  }
  return { added, deleted };
}

/** The one-file change of an "add" or "edit" tool call; null for other tools and for no change. */
export function toolFileChange(call: ToolCall): ChangedFile | null {
  const kind = call.name.trim().toLowerCase();
  if (kind !== 'add' && kind !== 'edit') return null;
  const input = parsedValue(call.input);
  if (!isRecord(input)) return null;
  const path = nonBlank(input.file_path) ?? nonBlank(input.path);
  if (!path) return null;
  const status = kind === 'add' ? 'added' : 'modified';
  let change: { patch: string; added: number; deleted: number } | null = null;
  const diff = textOf(input.diff);
  if (diff !== null) change = { patch: diff, ...countDiff(diff) };
  else if (kind === 'add' && typeof input.content === 'string') change = unifiedPatch(path, '', input.content);
  else if (kind === 'edit' && typeof input.old_string === 'string' && typeof input.new_string === 'string') {
    change = unifiedPatch(path, input.old_string, input.new_string);
  }
  if (!change || (change.added === 0 && change.deleted === 0)) return null;
  return { path, status, ...change };
}

/** A "read" tool call's file. */
export function toolReadPath(call: ToolCall): string | null {
  if (call.name.trim().toLowerCase() !== 'read') return null;
  const input = parsedValue(call.input);
  return isRecord(input) ? nonBlank(input.file_path) : null;
}

const kManagedTaskTools = new Set(['get_managed_task', 'create_managed_task', 'update_managed_task', 'apply_managed_task_patch']);
const kTaskChangingTools = new Set(['create_managed_task', 'update_managed_task', 'apply_managed_task_patch', 'delete_managed_task']);
const bareToolName = (call: ToolCall) => call.name.trim().replace(/^mcp__managed_tasks__/, '');

export const isManagedTaskTool = (call: ToolCall) => kManagedTaskTools.has(bareToolName(call));

/** Whether the call changed a task once it completed. */
export const changedTasks = (call: ToolCall) => call.status === 'completed' && kTaskChangingTools.has(bareToolName(call));

/** The slug of the task a managed-task tool worked on: from its input, else its output. */
export function managedTaskSlug(call: ToolCall): string | null {
  if (!isManagedTaskTool(call)) return null;
  const input = parsedValue(call.input);
  const output = parsedValue(call.output);
  return nonBlank(isRecord(input) ? input.slug : null)
    ?? nonBlank(isRecord(output) ? output.slug : null)
    ?? nonBlank(isRecord(output) && isRecord(output.task) ? output.task.slug : null);
}

export interface Workspace {
  id: string;
  name: string;
  bridgeProvider: string;
  sourceType: string | null;
  sourceId: string | null;
  tunnelId: string | null;
}

function readWorkspace(v: unknown): Workspace | null {
  if (!isRecord(v)) return null;
  const [id, name, bridgeProvider] = [v.id, v.name, v.bridgeProvider].map(nonBlank);
  if (!id || !bridgeProvider) return null;
  return { id, name: name ?? id, bridgeProvider, sourceType: nonBlank(v.sourceType), sourceId: nonBlank(v.sourceId), tunnelId: nonBlank(v.tunnelId) };
}

/** The room's workspace of the bridge the message's agent session runs on, else its first one. */
export function sessionWorkspace(room: { workspaces?: unknown } | null | undefined, message: TimelineMessage): Workspace | null {
  const list = listOf(room?.workspaces, readWorkspace);
  const provider = isRecord(message.agentSession) ? nonBlank(message.agentSession.provider) : null;
  return list.find((w) => w.bridgeProvider === provider) ?? list[0] ?? null;
}

const conversationOf = (message: TimelineMessage) =>
  isRecord(message.agentSession) ? nonBlank(message.agentSession.conversationId) : null;

export const activityCommands = {
  // The changes go as the page reads them (JSON read from the event), handed on as the window's JSON value.
  openCodeChanges: (diff: CodeChanges, workspace: Workspace | null) =>
    matrixApi.openCodeViewWindow({
      title: 'Code changes',
      diff: diff as unknown as JsonValue,
      ...(workspace ? { bridgeWorkspace: { id: workspace.id, name: workspace.name, bridgeProvider: workspace.bridgeProvider } } : {}),
    }),
  openFile: (workspace: Workspace, roomId: string, message: TimelineMessage, path: string) =>
    matrixApi.openBridgeExplorerWindow(workspace, { roomId, conversationId: conversationOf(message), initialFilePath: path, initialPathKind: 'file' }),
  /** A workspace path an agent's reply links: the file at its line, in the session's workspace. */
  openWorkspacePath: (workspace: Workspace, roomId: string, message: TimelineMessage, link: { path: string; line: number | null; absolute: boolean }) =>
    matrixApi.openBridgeExplorerWindow(workspace, {
      roomId, initialFilePath: link.path, initialPathKind: link.path.endsWith('/') ? 'directory' : 'file',
      initialLine: link.line,
      // Platform sessions keep their conversation; the explorer shows its files.
      conversationId: workspace.sourceType === 'wexel' || workspace.sourceType === 'tovra' ? conversationOf(message) : null,
      externalFilePath: false,
      externalFilePathFallback: link.absolute,
    }),
  openTask: (workspace: Workspace, roomId: string, slug: string) =>
    matrixApi.openTaskBoardWindow(workspace, { roomId, initialTaskSlug: slug, initialView: 'list' }),
  diffDetail: (bridgeId: string, diffPath: string) => matrixApi.getDiffDetail(bridgeId, diffPath),
};

/** Opens a workspace path a message links in the explorer of its agent session's workspace (the room's by default). */
export function useOpenWorkspacePath(roomId: string) {
  const client = useQueryClient();
  return useCallback((message: TimelineMessage, link: { path: string; line: number | null; absolute: boolean }) => {
    const room = message.roomId ?? roomId;
    void client.fetchQuery({ queryKey: queryKeys.room(room), queryFn: () => matrixApi.getRoom(room) })
      .then((summary) => {
        const workspace = sessionWorkspace(summary, message);
        if (!workspace) throw new Error('the room has no workspace');
        return activityCommands.openWorkspacePath(workspace, room, message, link);
      })
      .catch((error: unknown) => void matrixApi.logFrontend('warn', `Failed to open workspace path: ${errorLogText(error)}`).catch(() => {}));
  }, [client, roomId]);
}

/** The code changes of one file, as the code view window takes them. */
export const singleFileChanges = (f: ChangedFile): CodeChanges => ({
  files: [{ path: f.path, status: f.status, added: f.added, deleted: f.deleted, patch: f.patch }],
  totalFiles: 1, added: f.added, deleted: f.deleted,
});

// The events and tool calls whose task changes were already told, so each is told once however
// often its row is drawn. Bounded: the oldest are forgotten first.
const kMaxTold = 5000;
const told = new Set<string>();

/**
 * Once the change `key` names happened (`changed`), the task counts of the room's workspaces are
 * read again, once for that change.
 */
export function useTaskStatsRefresh(key: string, changed: boolean, room: { workspaces: unknown[] } | undefined) {
  const client = useQueryClient();
  const workspaces = listOf(room?.workspaces, readWorkspace);
  const ready = changed && room !== undefined;
  useEffect(() => {
    if (!ready || told.has(key)) return;
    told.add(key);
    if (told.size > kMaxTold) told.delete(told.values().next().value as string);
    for (const w of workspaces) void client.invalidateQueries({ queryKey: queryKeys.bridgeWorkspaceTaskStats(w.bridgeProvider, w.id) });
  });
}

/** Forgets which changes were told (tests). */
export const resetToldTaskChanges = () => told.clear();
