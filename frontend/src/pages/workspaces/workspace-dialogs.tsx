// The dialogs of the workspaces page. Each sends its request once: a second click while one runs
// does nothing, and a dialog with a request running cannot be closed.
import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText, errorLogText, matrixErrorStatus, normalizeCommandError } from '../../api/command-errors';
import type { CreateHostedWorkspaceResponseDto, WorkspacePreparationDto } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { writeClipboardText } from '../../api/shell-calls';
import { Button } from '../../ui/button';
import discover from '../../shared/discover/discover.module.css';
import {
  hostedErrorText, kMaxNameLength, kMaxRepositories, kMaxRepositoryLength, newRequestId, pathErrorKey,
  type AgentWithPaths, type DeletedWorkspace, type ManagedWorkspace,
} from '../../shared/workspaces/workspaces-model';
import styles from './workspaces.module.css';

/** How long a creation runs before the user may stop it. */
export const kStopOfferMs = 10_000;

function Frame({ title, description, busy, onClose, children }: {
  title: string; description?: ReactNode; busy: boolean; onClose: () => void; children: ReactNode;
}) {
  const hold = (e: Event) => busy && e.preventDefault();
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.dialog} onEscapeKeyDown={hold} onPointerDownOutside={hold} onInteractOutside={hold}
          {...(description === undefined ? { 'aria-describedby': undefined } : {})}>
          <Dialog.Title className={styles.dialogTitle}>{title}</Dialog.Title>
          {description !== undefined ? <Dialog.Description className={styles.muted}>{description}</Dialog.Description> : null}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** Runs one request at a time; `run` answers whether it started one. */
function useOnce() {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = (work: () => Promise<void>): boolean => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    void work().finally(() => {
      running.current = false;
      setBusy(false);
    });
    return true;
  };
  return { busy, run };
}

const ErrorLine = ({ text }: { text: string | null }) => (text ? <p className={discover.error} role="alert">{text}</p> : null);

/** The preparation of a hosted workspace the answer names, when it names one by a usable id. */
function preparationOf(answer: CreateHostedWorkspaceResponseDto): WorkspacePreparationDto | null {
  const p = answer.preparation;
  return p && p.id.trim() !== '' ? p : null;
}

/** Whether a failed command may still have been carried out: the service gave no answer (a
 * time-out or a lost connection), so the request may have reached it. */
const mayHaveHappened = (e: unknown) => {
  const n = normalizeCommandError(e);
  return n !== undefined && n.code === 'Matrix' && matrixErrorStatus(e) === undefined;
};

