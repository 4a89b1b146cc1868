// The shared picker of every page: a native select drawn in the page's field style (border, fill,
// caret in the text colour, focus ring, options in the popover's colours) instead of the
// toolkit's combo box.
import type { SelectHTMLAttributes } from 'react';

export type SelectProps = SelectHTMLAttributes<HTMLSelectElement>;

export function Select({ className, ...rest }: SelectProps) {
  return <select className={['ui-select', className].filter(Boolean).join(' ')} {...rest} />;
}
