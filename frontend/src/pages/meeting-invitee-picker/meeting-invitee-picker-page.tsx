import { useTranslation } from 'react-i18next';
import type { OpenMeetingWindowRequestInput } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { MeetingInviteePickerPanel } from '../../shared/meeting-picker/meeting-invitee-picker-panel';
import type { Invitee } from '../../shared/meeting-picker/picker-model';

export interface RoomPickerContext {
  roomId: string;
  workspaceId: string | null;
}

export function roomPickerContext(raw: unknown): RoomPickerContext | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const p = raw as Record<string, unknown>;
  if (typeof p.roomId !== 'string' || p.roomId === '') return null;
  return { roomId: p.roomId, workspaceId: typeof p.workspaceId === 'string' ? p.workspaceId : null };
}

// The back end sets the room context once, as the window is made; it never sends another.
const kGlobals = { initial: '__MessengerRoomMeetingInviteePicker__' };

/** The picker window's content, with the room context the back end gave it (if any). */
export function MeetingInviteePickerRoot() {
  return (
    <AuxiliaryPage page="meeting-invitee-picker" globals={kGlobals} normalize={roomPickerContext} closeOnEscape={false}>
      {(room) => <MeetingInviteePickerPage room={room} />}
    </AuxiliaryPage>
  );
}

/** Choosing people for a meeting: of a room before it starts, or for the meeting window that asks. */
export function MeetingInviteePickerPage({ room }: { room: RoomPickerContext | null }) {
  const { t } = useTranslation('workspaces');
  const cancel = () => void matrixApi.cancelMeetingInviteeSelection().catch(() => {});
  if (room) {
    return (
      <MeetingInviteePickerPanel
        currentRoom={{ roomId: room.roomId }}
        allowEmptySelection
        submitLabel={t('meetingPicker.next')}
        onCancel={cancel}
        onSubmit={async (invitees: Invitee[]) => {
          const request: OpenMeetingWindowRequestInput = {
            mode: 'create',
            source: 'room',
            roomId: room.roomId,
            inviteeUserIds: invitees.map((i) => i.userId),
            invitees,
            workspaceId: room.workspaceId || null,
          };
          const opened = await matrixApi.openMeetingWindow(request);
          if (opened === true) await matrixApi.cancelMeetingInviteeSelection();
        }}
      />
    );
  }
  return (
    <MeetingInviteePickerPanel
      currentRoom={null}
      onCancel={cancel}
      onSubmit={(invitees: Invitee[]) => matrixApi.completeMeetingInviteeSelection(invitees)}
    />
  );
}