export function CreateHostedDialog({ provider, allowDeveloper, onClose, onCreated, onUnknownOutcome }: {
  provider: string; allowDeveloper: boolean; onClose: () => void; onCreated: () => void;
  /** A creation stopped, or failed without an answer: the workspace may exist now, so the lists are read again. */
  onUnknownOutcome: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [name, setName] = useState('');
  const [profile, setProfile] = useState<'basic' | 'developer'>('basic');
  const [repositories, setRepositories] = useState<string[]>([]);
  const [preparation, setPreparation] = useState<WorkspacePreparationDto | null>(null);
  const [error, setError] = useState<string | null>(null);
  const request = useOnce();
  const side = useOnce();
  // The request now pending, whether the user may stop it yet, and the requests stopped.
  const pending = useRef<string | null>(null);
  const stopped = useRef(new Set<string>());
  const [pendingId, setPendingId] = useState<string | null>(null);
  const [offeredFor, setOfferedFor] = useState<string | null>(null);
  const stopOffered = pendingId !== null && offeredFor === pendingId;
  const [sideAction, setSideAction] = useState<'stop' | 'discard' | null>(null);
  const busy = request.busy || side.busy;

  useEffect(() => {
    if (pendingId === null) return;
    const timer = setTimeout(() => setOfferedFor(pendingId), kStopOfferMs);
    return () => clearTimeout(timer);
  }, [pendingId]);

  const failText = (e: unknown) => hostedErrorText(e, t('hostedOrganizationNotAllowed'), t('create.failed'));

  const send = <T,>(call: (requestId: string) => Promise<T>, onAnswer: (answer: T) => void) => {
    const requestId = newRequestId();
    request.run(async () => {
      pending.current = requestId;
      setPendingId(requestId);
      setError(null);
      try {
        onAnswer(await call(requestId));
      } catch (e) {
        if (!stopped.current.has(requestId)) {
          if (mayHaveHappened(e)) onUnknownOutcome();
          setError(failText(e));
        }
      } finally {
        pending.current = null;
        setPendingId(null);
      }
    });
  };

  const trimmedName = name.trim();
  const submit = () => {
    if (!trimmedName || trimmedName.length > kMaxNameLength) return;
    const urls = repositories.map((r) => r.trim()).filter((r) => r !== '');
    send(
      (requestId) => matrixApi.createHostedWorkspace(provider, trimmedName, urls, allowDeveloper ? profile : 'basic', requestId),
      (answer) => {
        const prep = preparationOf(answer);
        if (prep) setPreparation(prep);
        else onCreated();
      },
    );
  };
  const verify = () => {
    if (!preparation) return;
    send((requestId) => matrixApi.completeHostedWorkspacePreparation(provider, preparation.id, requestId), () => onCreated());
  };
  const stop = () => {
    const requestId = pending.current;
    if (!requestId) return;
    setSideAction('stop');
    side.run(async () => {
      try {
        const cancelled = (await matrixApi.cancelHostedWorkspaceCreation(requestId)) === true;
        if (!cancelled) {
          setError(t('create.cancelFailed'));
          return;
        }
        stopped.current.add(requestId);
        setError(null);
        onUnknownOutcome();
        if (!preparation) onClose();
      } catch {
        setError(t('create.cancelFailed'));
      }
    });
  };
  const cancel = () => {
    if (busy) return;
    if (!preparation) {
      onClose();
      return;
    }
    setSideAction('discard');
    side.run(async () => {
      try {
        await matrixApi.discardHostedWorkspacePreparation(provider, preparation.id);
        onClose();
      } catch (e) {
        setError(commandErrorText(e) ?? t('create.discardFailed'));
      }
    });
  };

  const cancelButton = request.busy && stopOffered ? (
    <Button variant="outline" disabled={side.busy} onClick={stop}>{t(side.busy && sideAction === 'stop' ? 'create.cancelling' : 'create.terminate')}</Button>
  ) : (
    <Button variant="outline" disabled={busy} onClick={cancel}>{t(side.busy && sideAction === 'discard' ? 'create.discarding' : 'create.cancel')}</Button>
  );

  if (preparation) {
    return (
      <Frame title={t('create.title')} busy={busy} onClose={cancel}>
        <p className={styles.muted}>{t('create.ssh.instructions')}</p>
        <label className={styles.field}>
          <span>{t('create.ssh.publicKey')}</span>
          <textarea className={styles.input} readOnly rows={4} value={preparation.publicKey} />
        </label>
        <div>
          <Button size="sm" variant="outline" onClick={() => {
            // The key stays in the field above for copying by hand when the clipboard refuses it.
            writeClipboardText(preparation.publicKey).catch((e: unknown) =>
              void matrixApi.logFrontend('warn', `Failed to copy public key: ${errorLogText(e)}`).catch(() => {}));
          }}>{t('create.ssh.copy')}</Button>
        </div>
        {preparation.fingerprint ? <p className={styles.muted}>{t('create.ssh.fingerprint', { fingerprint: preparation.fingerprint })}</p> : null}
        <ErrorLine text={error} />
        <div className={styles.actions}>
          {cancelButton}
          {/* The second click of a double click on "Create" can land here once the key step shows. */}
          <Button disabled={busy} onClick={(e) => e.detail <= 1 && verify()}>{t(request.busy ? 'create.ssh.verifying' : 'create.ssh.verify')}</Button>
        </div>
      </Frame>
    );
  }
  return (
    <Frame title={t('create.title')} busy={busy} onClose={onClose}>
      <form className={styles.form} onSubmit={(e) => { e.preventDefault(); submit(); }}>
        <label className={styles.field}>
          <span>{t('create.name')}</span>
          <input className={styles.input} value={name} maxLength={kMaxNameLength} placeholder={t('create.namePlaceholder')} disabled={busy}
            onChange={(e) => setName(e.target.value)} />
        </label>
        {allowDeveloper ? (
          <fieldset className={styles.fieldset} disabled={busy}>
            <legend>{t('create.imageProfile.label')}</legend>
            {(['basic', 'developer'] as const).map((p) => (
              <label key={p} className={styles.radio}>
                <input type="radio" name="image-profile" checked={profile === p} onChange={() => setProfile(p)} />
                {t(`create.imageProfile.${p}`)}
              </label>
            ))}
          </fieldset>
        ) : null}
        <fieldset className={styles.fieldset} disabled={busy}>
          <legend>{t('create.repositories')}</legend>
          <p className={styles.muted}>{t('create.repositoriesDescription')}</p>
          {repositories.map((r, i) => (
            <div key={i} className={styles.repoRow}>
              <input className={styles.input} aria-label={t('create.repository', { index: i + 1 })} value={r} maxLength={kMaxRepositoryLength}
                placeholder="git@gitlab.example.com:team/project.git"
                onChange={(e) => setRepositories((all) => all.map((x, j) => (j === i ? e.target.value : x)))} />
              <Button type="button" size="icon-sm" variant="ghost" aria-label={t('create.removeRepository', { index: i + 1 })}
                onClick={() => setRepositories((all) => all.filter((_, j) => j !== i))}><X size={14} aria-hidden="true" /></Button>
            </div>
          ))}
          <div>
            <Button type="button" size="sm" variant="outline" disabled={repositories.length >= kMaxRepositories}
              onClick={() => setRepositories((all) => (all.length >= kMaxRepositories ? all : [...all, '']))}>{t('create.addRepository')}</Button>
          </div>
        </fieldset>
        <ErrorLine text={error} />
        <div className={styles.actions}>
          {cancelButton}
          <Button type="submit" disabled={busy || trimmedName === ''}>{t(request.busy ? 'create.submitting' : 'create.submit')}</Button>
        </div>
      </form>
    </Frame>
  );
}

export function AddAgentWorkspaceDialog({ provider, agent, onClose, onAdded, onUnknownOutcome }: {
  provider: string; agent: AgentWithPaths; onClose: () => void; onAdded: () => void;
  /** The creation failed without an answer: the folder may exist now, so the lists are read again. */
  onUnknownOutcome: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [name, setName] = useState('');
  const [path, setPath] = useState('');
  const id = useId();
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useOnce();
  const ready = name.trim() !== '' && path.trim() !== '';
  const submit = () => {
    if (!ready) return;
    run(async () => {
      setError(null);
      try {
        await matrixApi.createClientAgentWorkspace(provider, agent.tunnelId, { name: name.trim(), path: path.trim() });
        onAdded();
      } catch (e) {
        if (mayHaveHappened(e)) onUnknownOutcome();
        const key = pathErrorKey(e);
        setError(key ? t(key) : (commandErrorText(e) ?? t('clientAgents.workspaces.create.failed')));
      }
    });
  };
  return (
    <Frame title={t('clientAgents.workspaces.create.title')} busy={busy} onClose={onClose}
      description={t('clientAgents.workspaces.create.description', { agentName: agent.label })}>
      <form className={styles.form} onSubmit={(e) => { e.preventDefault(); submit(); }}>
        <label className={styles.field}>
          <span>{t('clientAgents.workspaces.create.name')}</span>
          <input className={styles.input} value={name} maxLength={kMaxNameLength} disabled={busy} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className={styles.field}>
          <label htmlFor={`${id}-path`}>{t('clientAgents.workspaces.create.path')}</label>
          <input id={`${id}-path`} className={styles.input} value={path} disabled={busy} aria-describedby={`${id}-path-help`}
            onChange={(e) => setPath(e.target.value)} />
          <span id={`${id}-path-help`} className={styles.muted}>{t('clientAgents.workspaces.create.pathDescription')}</span>
        </div>
        <ErrorLine text={error} />
        <div className={styles.actions}>
          <Button type="button" variant="outline" disabled={busy} onClick={onClose}>{t('clientAgents.workspaces.create.cancel')}</Button>
          <Button type="submit" disabled={busy || !ready}>
            {t(busy ? 'clientAgents.workspaces.create.submitting' : 'clientAgents.workspaces.create.submit')}
          </Button>
        </div>
      </form>
    </Frame>
  );
}

export function SettingsDialog({ provider, workspace, allowPublic, deleteBlocked, onClose, onSaved, onDelete }: {
  provider: string; workspace: ManagedWorkspace; allowPublic: boolean; deleteBlocked: boolean;
  onClose: () => void; onSaved: () => void; onDelete: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [name, setName] = useState(workspace.name);
  const [visibility, setVisibility] = useState<'public' | 'private'>(allowPublic ? workspace.visibility : 'private');
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useOnce();
  const trimmed = name.trim();
  const save = () => {
    if (!trimmed) return;
    run(async () => {
      setError(null);
      try {
        if (trimmed !== workspace.name) await matrixApi.renameWorkspace(provider, workspace, trimmed);
        const wanted = allowPublic ? visibility : 'private';
        if (wanted !== workspace.visibility) await matrixApi.setWorkspaceVisibility(provider, workspace, wanted);
        onSaved();
      } catch (e) {
        setError(commandErrorText(e) ?? t('settings.failed'));
      }
    });
  };
  return (
    <Frame title={t('settings.title')} busy={busy} onClose={onClose}>
      <form className={styles.form} onSubmit={(e) => { e.preventDefault(); save(); }}>
        <label className={styles.field}>
          <span>{t('settings.name')}</span>
          <input className={styles.input} value={name} maxLength={kMaxNameLength} disabled={busy} onChange={(e) => setName(e.target.value)} />
        </label>
        <fieldset className={styles.fieldset} disabled={busy}>
          <legend>{t('settings.visibility')}</legend>
          {(allowPublic ? (['private', 'public'] as const) : (['private'] as const)).map((v) => (
            <label key={v} className={styles.radio}>
              <input type="radio" name="visibility" checked={visibility === v} onChange={() => setVisibility(v)} />
              {t(v)}
            </label>
          ))}
          <p className={styles.muted}>{t(`settings.visibilityDescription.${visibility}`)}</p>
        </fieldset>
        <ErrorLine text={error} />
        <div className={styles.actions}>
          <Button type="button" variant="destructive" className={styles.left} disabled={busy || deleteBlocked}
            title={deleteBlocked ? t('clientAgents.workspaces.onlineRequired') : undefined} onClick={onDelete}>{t('delete.open')}</Button>
          <Button type="button" variant="outline" disabled={busy} onClick={onClose}>{t('settings.cancel')}</Button>
          <Button type="submit" disabled={busy || !trimmed}>{t(busy ? 'settings.submitting' : 'settings.submit')}</Button>
        </div>
      </form>
    </Frame>
  );
}

export function DeleteDialog({ provider, workspace, tunnel, onClose, onDeleted, onSettled }: {
  provider: string; workspace: ManagedWorkspace; tunnel: string | null; onClose: () => void; onDeleted: () => void;
  /** After every attempt, failed or not: a failure may still have changed the list. */
  onSettled?: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [typed, setTyped] = useState('');
  const id = useId();
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useOnce();
  const agentWorkspace = workspace.tunnel;
  const confirmed = typed === workspace.name;
  const remove = () => {
    if (!confirmed) return;
    run(async () => {
      setError(null);
      try {
        if (agentWorkspace) {
          if (tunnel === null) {
            setError(t('clientAgents.workspaces.delete.failed'));
            return;
          }
          await matrixApi.deleteClientAgentWorkspace(provider, tunnel, workspace.id);
        } else {
          await matrixApi.deleteHostedWorkspace(provider, workspace);
        }
        onDeleted();
      } catch (e) {
        setError(commandErrorText(e) ?? t(agentWorkspace ? 'clientAgents.workspaces.delete.failed' : 'delete.failed'));
      } finally {
        onSettled?.();
      }
    });
  };
  return (
    <Frame title={t(agentWorkspace ? 'clientAgents.workspaces.delete.title' : 'delete.title')} busy={busy} onClose={onClose}
      description={t(agentWorkspace ? 'clientAgents.workspaces.delete.description' : 'delete.description')}>
      <form className={styles.form} onSubmit={(e) => { e.preventDefault(); remove(); }}>
        {agentWorkspace ? <p className={styles.muted}>{t('clientAgents.workspaces.delete.localFilesKept')}</p> : null}
        <div className={styles.field}>
          <label htmlFor={`${id}-name`}>{t('delete.nameConfirmation')}</label>
          <input id={`${id}-name`} className={styles.input} value={typed} disabled={busy} autoComplete="off" aria-describedby={`${id}-name-help`}
            onChange={(e) => setTyped(e.target.value)} />
          <span id={`${id}-name-help`} className={styles.muted}>{t('delete.nameConfirmationDescription', { name: workspace.name })}</span>
        </div>
        <ErrorLine text={error} />
        <div className={styles.actions}>
          <Button type="button" variant="outline" disabled={busy} onClick={onClose}>{t('delete.cancel')}</Button>
          <Button type="submit" variant="destructive" disabled={busy || !confirmed}>{t(busy ? 'delete.submitting' : 'delete.confirm')}</Button>
        </div>
      </form>
    </Frame>
  );
}

export function ConfirmDialog({ provider, action, workspace, onClose, onDone, onSettled }: {
  provider: string; action: 'restore' | 'permanentDelete'; workspace: DeletedWorkspace; onClose: () => void; onDone: () => void;
  /** After every attempt, failed or not: a failure may still have changed the list. */
  onSettled?: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useOnce();
  const confirm = () => {
    run(async () => {
      setError(null);
      try {
        const call = action === 'restore' ? matrixApi.restoreHostedWorkspace : matrixApi.permanentlyDeleteHostedWorkspace;
        await call(provider, workspace);
        onDone();
      } catch (e) {
        setError(hostedErrorText(e, t('hostedOrganizationNotAllowed'), t(`${action}.failed`)));
      } finally {
        onSettled?.();
      }
    });
  };
  return (
    <Frame title={t(`${action}.title`)} busy={busy} onClose={onClose} description={t(`${action}.description`, { name: workspace.name })}>
      <ErrorLine text={error} />
      <div className={styles.actions}>
        <Button variant="outline" disabled={busy} onClick={onClose}>{t(`${action}.cancel`)}</Button>
        <Button variant={action === 'restore' ? 'default' : 'destructive'} disabled={busy} onClick={confirm}>
          {t(busy ? (action === 'restore' ? 'restore.submitting' : 'permanentDelete.submitting') : `${action}.confirm`)}
        </Button>
      </div>
    </Frame>
  );
}
