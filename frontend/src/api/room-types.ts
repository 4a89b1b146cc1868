// The records of the room list and the timelines as the back end writes them. Fields a newer back
// end adds are ignored; every field the pages read is optional where the back end may omit it.
import type { JsonValue, RoomWorkspace, TimelineBridgeState } from './contract.generated';

export type SendState = 'sending' | 'sent' | 'failed';

export interface LatestPreview {
  kind: string;
  body?: string | null;
  msgtype?: string | null;
  filename?: string | null;
}

export interface AvatarMember {
  userId: string;
  displayName?: string | null;
  avatarUrl?: string | null;
}

export interface RoomSummary {
  roomId: string;
  name?: string | null;
  avatarUrl?: string | null;
  avatarMembers?: readonly AvatarMember[];
  canonicalAlias?: string | null;
  topic?: string | null;
  isDirect?: boolean;
  directUserId?: string | null;
  activeMemberCount?: number;
  membership?: string;
  isMuted?: boolean;
  isEncrypted?: boolean;
  unreadCount?: number;
  unreadMentionCount?: number;
  unreadMentionKind?: string | null;
  latestMentionsRoom?: boolean;
  hasUnreadThread?: boolean;
  unreadAgentTurnStatus?: string | null;
  latestTs?: number | null;
  latestSender?: string | null;
  latestSenderDisplayName?: string | null;
  latestIsOwn?: boolean;
  latestBody?: string | null;
  latestPreview?: LatestPreview | null;
  latestSendState?: SendState;
  latestSendStateRetryable?: boolean;
  isServiceNotification?: boolean;
  invitationUnavailable?: boolean;
  invitation?: { inviterDisplayName?: string | null; inviterUserId?: string | null; inviterAvatarUrl?: string | null } | null;
  workspace?: RoomWorkspace | null;
  workspaces?: readonly RoomWorkspace[];
}

export interface RoomListAnswer {
  rooms: RoomSummary[];
  ready: boolean;
  roomListReady: boolean;
}

export interface MessageMedia {
  source?: string | null;
  encryptedFile?: unknown;
  filename?: string | null;
  mimetype?: string | null;
  size?: number | null;
  width?: number | null;
  height?: number | null;
  thumbnailSource?: string | null;
  thumbnailEncryptedFile?: unknown;
  thumbnailMimetype?: string | null;
}

export type MessageContent =
  | { kind: 'text' }
  | { kind: 'image'; media?: MessageMedia | null; width?: number | null; height?: number | null; blurhash?: string | null }
  | { kind: 'file'; media?: MessageMedia | null }
  | { kind: 'redacted' }
  | { kind: 'unsupported'; fallback?: string | null }
  | { kind: string; [key: string]: unknown };

/** Another member's latest read receipt in a room's main timeline. */
/** A member's read receipt; `ts` (milliseconds since the Unix epoch) is null when the homeserver gave no time. */
export interface Reaction {
  key: string;
  count: number;
  senderIds: string[];
  hasOwnReaction: boolean;
}

export interface ReplySummary {
  eventId: string;
  sender?: string | null;
  senderDisplayName?: string | null;
  /** Set when the quoted message was relayed from DingTalk on behalf of this local user. */
  dingtalkRelayOwnerId?: string | null;
  body?: string | null;
  preview?: LatestPreview | null;
}

export interface TimelineMessage {
  itemId: string;
  eventId?: string | null;
  renderKey?: string | null;
  roomId?: string;
  sender: string;
  senderDisplayName?: string | null;
  senderAvatarUrl?: string | null;
  originServerTs: number;
  displayOrderTs?: number;
  localOrigin?: boolean;
  eventType?: string;
  msgtype?: string | null;
  body?: string | null;
  formattedBody?: string | null;
  markdown?: boolean;
  edited?: boolean;
  content?: MessageContent | null;
  replySummary?: ReplySummary | null;
  threadSummary?: unknown;
  reactions?: Reaction[];
  sendState?: SendState;
  sendStateRetryable?: boolean;
  /** Why a send failed, as the back end's error code ("DiskFull"), when it said. */
  sendErrorCode?: string;
  isOwn?: boolean;
  tokenUsage?: unknown;
  agentActivity?: unknown;
  suggestions?: unknown;
  [key: string]: unknown;
}

export interface TimelineStateEvent {
  itemId: string;
  eventId?: string | null;
  originServerTs: number;
  sender: string;
  senderDisplayName?: string | null;
  body?: string | null;
  change?: string | null;
  target?: string | null;
  targetDisplayName?: string | null;
  content?: string | null;
  [key: string]: unknown;
}

export type TimelineItem =
  | { kind: 'message'; message: TimelineMessage }
  | { kind: 'stateEvent'; event: TimelineStateEvent };

export interface TimelinePagination {
  isBackPaginating: boolean;
  hasReachedStart: boolean;
  backPaginationError: string | null;
}

export interface TimelineSnapshot {
  items: TimelineItem[];
  pagination: TimelinePagination;
  latestLiveEventId: string | null;
  gapAfterEventId?: string | null;
}

/** A room's timeline opened around one event, as the focused timeline commands answer it. */
export interface FocusedTimelineSnapshot {
  focusId: number;
  roomId: string;
  targetEventId: string;
  threadRootEventId: string | null;
  items: TimelineItem[];
  pagination: TimelinePagination & {
    isForwardPaginating: boolean;
    hasReachedEnd: boolean;
    forwardPaginationError: string | null;
  };
  latestLiveEventId: string | null;
  bridgeState: TimelineBridgeState;
  bridgeError: string | null;
}

export interface DownloadMediaRequest {
  roomId: string;
  mxcUri: string;
  createdAtMs: number;
  mimetype?: string | null;
  filename?: string | null;
  /** The message's encrypted file object (url, key, iv, hashes, v); null for a plain attachment. */
  encryptedFile?: JsonValue | null;
}

export interface DownloadThumbnailRequest {
  roomId: string;
  mxcUri: string;
  createdAtMs: number;
  mimetype?: string | null;
  filename?: string | null;
  width: number;
  height: number;
}

/** What the media preview window shows: a file of the media store. */
export interface MediaPreviewPayload {
  viewerType: 'image' | 'video' | 'text' | 'pdf' | 'xlsx' | 'docx';
  title: string;
  /** The address to show; empty when the page reads the local file instead. */
  src: string;
  filePath: string;
  mimeType?: string | null;
  /** The text the text viewer shows. */
  content?: string | null;
  /** The file's bytes in Base64, for a file that is not in the media store. */
  contentBase64?: string | null;
  width?: number | null;
  height?: number | null;
  /** A video's poster: a data address of its thumbnail. */
  posterSrc?: string | null;
}
