// Links in agent replies that name a file of the workspace: an absolute path or a file URL of
// this machine, optionally with a line ("#L12", "#L12C3", "#L12-L20", "path:12:3"), or in an
// agent's own message a path relative to the workspace's root.
export interface WorkspacePathLink {
  path: string;
  /** The first line named, when one is. */
  line: number | null;
  /** The link was written as an absolute path (rather than relative to the workspace root). */
  absolute: boolean;
}

const kMaxPath = 4096;
const kMaxSegments = 64;
const kMaxLine = 4_294_967_295;
// #L<line>[C<col>] with an optional range -L<line>[C<col>]
const kFragment = /^L(\d+)(?:C\d+)?(?:-L?\d+(?:C\d+)?)?$/;
const kLineSuffix = /:(\d+)(?::\d+)?$/;
// Relative links may hold no control character; absolute paths only no NUL.
// eslint-disable-next-line no-control-regex
const kControl = /[\u0000-\u001f\u007f]/;

function lineOf(digits: string): number | null {
  const n = Number(digits);
  return Number.isSafeInteger(n) && n >= 1 && n <= kMaxLine ? n : null;
}

/** Whether the path is one a workspace can hold: one leading slash, bounded, no backslash or NUL, no empty or dot segments. */
export function isWorkspacePath(path: string): boolean {
  if (path.length > kMaxPath || !path.startsWith('/') || path.startsWith('//') || path.includes('\\') || path.includes('\0')) return false;
  const segments = path.slice(1).replace(/\/$/, '').split('/');
  if (segments.length > kMaxSegments) return false;
  return path === '/' || segments.every((s) => s !== '' && s !== '.' && s !== '..');
}

/** The line a link names and the path without it; undefined when the line part is malformed. */
function splitLine(path: string, fragment: string | null): { path: string; line: number | null } | undefined {
  if (fragment !== null) {
    const m = kFragment.exec(fragment);
    if (!m) return undefined;
    const line = lineOf(m[1]);
    return line === null ? undefined : { path, line };
  }
  const suffix = kLineSuffix.exec(path);
  if (suffix) {
    const line = lineOf(suffix[1]);
    return line === null ? undefined : { path: path.slice(0, suffix.index), line };
  }
  return { path, line: null };
}

/** A relative path resolved against the workspace root: "." dropped, ".." pops; null above the root. */
function resolveRelative(path: string): string | null {
  const out: string[] = [];
  const segments = path.split('/');
  for (const [i, s] of segments.entries()) {
    if (s === '' && i === segments.length - 1) continue;
    if (s === '' || s === '.') continue;
    if (s === '..') {
      if (out.length === 0) return null;
      out.pop();
      continue;
    }
    out.push(s);
  }
  if (out.length === 0) return null;
  return `/${out.join('/')}${path.endsWith('/') ? '/' : ''}`;
}

/** The workspace path a link target names, or null when it names none. */
export function parseWorkspacePath(href: string, relativeAllowed: boolean): WorkspacePathLink | null {
  if (!href || href.includes('\\') || href.includes('\0')) return null;
  const hash = href.indexOf('#');
  const fragment = hash >= 0 ? href.slice(hash + 1) : null;
  let target = hash >= 0 ? href.slice(0, hash) : href;
  let absolute = true;
  if (/^file:/i.test(target)) {
    let url: URL;
    try {
      url = new URL(target);
    } catch {
      return null;
    }
    if (url.search || (url.hostname !== '' && url.hostname.toLowerCase() !== 'localhost')) return null;
    try {
      target = decodeURIComponent(url.pathname);
    } catch {
      return null;
    }
  } else if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target.includes('?')) {
    return null;
  } else if (!target.startsWith('/')) {
    if (!relativeAllowed || target === '' || kControl.test(href)) return null;
    absolute = false;
  }
  const split = splitLine(target, fragment);
  if (!split) return null;
  const path = absolute ? split.path : resolveRelative(split.path);
  if (path === null || !isWorkspacePath(path)) return null;
  return { path, line: split.line, absolute };
}
