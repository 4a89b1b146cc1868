// A schedule an agent prepared for a user to confirm. The message's own fields are only a claim:
// the card asks the schedule service for the proposal and shows actions only when the service's
// proposal is the very one the message names (same id, room, digest, operation and creator).
// Confirming or dismissing sends the digest the card verified, so a proposal changed since then
// is refused by the service instead of being applied.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { Button } from '../../../ui/button';
import { useAgentPane } from './agent-pane';
import { isRecord, listOf, nonBlank, textOf } from '../../../shared/agent-values';
import { newRequestId, readScheduleCapabilities } from '../../../shared/schedule-requests';
import styles from './agent-content.module.css';
import { queryKeys } from '../../../data/query-keys';

export interface ProposalSnapshot {
  message: string;
  ruleSummary: string;
  nextRunAt: string | null;
  mentionUserIds: string[];
}

/** What the message claims. */
export interface ScheduleProposalClaim {
  proposalId: string;
  proposalDigest: string;
  operation: string;
  assignee: string;
  snapshot: ProposalSnapshot;
}

/** What the schedule service answers. */
export interface VerifiedProposal {
  id: string;
  roomId: string;
  createdBy: string;
  operation: string;
  proposalDigest: string;
  status: string;
  expectedRevision: number | null;
  snapshot: ProposalSnapshot | null;
}

function readSnapshot(v: unknown): ProposalSnapshot | null {
  if (!isRecord(v)) return null;
  return {
    message: textOf(v.message) ?? '',
    ruleSummary: textOf(v.normalizedRuleSummary) ?? '',
    nextRunAt: nonBlank(v.nextRunAt),
    mentionUserIds: [...new Set(listOf(v.mentionUserIds, nonBlank))],
  };
}

export function readScheduleProposal(v: unknown): ScheduleProposalClaim | null {
  if (!isRecord(v)) return null;
  const snapshot = readSnapshot(v.snapshot);
  const [proposalId, proposalDigest, operation, assignee] = [v.proposalId, v.proposalDigest, v.operation, v.assignee].map(nonBlank);
  if (!snapshot || !proposalId || !proposalDigest || !operation || !assignee) return null;
  return { proposalId, proposalDigest, operation, assignee, snapshot };
}

export function readVerifiedProposal(v: unknown): VerifiedProposal | null {
  if (!isRecord(v)) return null;
  const revision = v.expectedRevision;
  return {
    id: textOf(v.id) ?? '',
    roomId: textOf(v.roomId) ?? '',
    createdBy: textOf(v.createdBy) ?? '',
    operation: textOf(v.operation) ?? '',
    proposalDigest: textOf(v.proposalDigest) ?? '',
    status: textOf(v.status) ?? '',
    expectedRevision: typeof revision === 'number' && Number.isSafeInteger(revision) && revision >= 0 ? revision : null,
    snapshot: readSnapshot(v.snapshot),
  };
}

/** Whether the service's proposal is the one the message names, in this room. */
export const matchesClaim = (p: VerifiedProposal, claim: ScheduleProposalClaim, roomId: string) =>
  p.id === claim.proposalId && p.roomId === roomId && p.proposalDigest === claim.proposalDigest &&
  p.operation === claim.operation && p.createdBy === claim.assignee;

export const scheduleKeys = {
  proposal: queryKeys.roomScheduleProposal,
  proposals: queryKeys.roomScheduleProposals,
  schedules: queryKeys.roomSchedules,
  capabilities: queryKeys.scheduleCapabilities,
};

/** The capability query of a room, shared by the header's entry and the proposal cards; it never retries by itself. */
export const scheduleCapabilitiesQuery = (roomId: string) => ({
  queryKey: scheduleKeys.capabilities(roomId),
  queryFn: async () =>
    readScheduleCapabilities(
      await matrixApi.getRoomScheduleCapabilities(newRequestId(), roomId),
    ),
  retry: false,
});

const scheduleCommands = {
  proposal: async (roomId: string, proposalId: string) =>
    readVerifiedProposal(await matrixApi.getRoomScheduleProposal(newRequestId(), roomId, proposalId)),
  confirm: (roomId: string, proposalId: string, digest: string) =>
    matrixApi.confirmRoomScheduleProposal(newRequestId(), roomId, proposalId, digest),
  dismiss: async (roomId: string, proposalId: string, digest: string) =>
    readVerifiedProposal(await matrixApi.dismissRoomScheduleProposal(newRequestId(), roomId, proposalId, digest)),
};

/** "Next run" in the interface's language: Chinese, else US English. */
export function formatNextRun(iso: string, language: string): string {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return iso;
  const locale = language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US';
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(when);
}

const kDecidedStatuses = new Set(['claimed', 'activated', 'dismissed', 'expired', 'superseded']);

