// The body of a text-like message: formatted HTML or rendered markdown, sanitised and rebuilt as
// elements with mention pills, code blocks and math; plain text when neither shows anything.
import { useMemo } from 'react';
import { htmlView, kRoomMentionLabel, kRoomToken, type MemberInfo } from './html-view';
import { renderMarkdown } from './markdown';
import { containsMath } from './math-scan';
import { htmlHasContent, sanitizeHtml } from './sanitize';
import { serverOf } from './user-links';
import type { WorkspacePathLink } from './workspace-path';
import './rich-text.css';

export interface RichTextMessage {
  body: string;
  formattedBody?: string | null;
  markdown?: boolean | null;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
  isOwn?: boolean;
}

export interface RichTextProps {
  message: RichTextMessage;
  /** The room's joined members by user id. */
  members?: ReadonlyMap<string, MemberInfo>;
  ownUserId?: string | null;
  homeserver?: string | null;
  onOpenUser?: (userId: string, pill: Element) => void;
  /** Opens a workspace path linked from a markdown message (agent replies name their files so). */
  onOpenWorkspacePath?: (link: WorkspacePathLink) => void;
  /** Relative links name workspace paths too: the message is an agent's. */
  relativeWorkspacePaths?: boolean;
}

const kNoMembers: ReadonlyMap<string, MemberInfo> = new Map();

function defaultServer(ownUserId: string | null | undefined, homeserver: string | null | undefined) {
  const own = serverOf(ownUserId);
  if (own) return own;
  try {
    return homeserver ? new URL(homeserver).host : null;
  } catch {
    return null;
  }
}

/** The sanitised HTML a message shows, or null for plain text. */
export function messageHtml(message: RichTextMessage): string | null {
  const mentionsRoom = message.mentions?.room === true;
  const formatted = message.formattedBody?.trim();
  let html: string;
  if (formatted) {
    html = sanitizeHtml(formatted, { fileUrls: message.markdown === true });
  } else if (message.markdown) {
    const body = mentionsRoom ? message.body.replace(kRoomToken, `$1[${kRoomMentionLabel}](@room)`) : message.body;
    html = renderMarkdown(body, { math: containsMath(body), fileUrls: true });
  } else {
    return null;
  }
  return htmlHasContent(html) ? html : null;
}

export function RichText({ message, members = kNoMembers, ownUserId = null, homeserver = null, onOpenUser, onOpenWorkspacePath, relativeWorkspacePaths }: RichTextProps) {
  // Only markdown, which this system's agents write, carries workspace path links.
  const openPath = message.markdown === true ? onOpenWorkspacePath : undefined;
  const mentionsRoom = message.mentions?.room === true;
  const html = useMemo(() => messageHtml(message), [message]);
  const className = `markdown-body matrix-formatted-body${message.isOwn ? ' own' : ''}`;
  const userIds = message.mentions?.userIds;
  const view = useMemo(
    () =>
      html === null
        ? null
        : htmlView(html, {
            mathInText: !!message.formattedBody?.trim(),
            mentionsRoom,
            mentionedUserIds: new Set(userIds ?? []),
            members,
            ownUserId,
            isOwn: message.isOwn === true,
            defaultServer: defaultServer(ownUserId, homeserver),
            onOpenUser,
            onOpenWorkspacePath: openPath,
            relativeWorkspacePaths,
          }),
    [html, message.formattedBody, mentionsRoom, userIds, members, ownUserId, message.isOwn, homeserver, onOpenUser, openPath, relativeWorkspacePaths],
  );
  if (view === null) {
    const text = mentionsRoom ? message.body.replace(kRoomToken, `$1${kRoomMentionLabel}`) : message.body;
    return (
      <div className={`${className} plain`} style={{ whiteSpace: 'pre-wrap' }}>
        {text}
      </div>
    );
  }
  return <div className={className}>{view}</div>;
}

