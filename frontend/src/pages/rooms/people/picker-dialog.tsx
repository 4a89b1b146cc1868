// The dialog frame of the member picker, and the picker labels of the create-group and invite
// dialogs: both dialogs show the same picker with their own texts.
import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { composerKeys, leaveFocusToComposer } from '../../../ui/held-keys';
import { MemberPicker, type FixedPerson, type PickerLabels } from '../../../shared/people/member-picker';
import type { InviteCandidate, PlatformAccess } from '../../../shared/people/people-model';
import styles from '../../../shared/people/people.module.css';

interface Props {
  open: boolean;
  /** Asked to close; ignored by the caller while it works. */
  onClose: () => void;
  busy: boolean;
  title: string;
  description: string;
  labels: PickerLabels;
  candidates: readonly InviteCandidate[];
  selected: readonly string[];
  onSelectedChange: (next: string[]) => void;
  fixed?: readonly FixedPerson[];
  access: PlatformAccess;
  notice?: ReactNode;
  error: string | null;
  submitText: string;
  /** Shown instead of the submit text while the submit runs; without it the submit text stays. */
  busyText?: string;
  cancelText: string;
  submitDisabled: boolean;
  onSubmit: () => void;
  /** The submit opens a conversation, whose composer takes what is typed meanwhile. */
  opensConversation?: boolean;
}

export function PickerDialog(p: Props) {
  return (
    <Dialog.Root open={p.open} onOpenChange={(open) => !open && !p.busy && p.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={`${styles.dialog} ${styles.pickerDialog}`}
          onEscapeKeyDown={(e) => p.busy && e.preventDefault()} onPointerDownOutside={(e) => p.busy && e.preventDefault()}
          onCloseAutoFocus={leaveFocusToComposer}>
          <form className={styles.picker} onSubmit={(e) => {
            e.preventDefault();
            if (p.submitDisabled || p.busy) return;
            // A dialog that ends in a conversation hands what is typed meanwhile to its composer.
            if (p.opensConversation) composerKeys.hold(document, e.currentTarget.closest('[role="dialog"]') ?? e.currentTarget);
            p.onSubmit();
          }}>
            <MemberPicker candidates={p.candidates} selected={p.selected} onSelectedChange={p.onSelectedChange}
              fixed={p.fixed} disabled={p.busy} labels={p.labels} access={p.access}
              title={<Dialog.Title>{p.title}</Dialog.Title>}
              description={<Dialog.Description hidden>{p.description}</Dialog.Description>}
              notice={p.notice}
              error={p.error ? <p role="alert" className={styles.error}>{p.error}</p> : null}
              footer={
                <div className={styles.buttons}>
                  <button type="button" className="btn btn-outline" disabled={p.busy} onClick={p.onClose}>{p.cancelText}</button>
                  <button type="submit" className="btn btn-default" disabled={p.submitDisabled || p.busy}>
                    {p.busy ? <><span className="spinner spinner-small" aria-hidden="true" /> {p.busyText ?? p.submitText}</> : p.submitText}
                  </button>
                </div>
              } />
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

type PickerKey =
  | 'searchShort' | 'empty' | 'noMatch' | 'selectedCount' | 'removeSelected' | 'groupFilterLabel' | 'emptyGroup'
  | 'groups.all' | 'groups.contacts' | 'groups.wexel' | 'groups.tovra';

/** The picker's texts, from the `create` keys of `rooms` or the `invite` keys of `room`: both have the same keys. */
export function usePickerLabels(kind: 'create' | 'invite'): PickerLabels {
  const { t: tCreate } = useTranslation('rooms', { keyPrefix: 'create' });
  const { t: tInvite } = useTranslation('room', { keyPrefix: 'invite' });
  const t = (kind === 'create' ? tCreate : tInvite) as unknown as (key: PickerKey, options?: object) => string;
  return {
    search: t('searchShort'),
    empty: t('empty'),
    noMatch: t('noMatch'),
    selectedCount: (count) => t('selectedCount', { count }),
    remove: (name) => t('removeSelected', { name }),
    groupFilter: {
      label: t('groupFilterLabel'),
      names: { all: t('groups.all'), contacts: t('groups.contacts'), wexel: t('groups.wexel'), tovra: t('groups.tovra') },
      empty: t('emptyGroup'),
    },
  };
}

/** The room name field of group creation. */
export function GroupNameField({ value, onChange, disabled }: { value: string; onChange: (v: string) => void; disabled: boolean }) {
  const { t } = useTranslation('rooms');
  return (
    <label className={styles.label}>
      {t('create.roomName')}
      <input className={styles.field} value={value} placeholder={t('create.roomNamePlaceholder')} disabled={disabled}
        onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
