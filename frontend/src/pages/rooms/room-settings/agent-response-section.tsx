// Whether the room's agent handles the user's messages that mention nobody else, as the first
// configured bridge keeps it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import { firstBridgeProvider } from '../../../data/platforms';
import { queries } from '../../../data/queries';
import styles from '../../../shared/people/people.module.css';
import { queryKeys } from '../../../data/query-keys';

export const roomAgentSettingsKey = queryKeys.roomAgentSettings;

export function AgentResponseSection({ roomId }: { roomId: string }) {
  const { t } = useTranslation('room');
  const { t: tc } = useTranslation('common');
  const { t: te } = useTranslation('errors');
  const client = useQueryClient();
  const config = useQuery(queries.tamsiConfig());
  const provider = firstBridgeProvider(config.data);
  const key = roomAgentSettingsKey(provider ?? '', roomId);
  const settings = useQuery({
    queryKey: key,
    queryFn: () => matrixApi.getRoomAgentSettings(provider, roomId),
    enabled: provider !== null,
  });
  const save = useMutation({
    mutationFn: (enabled: boolean) =>
      matrixApi.setRoomAgentSettings(provider, roomId, enabled),
    onSuccess: (answer) => client.setQueryData(key, answer),
  });
  let body;
  if (config.isPending || (provider !== null && settings.isPending)) body = <p className={styles.notice}>{t('settings.loadingAgent')}</p>;
  else if (provider !== null && settings.isError) {
    // A failed read is not a missing bridge: say what went wrong and let the user ask again.
    body = (
      <>
        <p role="alert" className={styles.error}>{commandErrorText(settings.error) ?? te('unknown')}</p>
        <button type="button" onClick={() => void settings.refetch()}>{tc('retry')}</button>
      </>
    );
  } else if (provider === null || !settings.data) body = <p className={styles.notice}>{t('settings.agentUnavailable')}</p>;
  else {
    const enabled = save.isPending ? save.variables : settings.data.enabled;
    body = (
      <label className={styles.selectAll}>
        <input type="checkbox" role="switch" checked={enabled} disabled={save.isPending}
          onChange={() => save.mutate(!enabled)} />
        {t('settings.agentAutoReply')}
      </label>
    );
  }
  return (
    <div className={styles.label}>
      <p className={styles.notice}>{t('settings.agentDescription')}</p>
      {body}
      {save.isError ? <p role="alert" className={styles.error}>{commandErrorText(save.error) ?? t('settings.agentSaveFailed')}</p> : null}
    </div>
  );
}
