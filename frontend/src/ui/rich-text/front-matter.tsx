// The YAML front matter of a markdown document ("---" first, "---" or "..." closing), read as
// YAML 1.2 with unique keys and no aliases, and shown as a table of flattened keys. Front matter
// that does not read so stays part of the text.
import { isMap, parseDocument, visit } from 'yaml';

export interface FrontMatterRow {
  key: string;
  value: string;
}

// Documents come from workspaces and task services: the block read as YAML is bounded.
const kMaxFrontMatter = 64 * 1024;
const kMaxRows = 500;
const kBlock = /^---[ \t]*\r?\n([\s\S]*?)(?:^|\r?\n)(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;

const fold = (text: string) => text.replace(/\s*\r?\n\s*/g, ' ').trim();

function scalarText(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return fold(v);
  if (v instanceof Date) return v.toISOString();
  if (typeof v === 'number' || typeof v === 'boolean' || typeof v === 'bigint') return String(v);
  return fold(JSON.stringify(v) ?? '');
}

function flatten(value: unknown, prefix: string, out: FrontMatterRow[]) {
  if (out.length >= kMaxRows) return;
  if (Array.isArray(value)) {
    out.push({ key: prefix, value: value.map(scalarText).join(', ') });
  } else if (value !== null && typeof value === 'object' && !(value instanceof Date)) {
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) flatten(v, prefix ? `${prefix}.${k}` : k, out);
  } else {
    out.push({ key: prefix, value: scalarText(value) });
  }
}

/** The document's front matter as rows and the text after it; null rows when it has none that reads. */
export function splitFrontMatter(source: string): { rows: FrontMatterRow[] | null; body: string } {
  const m = kBlock.exec(source);
  if (!m || m[1].length > kMaxFrontMatter) return { rows: null, body: source };
  const doc = parseDocument(m[1], { version: '1.2', uniqueKeys: true, prettyErrors: false });
  if (doc.errors.length > 0 || !isMap(doc.contents)) return { rows: null, body: source };
  let aliased = false;
  visit(doc, {
    Alias: () => {
      aliased = true;
      return visit.BREAK;
    },
  });
  if (aliased) return { rows: null, body: source };
  const rows: FrontMatterRow[] = [];
  flatten(doc.toJS({ maxAliasCount: 0 }), '', rows);
  return { rows: rows.filter((r) => r.key !== ''), body: source.slice(m[0].length) };
}

export function FrontMatterTable({ rows }: { rows: readonly FrontMatterRow[] }) {
  return (
    <div className="matrix-formatted-table-container">
      <table className="matrix-formatted-table" data-markdown-frontmatter="">
        <tbody>
          {rows.map((r) => (
            <tr key={r.key}>
              <th className="matrix-formatted-table-header-cell" scope="row">{r.key}</th>
              <td className="matrix-formatted-table-cell">{r.value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
