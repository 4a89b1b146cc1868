// What the composer, its drafts and the outbox share with the message menu and the room page.
import type { FileReference, TaskReference } from '../../../api/message-commands';
import type { ComposerValue } from './document-model';

export type ReplyPreview =
  | { kind: 'text'; body: string }
  | { kind: 'media'; msgtype: 'm.image' | 'm.file'; filename?: string }
  | { kind: 'redacted' };

/** The message a reply, a fork or a reply in thread refers to. */
export interface ReplyTarget {
  eventId: string;
  sender: string;
  senderDisplayName: string | null;
  body: string;
  preview: ReplyPreview;
  forkCommand?: '/fork' | '/clone';
}

/** A file the user added; its preview URL is an object URL for images, empty otherwise. */
/** A member the composer is asked to mention; a new serial is a new request. */
export interface MentionRequest {
  userId: string;
  displayName: string;
  serial: number;
}

export interface ComposerAttachment {
  id: string;
  file: File;
  previewUrl: string;
  pastedText?: string;
}

export interface ComposerDraft {
  roomId: string;
  threadRootEventId: string | null;
  value: ComposerValue;
  replyTarget: ReplyTarget | null;
  forkTarget: ReplyTarget | null;
  fileReference: FileReference | null;
  taskReference: TaskReference | null;
  attachments: ComposerAttachment[];
}

export type ComposerDraftPatch = Partial<Omit<ComposerDraft, 'roomId' | 'threadRootEventId'>>;

/** The message being edited again. */
export interface EditTarget {
  eventId: string;
  body: string;
  formattedBody?: string | null;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
  /** The message's own file and task references, which the edit keeps. */
  fileReference?: FileReference | null;
  taskReference?: TaskReference | null;
}

export const randomId = (prefix: string) =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `${prefix}-${Date.now()}-${Math.random().toString(36).slice(2)}`;

/** A composer attachment's id: a random UUID, else "attachment-" followed by the time and a random tail. */
export const attachmentId = () =>
  typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : `attachment-${Date.now()}${Math.random().toString(36).slice(2)}`;

/** The draft patch that starts a fork of an agent's message: its fork command, replying to it. */
export function forkDraftPatch(target: ReplyTarget & { forkCommand: '/fork' | '/clone' }): ComposerDraftPatch {
  return {
    value: [{ type: 'paragraph', children: [{ text: `${target.forkCommand} ` }] }],
    replyTarget: target,
    forkTarget: target,
  };
}
