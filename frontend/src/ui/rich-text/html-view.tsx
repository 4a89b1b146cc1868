// Sanitised HTML turned into React elements: only known elements are rebuilt, links become
// mention pills, external links (opened by the page's link interception) or plain text.
import { createElement, Fragment, type ReactNode } from 'react';
import { handledLinkUrl } from '../../bootstrap/link-interception';
import { FormattedCodeBlock } from './code-block';
import { findMath } from './math-scan';
import { MathView } from './math-view';
import { mentionLabel, parseUserLink } from './user-links';
import { parseWorkspacePath, type WorkspacePathLink } from './workspace-path';

export const kRoomMentionLabel = '@所有人';

export interface MemberInfo {
  displayName?: string | null;
}

export interface HtmlViewContext {
  /** Math in text nodes is found here only for formatted HTML (markdown marks its own). */
  mathInText: boolean;
  mentionsRoom: boolean;
  mentionedUserIds: ReadonlySet<string>;
  members: ReadonlyMap<string, MemberInfo>;
  ownUserId: string | null;
  isOwn: boolean;
  defaultServer: string | null;
  /** Opens the card of a mentioned user next to the pill that was clicked. */
  onOpenUser?: (userId: string, pill: Element) => void;
  /** Opens a workspace path a link names; links are read as workspace paths only when set. */
  onOpenWorkspacePath?: (link: WorkspacePathLink) => void;
  /** Relative links name workspace paths too (an agent's own messages). */
  relativeWorkspacePaths?: boolean;
}

const kPlainElements = new Set([
  'b', 'blockquote', 'br', 'code', 'del', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'li',
  'ol', 'p', 'pre', 's', 'span', 'strong', 'tbody', 'td', 'th', 'thead', 'tr', 'u', 'ul',
]);
const kTableParts = new Set(['table', 'thead', 'tbody', 'tr']);
const kColour = /^#[0-9a-fA-F]{6}$/;
export const kRoomToken = /(^|\s)@room(?=$|\s|[.,!?;:，。！？；：])/g;

/**
 * A text node: math segments when `mathAllowed` (formatted HTML, outside links and code). Its
 * words stay as written: in HTML only a link to "@room" is the room's pill.
 */
function textWithMath(text: string, key: string, mathAllowed: boolean): ReactNode {
  const parts: ReactNode[] = [];
  let last = 0;
  const pushPlain = (segment: string) => {
    if (segment) parts.push(segment);
  };
  if (mathAllowed) {
    for (const m of findMath(text)) {
      pushPlain(text.slice(last, m.start));
      parts.push(<MathView key={`${key}-m${m.start}`} source={m.source} display={m.display} />);
      last = m.end;
    }
  }
  pushPlain(text.slice(last));
  return parts.length === 1 ? parts[0] : <Fragment key={key}>{parts}</Fragment>;
}

const RoomPill = () => (
  <span className="mention-pill room" data-room-mention="">
    {kRoomMentionLabel}
  </span>
);

