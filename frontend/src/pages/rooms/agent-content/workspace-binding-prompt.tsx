// The prompt an agent posts when the room has no workspace of the kind it needs: a button that
// opens the room's binding dialog on that kind. Only moderators and admins may bind; others see
// why the button is off.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { queries } from '../../../data/queries';
import { Button } from '../../../ui/button';
import { queryKeys } from '../../../data/query-keys';
import { usePlatformAccess, useRoomMembers } from '../../../shared/people/use-people';
import { BindingDialog } from '../workspace/binding-dialog';
import { useWorkspaceBindingRequest } from '../workspace/binding-request';
import { bindingProviders, kindOfType, roomWorkspaces, type ProviderKind } from '../../../shared/workspaces/workspace-model';
import { useAgentPane } from './agent-pane';
import { isRecord, nonBlank } from '../../../shared/agent-values';
import styles from './agent-content.module.css';

/** Moderators (50) and admins (100) may bind the room's workspaces. */
export const kBindPowerLevel = 50;

export interface WorkspaceBindingPrompt {
  sourceType: string;
}

export function readWorkspaceBindingPrompt(v: unknown): WorkspaceBindingPrompt | null {
  const sourceType = isRecord(v) ? nonBlank(v.sourceType) : null;
  return sourceType ? { sourceType: sourceType.toLowerCase() } : null;
}

const kBindKeys: Record<ProviderKind, 'workspaceBindingPrompt.bindWexel' | 'workspaceBindingPrompt.bindTovra' | 'workspaceBindingPrompt.bindTamsi' | 'workspaceBindingPrompt.bindCoding'> = {
  wexel: 'workspaceBindingPrompt.bindWexel',
  tovra: 'workspaceBindingPrompt.bindTovra',
  tamsi: 'workspaceBindingPrompt.bindTamsi',
  coding: 'workspaceBindingPrompt.bindCoding',
};

export function WorkspaceBindingButton({ roomId, prompt }: { roomId: string; prompt: WorkspaceBindingPrompt }) {
  const { t } = useTranslation('message');
  const client = useQueryClient();
  const { ownUserId, readOnly } = useAgentPane();
  const [open, setOpen] = useState(false);
  // On the room page the side panel's workspace settings open; elsewhere the prompt's own dialog.
  const requestBinding = useWorkspaceBindingRequest();
  const config = useQuery(queries.tamsiConfig());
  const access = usePlatformAccess();
  const room = useQuery({ queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId), enabled: roomId !== '' });
  const members = useRoomMembers(roomId).data;
  const workspaces = useMemo(() => roomWorkspaces(room.data), [room.data]);
  const providers = useMemo(() => bindingProviders(config.data, access, workspaces), [config.data, access, workspaces]);
  const kind = kindOfType(prompt.sourceType);
  // The prompt stands only where the room can be bound to a workspace of its kind; an open dialog
  // stays open while the configuration is read again.
  if (!open && (readOnly || !providers.some((p) => p.kind === kind && !p.deprecated))) return null;
  const own = members?.find((m) => m.userId === ownUserId);
  const allowed = (own?.powerLevel ?? 0) >= kBindPowerLevel;
  return (
    <div className={styles.actions} data-agent-content="workspace-binding-prompt">
      <span title={allowed ? undefined : t('workspaceBindingPrompt.adminRequired')}>
        <Button size="sm" variant="outline" disabled={!allowed}
          onClick={() => (requestBinding ? requestBinding(prompt.sourceType) : setOpen(true))}>{t(kBindKeys[kind])}</Button>
      </span>
      {open ? (
        <BindingDialog roomId={roomId} providers={providers} bound={workspaces} requestedSourceType={prompt.sourceType}
          onClose={() => setOpen(false)}
          onChanged={() => {
            setOpen(false);
            void client.invalidateQueries({ queryKey: queryKeys.rooms() });
            void client.invalidateQueries({ queryKey: queryKeys.room(roomId) });
          }} />
      ) : null}
    </div>
  );
}
