// Puts the keyboard focus into an editor that opens where the user clicked.
export const focusOnMount = (element: HTMLElement | null) => element?.focus();
