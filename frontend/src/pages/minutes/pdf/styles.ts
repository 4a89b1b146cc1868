// The inline styles of the minutes PDF: the page is drawn with every style sheet removed, so each
// element carries its own look.
const kText = '#1F2937';
const kMono = '"SFMono-Regular", Consolas, "Liberation Mono", monospace';

const heading = (margin: string, size: string): Record<string, string> => ({
  display: 'block',
  margin,
  fontSize: size,
  fontWeight: '700',
  lineHeight: '1.35',
  breakAfter: 'avoid',
  color: kText,
});

const kStyles: [string, Record<string, string>][] = [
  ['h1', heading('0 0 20px', '26px')],
  ['h2', { ...heading('26px 0 10px', '19px'), paddingBottom: '6px', borderBottom: '1px solid #E5E7EB' }],
  ['h3', heading('18px 0 8px', '16px')],
  ['h4', heading('18px 0 8px', '14.5px')],
  ['h5', heading('18px 0 8px', '13.5px')],
  ['h6', heading('18px 0 8px', '13.5px')],
  ['p', { display: 'block', margin: '8px 0', fontSize: '14px', lineHeight: '1.75', overflowWrap: 'anywhere', color: kText }],
  ['ul, ol', { display: 'block', margin: '8px 0', paddingLeft: '24px', color: kText }],
  ['li', { display: 'list-item', margin: '4px 0', fontSize: '14px', lineHeight: '1.75', breakInside: 'avoid', color: kText }],
  [
    'blockquote',
    { display: 'block', margin: '14px 0', padding: '8px 14px', borderLeft: '4px solid #93C5FD', background: '#F8FAFC', breakInside: 'avoid', color: kText },
  ],
  ['table', { display: 'table', width: '100%', margin: '14px 0', borderCollapse: 'collapse', tableLayout: 'fixed', color: kText }],
  ['thead', { display: 'table-header-group' }],
  ['tbody', { display: 'table-row-group' }],
  ['tr', { display: 'table-row', breakInside: 'avoid' }],
  ['th, td', { display: 'table-cell', padding: '7px 9px', border: '1px solid #D1D5DB', verticalAlign: 'top', overflowWrap: 'break-word', color: kText }],
  ['th', { fontWeight: '700', background: '#F3F4F6' }],
  [
    'pre',
    {
      display: 'block', margin: '14px 0', padding: '12px 14px', border: '1px solid #E5E7EB', borderRadius: '6px', background: '#F8FAFC',
      whiteSpace: 'pre-wrap', overflowWrap: 'break-word', breakInside: 'avoid', color: kText,
    },
  ],
  ['code', { display: 'inline', fontFamily: kMono, fontSize: '0.92em', background: '#F3F4F6', color: kText }],
  ['pre code', { display: 'block' }],
  ['a', { color: '#0969DA', textDecoration: 'underline', wordBreak: 'break-all' }],
  ['strong', { fontWeight: '700' }],
  ['hr', { display: 'block', margin: '22px 0', border: 'none', borderTop: '1px solid #E5E7EB' }],
];

/** Gives every element under `root` its inline style. */
export function applyPdfStyles(root: HTMLElement): void {
  root.style.color = kText;
  for (const [selector, style] of kStyles) {
    for (const el of root.querySelectorAll<HTMLElement>(selector)) Object.assign(el.style, style);
  }
}
