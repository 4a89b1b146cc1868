// The room header's workspace button and the side drawer it opens with the workspace sections.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FolderKanban } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RoomMember } from '../../../api/people-commands';
import type { RoomSummary } from '../../../api/room-types';
import { queries } from '../../../data/queries';
import { queryKeys } from '../../../data/query-keys';
import { usePlatformAccess } from '../people/use-people';
import { RoomWorkspacePanel } from './room-workspace-panel';
import { bindingProviders, roomWorkspaces } from './workspace-model';
import styles from './workspace.module.css';

const kModerator = 50;

interface Props {
  room: RoomSummary;
  members: readonly RoomMember[];
  ownUserId: string | null;
  className: string;
}

export function RoomWorkspaceButton({ room, members, ownUserId, className }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [open, setOpen] = useState(false);
  const config = useQuery({ ...queries.tamsiConfig(), enabled: open });
  const access = usePlatformAccess();
  const workspaces = useMemo(() => roomWorkspaces(room), [room]);
  const providers = useMemo(() => bindingProviders(config.data, access, workspaces), [config.data, access, workspaces]);
  const own = members.find((m) => m.userId === ownUserId);
  const canManage = (own?.powerLevel ?? 0) >= kModerator;
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger className={className} aria-label={t('workspace.panel')} title={t('workspace.panel')}>
        <FolderKanban size={18} aria-hidden="true" />
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.drawer} aria-describedby={undefined}>
          <Dialog.Title className={styles.heading}>{t('workspace.panel')}</Dialog.Title>
          <RoomWorkspacePanel roomId={room.roomId} workspaces={workspaces} providers={providers} canManage={canManage}
            onChanged={() => {
              void client.invalidateQueries({ queryKey: queryKeys.rooms() });
              void client.invalidateQueries({ queryKey: queryKeys.room(room.roomId) });
            }} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
