// The Wexel task detail window: one task of the task platform with its people and dates, the
// conversations linked to it, its description and its comments page by page.
import {
  AlertCircle,
  Bot,
  Calendar,
  CalendarCheck,
  CalendarClock,
  ChevronRight,
  ExternalLink,
  MessageSquare,
  MessagesSquare,
  PlayCircle,
  RefreshCw,
  User,
  UserPlus,
} from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { isNotFoundError, matrixErrorMessage } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import {
  openChat,
  openWebUrl,
  relativeOf,
  requestScope,
  TaskActorAvatar,
  TaskMarkdown,
  useAnnounceTask,
  type TaskActor,
} from '../../shared/tasks/task-common';
import { ActorCell, wexelPriorityText, wexelStatusText } from '../../shared/tasks/wexel-task-cells';
import { statusTone } from '../../shared/tasks/wexel-task-list-model';
import {
  commentPage,
  conversations as readConversations,
  detailPriorityTone,
  kCommentPageSize,
  localStamp,
  locations as readLocations,
  mergeComments,
  sameTask,
  slices,
  wexelTaskDetail,
  type Conversation,
  type ConversationLocation,
  type TaskComment,
  type TaskDetailPayload,
  type WexelTaskDetail,
} from './task-detail-model';

interface DetailState {
  detail: WexelTaskDetail | null;
  loading: boolean;
  error: string | null;
  notFound: boolean;
}

interface CommentState {
  list: TaskComment[];
  total: number | null;
  nextPage: number | null;
  loading: boolean;
  loadingMore: boolean;
  error: boolean;
}

const kNoDetail: DetailState = { detail: null, loading: false, error: null, notFound: false };
const kNoComments: CommentState = { list: [], total: null, nextPage: null, loading: false, loadingMore: false, error: false };

export function TaskDetailPage({ payload }: { payload: TaskDetailPayload | null }) {
  const { t } = useTranslation('room');
  if (!payload || payload.initialTaskRef === null) return <main className="task-centred">{t('taskDetailWindow.payloadMissing')}</main>;
  return <TaskDetail payload={payload} taskRef={payload.initialTaskRef} />;
}

