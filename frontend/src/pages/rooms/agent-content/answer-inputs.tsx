// The inputs of a question or of a card action: options with a free "Other" answer, a text
// field, or a form of the declared fields. Labels and texts are shown as text only.
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChoiceOption, FormField } from '../../../shared/agent-values';
import { kOtherChoice, type Draft } from './answers';
import styles from './agent-content.module.css';
import { Select } from '../../../ui/select';

/** Whose texts the inputs show: a question's or a card action's. */
export type InputTexts = 'askUser' | 'card';

interface ChoiceProps {
  texts: InputTexts;
  options: ChoiceOption[];
  multiSelect: boolean;
  draft: Draft;
  disabled: boolean;
  onChange: (draft: Draft, picked: string | null) => void;
}

/** Options as radio buttons or checkboxes; a single pick other than "Other" is reported. */
export function ChoiceInput({ texts, options, multiSelect, draft, disabled, onChange }: ChoiceProps) {
  const { t } = useTranslation('message');
  const name = useId();
  const toggle = (label: string) => {
    if (!multiSelect) return onChange({ ...draft, chosen: [label] }, label === kOtherChoice ? null : label);
    const chosen = draft.chosen.includes(label) ? draft.chosen.filter((c) => c !== label) : [...draft.chosen, label];
    onChange({ ...draft, chosen }, null);
  };
  const all: ChoiceOption[] = [...options, { label: kOtherChoice, description: null }];
  return (
    <div className={styles.options} role={multiSelect ? 'group' : 'radiogroup'}>
      {all.map((o, i) => (
        <label key={`${i}:${o.label}`} className={styles.option}>
          <input type={multiSelect ? 'checkbox' : 'radio'} name={name} disabled={disabled}
            checked={draft.chosen.includes(o.label)} onChange={() => toggle(o.label)} />
          <span>
            <span className={styles.optionLabel}>{o.label === kOtherChoice ? t(`${texts}.other`) : o.label}</span>
            {o.description ? <span className={styles.optionDescription}>{o.description}</span> : null}
          </span>
        </label>
      ))}
      {draft.chosen.includes(kOtherChoice) ? (
        <input className={styles.input} aria-label={t(`${texts}.otherPlaceholder`)} placeholder={t(`${texts}.otherPlaceholder`)}
          disabled={disabled} value={draft.text} onChange={(e) => onChange({ ...draft, text: e.target.value }, null)} />
      ) : null}
    </div>
  );
}

export function TextInput({ draft, disabled, multiline, placeholder, label, onChange }: {
  draft: Draft; disabled: boolean; multiline?: boolean; placeholder?: string | null; label: string;
  onChange: (draft: Draft) => void;
}) {
  const common = { className: styles.input, 'aria-label': label, placeholder: placeholder ?? undefined, disabled, value: draft.text };
  return multiline
    ? <textarea {...common} className={styles.textarea} onChange={(e) => onChange({ ...draft, text: e.target.value })} />
    : <input {...common} onChange={(e) => onChange({ ...draft, text: e.target.value })} />;
}

function Field({ texts, field, value, disabled, onChange }: {
  texts: InputTexts; field: FormField; value: string; disabled: boolean; onChange: (v: string) => void;
}) {
  const { t } = useTranslation('message');
  const id = useId();
  let control;
  if (field.fieldType === 'textarea') {
    control = <textarea id={id} className={styles.textarea} placeholder={field.placeholder ?? undefined} required={field.required}
      disabled={disabled} value={value} onChange={(e) => onChange(e.target.value)} />;
  } else if (field.fieldType === 'select') {
    control = (
      <Select id={id} className={styles.input} required={field.required} disabled={disabled} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{field.placeholder ?? t(`${texts}.selectPlaceholder`)}</option>
        {field.options.map((o, i) => <option key={`${i}:${o}`} value={o}>{o}</option>)}
      </Select>
    );
  } else {
    control = <input id={id} className={styles.input} type={field.fieldType} placeholder={field.placeholder ?? undefined}
      required={field.required} disabled={disabled} value={value} onChange={(e) => onChange(e.target.value)}
      autoComplete={field.fieldType === 'password' ? 'off' : undefined} />;
  }
  return (
    <div className={styles.field}>
      <label htmlFor={id} className={styles.fieldLabel}>{field.label}{field.required ? ' *' : ''}</label>
      {field.description ? <span className={styles.optionDescription}>{field.description}</span> : null}
      {control}
    </div>
  );
}

export function FormInput({ texts, fields, draft, disabled, onChange }: {
  texts: InputTexts; fields: FormField[]; draft: Draft; disabled: boolean; onChange: (draft: Draft) => void;
}) {
  return (
    <div className={styles.form}>
      {fields.map((f, i) => (
        <Field key={`${i}:${f.name}`} texts={texts} field={f} value={draft.fields[f.name] ?? ''} disabled={disabled}
          onChange={(v) => onChange({ ...draft, fields: { ...draft.fields, [f.name]: v } })} />
      ))}
    </div>
  );
}
