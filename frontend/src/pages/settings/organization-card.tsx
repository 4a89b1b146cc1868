// The account's organisation: the list to choose from, with the current one selected. Choosing
// another switches the account over and refreshes what depends on the organisation.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { OrganizationContext } from '../../api/contract.generated';
import { queryKeys } from '../../data/query-keys';
import { Select } from '../../ui/select';

export const organizationsQuery = () => ({
  queryKey: queryKeys.organizations(),
  queryFn: () => matrixApi.listOrganizations(),
  staleTime: 60_000,
  retry: false,
});

export function OrganizationCard() {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const list = useQuery(organizationsQuery());
  const change = useMutation({
    mutationFn: (id: string) => matrixApi.switchOrganization(id),
    onSuccess: (result) => {
      client.setQueryData(queryKeys.organizations(), result);
      const current = result.current;
      client.setQueryData<OrganizationContext>(queryKeys.organizationContext(), {
        organization: { id: current.id, name: current.name },
        role: current.role,
      });
      client.removeQueries({ queryKey: queryKeys.contactCandidates() });
      void client.invalidateQueries({ queryKey: queryKeys.contactCandidates() });
      void client.invalidateQueries({ queryKey: queryKeys.tamsiConfig() });
    },
  });
  const organizations = list.data?.organizations ?? [];
  return (
    <div className="settings__card">
      <div className="settings__row">
        <div className="settings__row-text">
          <div className="settings__row-label">{t('organization')}</div>
        </div>
        <div className="settings__row-control">
          <Select
            aria-label={t('switchOrganization')}
            value={list.data?.current?.id ?? ''}
            disabled={list.isPending || list.isError || change.isPending}
            onChange={(e) => {
              const id = e.target.value;
              if (id && id !== list.data?.current?.id) change.mutate(id);
            }}
          >
            {list.isPending && <option value="">{t('loading')}</option>}
            {list.isError && <option value="">{t('organizationLoadFailed')}</option>}
            {list.isSuccess && !list.data?.current && <option value="" />}
            {organizations.map((o) => (
              <option key={o.id} value={o.id}>
                {o.name}
              </option>
            ))}
          </Select>
          {list.isError && (
            <button type="button" className="settings__button" disabled={list.isFetching} onClick={() => void list.refetch()}>
              {t('retry')}
            </button>
          )}
        </div>
      </div>
      {change.isError && (
        <p role="alert" className="settings__error">
          {t('organizationSwitchFailed')}
        </p>
      )}
    </div>
  );
}
