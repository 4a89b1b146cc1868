import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { currentWindow, matrixApi } from '../../api/matrix-api';
import { useEscapeCloses } from '../../frame/auxiliary-page';
import { MeetingInviteePickerPanel } from '../../shared/meeting-picker/meeting-invitee-picker-panel';
import { readMemberInviteOperation, type Invitee, type MemberInviteOperation } from '../../shared/meeting-picker/picker-model';

const kResultWait = 20_000;

interface InviteResult {
  operationId?: unknown;
  status?: unknown;
  reason?: unknown;
}

type Failure = 'failed' | 'timeout' | null;

const w = window as unknown as Record<string, unknown>;

/** Inviting more people into the running meeting; the meeting page reports how it went. */
export function MeetingMemberInvitePage() {
  const { t } = useTranslation(['room', 'workspaces']);
  const [operation, setOperation] = useState<MemberInviteOperation | null>(() =>
    readMemberInviteOperation(w.__MessengerMeetingMemberInvite_initialPayload__),
  );
  const [failure, setFailure] = useState<Failure>(null);
  const waiter = useRef<{ operationId: string; done: () => void; timer: ReturnType<typeof setTimeout> } | null>(null);
  const resultSeen = useRef(false);
  const current = useRef(operation);
  useEffect(() => {
    current.current = operation;
  }, [operation]);

  useEffect(() => {
    w.__MessengerMeetingMemberInvite_receive__ = (raw: unknown) => {
      const next = readMemberInviteOperation(raw);
      if (!next) return;
      resultSeen.current = false;
      current.current = next;
      setFailure(null);
      setOperation(next);
    };
    w.__MessengerMeetingMemberInvite_result__ = (raw: unknown) => {
      const result = (raw ?? {}) as InviteResult;
      const id = typeof result.operationId === 'string' ? result.operationId : '';
      if (!current.current || current.current.operationId !== id) return;
      resultSeen.current = true;
      if (waiter.current?.operationId === id) waiter.current.done();
      if (result.status === 'committed' || result.reason === 'no_new_invitees') {
        void currentWindow.close().catch(() => {});
      } else {
        setFailure('failed');
      }
    };
    return () => {
      if (waiter.current) clearTimeout(waiter.current.timer);
      waiter.current = null;
      delete w.__MessengerMeetingMemberInvite_receive__;
      delete w.__MessengerMeetingMemberInvite_result__;
    };
  }, []);

  // The panel handles Escape itself; with only the alert shown, Escape still closes the window.
  useEscapeCloses(operation === null);

  if (!operation) {
    return <p role="alert">{t('room:meeting.inviteLoadFailed')}</p>;
  }

  const submit = async (invitees: Invitee[]) => {
    setFailure(null);
    resultSeen.current = false;
    await matrixApi.completeActiveMeetingInviteeSelection({ operationId: operation.operationId, invitees });
    if (resultSeen.current) return;
    await new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        waiter.current = null;
        setFailure('timeout');
        resolve();
      }, kResultWait);
      waiter.current = {
        operationId: operation.operationId,
        timer,
        done: () => {
          clearTimeout(timer);
          waiter.current = null;
          resolve();
        },
      };
    });
  };

  return (
    <MeetingInviteePickerPanel
      key={operation.operationId}
      currentRoom={null}
      joinedUserIds={operation.joined}
      submitLabel={t('workspaces:meetingPicker.call')}
      submitErrorKey="meetingPicker.inviteFailed"
      copyJoinLink={operation.joinUrl}
      error={failure === 'failed' ? t('room:meeting.inviteFailed') : failure === 'timeout' ? t('room:meeting.inviteTimeout') : null}
      onCancel={() => void currentWindow.close().catch(() => {})}
      onSubmit={submit}
    />
  );
}
