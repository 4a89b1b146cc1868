// The message records the composer, the local outbox and the message menu build for the send,
// edit and forward methods of the API object.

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
  eventIds: readonly string[];
  /** Left out (or null) when the target received everything. */
  error?: string | null;
}
