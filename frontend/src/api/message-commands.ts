// Typed calls of the commands that send, change and remove messages: the composer, the local
// outbox and the message menu go through these, never through the positional methods.
import { callCommand } from './matrix-api';

export interface MessageMentions {
  userIds?: string[];
  room?: boolean;
}

export interface FileReference {
  path: string;
  kind: 'file' | 'directory';
  workspaceName?: string;
  executionEnvironmentId?: string;
  conversationId?: string;
  workspaceId?: string;
}

export interface TaskReference {
  slug: string;
  title: string;
  sourceType?: string;
  status?: string;
}

/** The text message content the send and edit commands read. */
export interface TextMessageContent {
  msgtype: 'm.text';
  body: string;
  formattedBody?: string;
  markdown?: boolean;
  mentions?: MessageMentions;
  replyTo?: { eventId: string };
  forkFrom?: { eventId: string };
  fileReference?: FileReference;
  taskReference?: TaskReference;
  attachmentReferences?: string[];
}

/** An upload of an image or a file; bytes travel as a list of numbers. */
export interface AttachmentPayload {
  filename: string;
  mimeType: string;
  bytes: number[];
  width?: number;
  height?: number;
  videoWidth?: number;
  videoHeight?: number;
  videoDurationMs?: number | null;
  thumbnailBytes?: number[];
  thumbnailMimeType?: string;
  thumbnailWidth?: number;
  thumbnailHeight?: number;
}

export interface ForwardTarget {
  roomId: string;
  threadRootEventId?: string;
}

export type ForwardMode = 'individually' | 'bundle';

export interface ForwardResult {
  target: ForwardTarget;
  eventIds: string[];
  /** Left out (or null) when the target received everything. */
  error?: string | null;
}

const isImage = (payload: AttachmentPayload) => payload.mimeType.startsWith('image/');

export const messageCommands = {
  /** Sends the message; resolves with the item id of its local echo. */
  sendText(roomId: string, threadRootEventId: string | null, content: TextMessageContent): Promise<string> {
    return threadRootEventId
      ? callCommand('matrix_send_thread_text_message', { roomId, threadRootEventId, content })
      : callCommand('matrix_send_text_message', { roomId, content });
  },
  sendAttachment(roomId: string, threadRootEventId: string | null, content: AttachmentPayload): Promise<string> {
    return threadRootEventId
      ? callCommand(
          isImage(content) ? 'matrix_send_thread_image_message' : 'matrix_send_thread_file_message',
          { roomId, threadRootEventId, content },
        )
      : callCommand(isImage(content) ? 'matrix_send_image_message' : 'matrix_send_file_message', {
          roomId,
          content,
        });
  },
  edit: (roomId: string, eventId: string, threadRootEventId: string | null, content: TextMessageContent) =>
    callCommand('matrix_edit_text_message', { roomId, eventId, threadRootEventId, content }).then(() => undefined),
  redact: (roomId: string, eventId: string) =>
    callCommand('matrix_redact_timeline_message', { roomId, eventId }).then(() => undefined),
  retry: (roomId: string, itemId: string) =>
    callCommand('matrix_retry_timeline_message', { roomId, itemId }).then(() => undefined),
  deleteFailed: (roomId: string, threadRootEventId: string | null, itemId: string) =>
    callCommand('matrix_delete_failed_timeline_message', { roomId, threadRootEventId, itemId }).then(
      () => undefined,
    ),
  async toggleReaction(roomId: string, threadRootEventId: string | null, eventId: string, key: string) {
    return (await callCommand('matrix_toggle_timeline_reaction', { roomId, threadRootEventId, eventId, key })) === true;
  },
  async forward(request: {
    sourceRoomId: string;
    targets: ForwardTarget[];
    eventIds: string[];
    mode: ForwardMode;
  }): Promise<ForwardResult[]> {
    const answer = await callCommand('matrix_forward_messages', { request });
    return Array.isArray(answer) ? (answer as ForwardResult[]) : [];
  },
  openEventSource: (roomId: string, eventId: string, mergedEventIds: string[]) =>
    callCommand('open_event_source_window', { request: { roomId, eventId, mergedEventIds } }),
};
