// The signed-in account's profile: its avatar (the stored picture, or the name's initial, on a
// button that uploads a new image) and its display name, edited in place. Both answers are written into the page's session entry.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import type { Session } from '../../api/types';
import { queryKeys } from '../../data/query-keys';
import { keepAvatar } from '../../data/session';
import { Avatar } from '../../ui/avatar';

export function ProfileCard({ session }: { session: Session }) {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(session.displayName ?? '');
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);
  const merge = (next: Session) =>
    client.setQueryData(queryKeys.session(), keepAvatar(client.getQueryData<Session>(queryKeys.session()), next));
  const failed = (e: unknown) => setError(commandErrorText(e) ?? t('profileSaveFailed'));
  const saveName = useMutation({
    mutationFn: (value: string | null) => matrixApi.setDisplayName(value),
    onSuccess: (next) => {
      merge(next);
      setEditing(false);
      setError(null);
    },
    onError: failed,
  });
  const saveAvatar = useMutation({
    mutationFn: (file: File) => matrixApi.setAvatar(file),
    onSuccess: (next) => {
      merge(next);
      setError(null);
    },
    onError: failed,
  });
  useEffect(() => {
    if (!editing) return;
    nameInput.current?.focus();
    nameInput.current?.select();
  }, [editing]);

  const shown = session.displayName || session.userId || t('account');
  return (
    <div className="settings__card settings__profile">
      <button
        type="button"
        className="settings__avatar"
        aria-label={t('changeAvatar')}
        disabled={saveAvatar.isPending}
        onClick={() => fileInput.current?.click()}
      >
        <Avatar source={session.avatarUrl} name={shown} className="settings__avatar-picture" />
        {saveAvatar.isPending && <span className="settings__avatar-busy" aria-hidden="true"><span className="spinner" /></span>}
      </button>
      <input
        ref={fileInput}
        type="file"
        accept="image/*"
        hidden
        data-testid="avatar-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (!file) return;
          if (!file.type.startsWith('image/')) {
            setError(t('avatarImageOnly'));
            return;
          }
          setError(null);
          saveAvatar.mutate(file);
        }}
      />
      <div className="settings__row-text">
        {editing ? (
          <form
            className="settings__profile-form"
            onSubmit={(e) => {
              e.preventDefault();
              const value = name.trim();
              saveName.mutate(value ? value : null);
            }}
          >
            <input
              ref={nameInput}
              id="settings-display-name"
              name="settings-display-name"
              aria-label={t('displayName')}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <button type="submit" className="settings__button" disabled={saveName.isPending}>
              {t('save')}
            </button>
            <button
              type="button"
              className="settings__button"
              onClick={() => {
                setName(session.displayName ?? '');
                setError(null);
                setEditing(false);
              }}
            >
              {t('cancel')}
            </button>
          </form>
        ) : (
          <div className="settings__profile-name">
            {shown}
            <button
              type="button"
              className="settings__link settings__edit"
              aria-label={t('displayName')}
              onClick={() => {
                setName(session.displayName ?? '');
                setEditing(true);
              }}
            >
              ✎
            </button>
          </div>
        )}
        {session.emailAddress && <div className="settings__row-hint">{session.emailAddress}</div>}
        {error && (
          <p role="alert" className="settings__error">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}