function Actions({ roomId, claim, proposal }: { roomId: string; claim: ScheduleProposalClaim; proposal: VerifiedProposal }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [asking, setAsking] = useState(false);
  // One call at a time: a second press in the same moment finds the first one running.
  const running = useRef(false);
  const capabilities = useQuery(scheduleCapabilitiesQuery(roomId));
  const refresh = (confirmed: boolean) => {
    void client.invalidateQueries({ queryKey: scheduleKeys.proposal(roomId, claim.proposalId) });
    void client.invalidateQueries({ queryKey: scheduleKeys.proposals(roomId) });
    if (confirmed) void client.invalidateQueries({ queryKey: scheduleKeys.schedules(roomId) });
  };
  const confirm = useMutation({
    mutationFn: () => scheduleCommands.confirm(roomId, claim.proposalId, proposal.proposalDigest),
    onSettled: () => {
      running.current = false;
      refresh(true);
    },
  });
  const dismiss = useMutation({
    mutationFn: () => scheduleCommands.dismiss(roomId, claim.proposalId, proposal.proposalDigest),
    onSuccess: (answer) => {
      if (answer) client.setQueryData(scheduleKeys.proposal(roomId, claim.proposalId), answer);
    },
    onSettled: () => {
      running.current = false;
      refresh(false);
    },
  });
  const start = (run: () => void) => {
    if (running.current) return;
    running.current = true;
    setAsking(false);
    run();
  };
  const busy = confirm.isPending || dismiss.isPending || confirm.isSuccess;
  return (
    <>
      <div className={styles.actions}>
        <Button size="sm" disabled={busy} onClick={() => start(() => confirm.mutate())}>
          {t(confirm.isPending ? 'schedule.confirming' : claim.operation === 'create' ? 'schedule.confirmCreate' : 'schedule.confirmUpdate')}
        </Button>
        {capabilities.data?.canDismissProposal ? (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => setAsking(true)}>{t('schedule.dismiss')}</Button>
        ) : null}
      </div>
      {asking ? (
        <div className={styles.inputPanel} role="group" aria-label={t('schedule.dismissConfirmTitle')}>
          <p className={styles.question}>{t('schedule.dismissConfirmTitle')}</p>
          <p className={styles.hint}>{t('schedule.dismissConfirmDescription')}</p>
          <div className={styles.actions}>
            <Button size="sm" variant="destructive" onClick={() => start(() => dismiss.mutate())}>{t('schedule.dismiss')}</Button>
            <Button size="sm" variant="outline" onClick={() => setAsking(false)}>{t('schedule.dismissCancel')}</Button>
          </div>
        </div>
      ) : null}
      {confirm.isError ? <p className={styles.error} role="alert">{t('schedule.confirmFailed')}</p> : null}
      {dismiss.isError ? <p className={styles.error} role="alert">{t('schedule.dismissFailed')}</p> : null}
    </>
  );
}

export function ScheduleProposalCard({ message, roomId, claim, nameOf }: {
  message: TimelineMessage; roomId: string; claim: ScheduleProposalClaim; nameOf?: (userId: string) => string;
}) {
  const { t, i18n } = useTranslation('room');
  const { ownUserId } = useAgentPane();
  const verified = useQuery({
    queryKey: scheduleKeys.proposal(roomId, claim.proposalId),
    queryFn: () => scheduleCommands.proposal(roomId, claim.proposalId),
    retry: false,
  });
  const name = (id: string) => nameOf?.(id) ?? id;
  const frame = (children: ReactNode) => (
    <div className={styles.card} data-agent-content="schedule-proposal" data-event-id={message.eventId ?? undefined}>{children}</div>
  );
  if (verified.isPending) return frame(<p className={styles.hint} role="status">{t('schedule.verifyingProposal')}</p>);
  if (verified.isError) {
    return frame(<div className={styles.actions}><Button size="sm" variant="outline" onClick={() => void verified.refetch()}>{t('schedule.retry')}</Button></div>);
  }
  const proposal = verified.data;
  if (!proposal || !matchesClaim(proposal, claim, roomId)) return frame(<p className={styles.hint}>{t('schedule.proposalUnavailable')}</p>);
  const snapshot = proposal.snapshot ?? claim.snapshot;
  const mine = ownUserId !== null && ownUserId === claim.assignee;
  let state: ReactNode;
  if (proposal.status === 'pending') {
    state = mine ? <Actions roomId={roomId} claim={claim} proposal={proposal} />
      : <p className={styles.hint}>{t('schedule.proposalAwaitingConfirmation', { assignee: name(claim.assignee) })}</p>;
  } else {
    const status = proposal.status as 'claimed';
    state = kDecidedStatuses.has(status)
      ? <p className={styles.decision} data-status={status}>{t(`schedule.proposalStatus.${status}`)}</p>
      : null;
  }
  return frame(
    <>
      {snapshot.message ? <p className={styles.text}>{snapshot.message}</p> : null}
      {snapshot.ruleSummary ? <p className={styles.hint}>{snapshot.ruleSummary}</p> : null}
      <dl className={styles.fields}>
        {snapshot.nextRunAt ? (
          <div className={styles.fieldRow}><dt>{t('schedule.nextRun')}</dt><dd>{formatNextRun(snapshot.nextRunAt, i18n.language)}</dd></div>
        ) : null}
        {snapshot.mentionUserIds.length > 0 ? (
          <div className={styles.fieldRow}><dt>{t('mentionsMenuLabel')}</dt><dd>{snapshot.mentionUserIds.map(name).join(', ')}</dd></div>
        ) : null}
        {proposal.expectedRevision !== null ? (
          <div className={styles.fieldRow}><dt>{t('schedule.revision')}</dt><dd>{proposal.expectedRevision}</dd></div>
        ) : null}
      </dl>
      {state}
    </>,
  );
}