function linkView(el: Element, key: string, ctx: HtmlViewContext, children: ReactNode[]): ReactNode {
  const href = el.getAttribute('href') ?? '';
  if (href === '@room' && ctx.mentionsRoom) return <RoomPill key={key} />;
  const user = parseUserLink(href, ctx.defaultServer);
  if (user) {
    const member = ctx.members.get(user.userId);
    if (member && (ctx.mentionedUserIds.has(user.userId) || user.serverDefaulted)) {
      const highlighted = user.userId === ctx.ownUserId && !ctx.isOwn;
      return (
        <button
          key={key}
          type="button"
          className={`mention-pill${highlighted ? ' self' : ''}`}
          data-user-id={user.userId}
          onClick={(e) => ctx.onOpenUser?.(user.userId, e.currentTarget)}
        >
          {mentionLabel(user.userId, member.displayName)}
        </button>
      );
    }
    return <Fragment key={key}>{children}</Fragment>;
  }
  const workspacePath = ctx.onOpenWorkspacePath ? parseWorkspacePath(href, ctx.relativeWorkspacePaths === true) : null;
  if (workspacePath) {
    const open = ctx.onOpenWorkspacePath!;
    return (
      <a key={key} href={href} className="workspace-path-link" data-workspace-path={workspacePath.path}
        onClick={(e) => {
          e.preventDefault();
          e.stopPropagation();
          open(workspacePath);
        }}>
        {children}
      </a>
    );
  }
  const url = handledLinkUrl(href, window.location.origin);
  if (!url) {
    return (
      <span key={key} className="markdown-internal-link">
        {children}
      </span>
    );
  }
  return (
    <a key={key} href={url.href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}

function isMathSpan(el: Element) {
  return el.tagName === 'SPAN' && el.hasAttribute('data-math-source');
}

function elementView(el: Element, key: string, ctx: HtmlViewContext, mathAllowed: boolean): ReactNode {
  const tag = el.tagName.toLowerCase();
  if (isMathSpan(el)) {
    return (
      <MathView
        key={key}
        source={el.getAttribute('data-math-source') ?? ''}
        display={el.getAttribute('data-math-display') === 'true'}
      />
    );
  }
  if (tag === 'input') {
    return <input key={key} type="checkbox" disabled checked={el.hasAttribute('checked')} readOnly />;
  }
  if (tag === 'pre') {
    const code = Array.from(el.children).find((c) => c.tagName === 'CODE');
    if (code) {
      const language = /(?:^|\s)language-([A-Za-z0-9_+#.-]+)/.exec(code.getAttribute('class') ?? '')?.[1];
      return (
        <FormattedCodeBlock
          key={key}
          code={code.textContent ?? ''}
          language={language ?? null}
          label={code.getAttribute('data-label')}
        />
      );
    }
  }
  const childMath = mathAllowed && !['a', 'code', 'pre'].includes(tag);
  const children = childViews(el, key, ctx, childMath, kTableParts.has(tag));
  if (tag === 'a') return linkView(el, key, ctx, children);
  if (tag === 'table') {
    return (
      <div key={key} className="matrix-formatted-table-container">
        <table className="matrix-formatted-table">{children}</table>
      </div>
    );
  }
  if (tag === 'font') {
    const colour = el.getAttribute('data-mx-color') ?? '';
    return (
      <span key={key} style={kColour.test(colour) ? { color: colour } : undefined}>
        {children}
      </span>
    );
  }
  if (!kPlainElements.has(tag)) return <Fragment key={key}>{children}</Fragment>;
  const props: Record<string, unknown> = { key };
  if (tag === 'ol') {
    const start = Number(el.getAttribute('start'));
    if (Number.isSafeInteger(start)) props.start = start;
  }
  if (tag === 'th') props.className = 'matrix-formatted-table-header-cell';
  if (tag === 'td') props.className = 'matrix-formatted-table-cell';
  if (tag === 'code') {
    const language = el.getAttribute('class');
    if (language) props.className = language;
  }
  if (tag === 'br' || tag === 'hr') return createElement(tag, props);
  return createElement(tag, props, ...children);
}

function childViews(parent: Node, key: string, ctx: HtmlViewContext, mathAllowed: boolean, inTable: boolean): ReactNode[] {
  const out: ReactNode[] = [];
  parent.childNodes.forEach((node, i) => {
    const childKey = `${key}.${i}`;
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent ?? '';
      if (inTable && !text.trim()) return;
      out.push(textWithMath(text, childKey, mathAllowed && ctx.mathInText));
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      out.push(elementView(node as Element, childKey, ctx, mathAllowed));
    }
  });
  return out;
}

/** The view of sanitised `html`. */
export function htmlView(html: string, ctx: HtmlViewContext): ReactNode[] {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  return childViews(doc.body, 'h', ctx, true, false);
}