function TaskDetail({ payload, taskRef }: { payload: TaskDetailPayload; taskRef: string }) {
  const { t, i18n } = useTranslation('room');
  const language = i18n.language;
  const [shown, setShown] = useState(payload);
  const [refreshes, setRefreshes] = useState(0);
  const [refreshing, setRefreshing] = useState(false);
  const [detail, setDetail] = useState<DetailState>(kNoDetail);
  const [comments, setComments] = useState<CommentState>(kNoComments);
  const [related, setRelated] = useState<[Conversation, ConversationLocation][]>([]);
  const detailGen = useRef(0);
  const commentGen = useRef(0);
  const conversationGen = useRef(0);

  if (shown !== payload) {
    const same = sameTask(shown, payload);
    setShown(payload);
    if (same) {
      setRefreshing(true);
      setRefreshes((n) => n + 1);
    } else {
      setRefreshing(false);
      setDetail(kNoDetail);
      setComments(kNoComments);
      setRelated([]);
    }
  }

  const scope = useMemo(() => requestScope(shown), [shown]);
  const taskKey = `${shown.workspaceId}\0${shown.bridgeProvider}\0${shown.sourceType}\0${shown.sourceId}\0${taskRef}`;

  useEffect(() => {
    const mine = ++detailGen.current;
    // The window shows that the detail loads from the moment it is asked for.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setDetail((d) => ({ ...d, loading: true, error: null, notFound: false }));
    matrixApi
      .getWexelTaskDetail(shown.bridgeProvider, shown.workspaceId, taskRef, scope)
      .then(
        (raw) => {
          if (detailGen.current === mine) setDetail({ detail: wexelTaskDetail(raw), loading: false, error: null, notFound: false });
        },
        (error: unknown) => {
          if (detailGen.current !== mine) return;
          const notFound = isNotFoundError(error);
          setDetail({ detail: null, loading: false, notFound, error: notFound ? null : (matrixErrorMessage(error) ?? t('taskDetailWindow.loadFailed')) });
        },
      );
    // `taskKey` names the task; the scope follows the same payload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [taskKey, refreshes, language]);

  const loadComments = (page: number, mine: number, more: boolean) =>
    matrixApi
      .getWexelTaskComments(shown.bridgeProvider, shown.workspaceId, taskRef, page, kCommentPageSize, scope)
      .then(
        (raw) => {
          if (commentGen.current !== mine) return;
          const answer = commentPage(raw, page);
          setComments((c) => ({
            list: more ? mergeComments(c.list, answer.list) : answer.list,
            total: answer.total,
            nextPage: answer.list.length > 0 ? answer.page + 1 : null,
            loading: false,
            loadingMore: false,
            error: false,
          }));
        },
        () => {
          if (commentGen.current === mine) setComments((c) => ({ ...c, loading: false, loadingMore: false, error: true }));
        },
      );

  useEffect(() => {
    const mine = ++commentGen.current;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setComments((c) => ({ ...c, loading: true, loadingMore: false, error: false }));
    void loadComments(1, mine, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [taskKey, refreshes, language]);

  const loadMoreComments = () => {
    if (comments.nextPage === null || comments.loadingMore || comments.loading) return;
    if (comments.total !== null && comments.list.length >= comments.total) return;
    setComments((c) => ({ ...c, loadingMore: true, error: false }));
    void loadComments(comments.nextPage, commentGen.current, true);
  };

  const internalId = detail.detail?.id ?? '';
  useEffect(() => {
    const mine = ++conversationGen.current;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setRelated([]);
    if (!internalId) return;
    void (async () => {
      try {
        const convs = readConversations(
          await matrixApi.getWexelTaskConversations(shown.bridgeProvider, shown.workspaceId, internalId, scope),
        );
        if (convs.length === 0) return;
        const answers = await Promise.all(
          slices(convs.map((c) => c.id)).map((ids) => matrixApi.getWexelConversationLocations(shown.bridgeProvider, ids)),
        );
        const byId = new Map(answers.flatMap(readLocations).map((l) => [l.conversationId, l]));
        const pairs = convs.flatMap((c): [Conversation, ConversationLocation][] => {
          const at = byId.get(c.id);
          return at ? [[c, at]] : [];
        });
        if (conversationGen.current === mine) setRelated(pairs);
      } catch {
        // Without conversations the task shows none.
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [internalId, taskKey]);

  const shownDetail = detail.detail;
  useAnnounceTask(
    shownDetail
      ? { slug: shownDetail.taskId, title: shownDetail.title, status: shownDetail.statusKind, ...(shown.sourceType !== null && { sourceType: shown.sourceType }) }
      : null,
  );

  const refresh = () => {
    setRefreshing(true);
    setRefreshes((n) => n + 1);
  };
  const busy = refreshing && shownDetail !== null && (detail.loading || comments.loading);

  if (!shownDetail) {
    if (detail.notFound) {
      return (
        <main className="task-centred">
          <AlertCircle size={32} aria-hidden="true" />
          <h1>{t('taskDetailWindow.notFoundTitle')}</h1>
          <p>{t('taskDetailWindow.notFound')}</p>
        </main>
      );
    }
    if (detail.error !== null) {
      return (
        <main className="task-centred">
          <p role="alert">{detail.error}</p>
          <Button variant="outline" size="sm" onClick={refresh}>{t('tasks.retry')}</Button>
        </main>
      );
    }
    return <main className="task-centred"><Spinner /><p>{t('taskBoard.detail.loadingDetail')}</p></main>;
  }

  const d = shownDetail;
  const empty = t('taskDetailWindow.emptyValue');
  const stamp = (s: string, withTime: boolean) => localStamp(s, withTime) ?? empty;
  return (
    <div className="task-window">
      <main className="task-detail">
        <header className="task-detail__head">
          <div>
            <div className="task-detail__tags">
              <span className="task-detail__id">{d.taskId}</span>
              <span className={`task-pill task-pill--${statusTone(d.statusKind)}`}>{wexelStatusText(t, d)}</span>
              {d.priority && <span className={`task-pill task-pill--${detailPriorityTone(d.priority)}`}>{wexelPriorityText(d.priority)}</span>}
            </div>
            <h1>{d.title}</h1>
          </div>
          <div className="task-detail__actions">
            <Button variant="outline" size="sm" disabled={busy} title={busy ? t('taskDetailWindow.refreshing') : t('taskDetailWindow.refresh')} onClick={refresh}>
              <RefreshCw size={14} className={busy ? 'task-spin' : undefined} />
              {busy ? t('taskDetailWindow.refreshing') : t('taskDetailWindow.refresh')}
            </Button>
            <Button variant="outline" size="sm" disabled={d.externalUrl === null} onClick={() => openWebUrl(d.externalUrl)}>
              <ExternalLink size={14} />
              {t('taskDetailWindow.openExternally')}
            </Button>
          </div>
        </header>
        <div className="task-facts">
          <Fact icon={<User size={14} />} label={t('taskDetailWindow.meta.assignee')}><ActorCell actor={d.assignedUser} agent={false} empty={empty} /></Fact>
          <Fact icon={<Bot size={14} />} label={t('taskDetailWindow.meta.executor')}><ActorCell actor={d.assignedBot} agent empty={empty} /></Fact>
          <Fact icon={<UserPlus size={14} />} label={t('taskDetailWindow.meta.creator')}><ActorCell actor={d.creator} agent={false} empty={empty} /></Fact>
          <Fact icon={<Calendar size={14} />} label={t('taskDetailWindow.meta.createdAt')}>{stamp(d.createdAt, true)}</Fact>
          <Fact icon={<PlayCircle size={14} />} label={t('taskDetailWindow.meta.startedAt')}>{stamp(d.startedAt, false)}</Fact>
          <Fact icon={<CalendarClock size={14} />} label={t('taskDetailWindow.meta.dueDate')}>{stamp(d.dueDate, false)}</Fact>
          <Fact icon={<CalendarCheck size={14} />} label={t('taskDetailWindow.meta.completedAt')}>{stamp(d.completedAt, true)}</Fact>
        </div>
        {related.length > 0 && (
          <section className="task-section">
            <h2>{t('taskDetailWindow.relatedConversations')}</h2>
            <div className="task-comments">
              {related.map(([c, at]) => (
                <button
                  key={c.id}
                  type="button"
                  className="task-conversation"
                  onClick={() =>
                    void openChat(
                      at.threadRootEventId
                        ? { kind: 'thread', roomId: at.roomId, threadId: at.threadRootEventId }
                        : { kind: 'room', roomId: at.roomId, eventId: at.eventId || null },
                    )
                  }
                >
                  {at.threadRootEventId ? <MessagesSquare size={16} aria-hidden="true" /> : <MessageSquare size={16} aria-hidden="true" />}
                  <span className="task-conversation__text">
                    <span className="task-ellipsis">{c.title || t('taskDetailWindow.untitledConversation')}</span>
                    {c.summary && <span className="task-conversation__summary">{c.summary}</span>}
                  </span>
                  {relativeOf(c.updatedAt, language) !== null && <span className="task-muted">{relativeOf(c.updatedAt, language)}</span>}
                  <ChevronRight size={16} aria-hidden="true" />
                </button>
              ))}
            </div>
          </section>
        )}
        <section className="task-section">
          <h2>{t('taskDetailWindow.description')}</h2>
          {d.description.trim() ? <TaskMarkdown source={d.description} /> : <p className="task-muted">{empty}</p>}
        </section>
        <Comments state={comments} language={language} onRetry={refresh} onMore={loadMoreComments} />
      </main>
    </div>
  );
}

function Fact({ icon, label, children }: { icon: ReactNode; label: string; children: ReactNode }) {
  return (
    <div className="task-fact">
      {icon}
      <span className="task-fact__label">{label}</span>
      <span className="task-ellipsis">{children}</span>
    </div>
  );
}

function Comments({ state, language, onRetry, onMore }: { state: CommentState; language: string; onRetry: () => void; onMore: () => void }) {
  const { t } = useTranslation('room');
  const more = state.nextPage !== null && (state.total === null || state.list.length < state.total);
  return (
    <section className="task-section">
      <h2>{t('taskDetailWindow.comments')}{state.total !== null ? ` (${state.total})` : ''}</h2>
      <div className="task-comments">
        {state.list.map((c) => <CommentItem key={c.id} comment={c} language={language} />)}
      </div>
      {state.loading && <p className="task-inline"><Spinner />{t('taskDetailWindow.loadingMoreComments')}</p>}
      {state.error && (
        <p className="task-error task-inline" role="alert">
          {t('taskDetailWindow.commentsLoadFailed')}
          {state.list.length === 0 && !state.loading && !state.loadingMore && (
            <Button variant="outline" size="xs" onClick={onRetry}>{t('tasks.retry')}</Button>
          )}
        </p>
      )}
      {state.total === 0 && !state.error && !state.loading && <p className="task-muted">{t('taskDetailWindow.noComments')}</p>}
      {!state.loading && more && (
        <Button variant="outline" size="sm" disabled={state.loadingMore} onClick={onMore}>
          {state.loadingMore ? t('taskDetailWindow.loadingMoreComments') : t('taskDetailWindow.loadMoreComments')}
        </Button>
      )}
    </section>
  );
}

function CommentItem({ comment, language }: { comment: TaskComment; language: string }) {
  const { t } = useTranslation('room');
  const author: TaskActor = comment.author ?? { id: comment.id, name: t('taskDetailWindow.unknownAuthor'), avatarUrl: null, avatarColor: '' };
  const when = relativeOf(comment.createdAt, language);
  return (
    <article className="task-comment">
      <TaskActorAvatar actor={author} agent={comment.agent} size={36} />
      <div className="task-comment__body">
        <div className="task-comment__head">
          <strong>{author.name}</strong>
          {comment.agent && <span className="task-badge">{t('taskDetailWindow.agentBadge')}</span>}
          {when !== null && <span className="task-muted">{when}</span>}
        </div>
        <TaskMarkdown source={comment.content} />
      </div>
    </article>
  );
}
