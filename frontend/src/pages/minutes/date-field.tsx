// A date of the list's custom range, typed as YYYY-MM-DD (or with "/" or "."), or stepped a day at
// a time with the arrow keys (from today's date of the list's calendar when the field is empty).
// The range takes the date once it is a real day, and nothing while it is not.
import { useState } from 'react';
import { shanghaiDate, shiftDate, typedDate } from './model/format';

export function DateField({ label, value, onChange }: { label: string; value: string; onChange: (date: string) => void }) {
  // What the user typed, kept while it is not (yet) a date.
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? value;
  const take = (text: string) => {
    const date = typedDate(text);
    setTyped(date === text ? null : text);
    onChange(date ?? '');
  };
  return (
    <input
      type="text"
      inputMode="numeric"
      className="minutes-date"
      aria-label={label}
      placeholder="YYYY-MM-DD"
      value={shown}
      aria-invalid={shown !== '' && typedDate(shown) === null}
      onChange={(e) => take(e.target.value)}
      onBlur={() => {
        const date = typedDate(shown);
        if (date) setTyped(null);
      }}
      onKeyDown={(e) => {
        if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
        e.preventDefault();
        const from = typedDate(shown);
        const next = from ? shiftDate(from, e.key === 'ArrowUp' ? 1 : -1) : shanghaiDate(Date.now());
        setTyped(null);
        onChange(next);
      }}
    />
  );
}
