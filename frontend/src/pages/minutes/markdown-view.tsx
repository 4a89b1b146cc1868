// A Markdown text of the minutes as blocks, or the empty label when there is nothing to show.
// Level-2 headings open numbered sections; links open outside the window.
import { Fragment, type ReactNode } from 'react';
import { inlineParts, parseMinutesMarkdown, type MinutesBlock } from './model/markdown-blocks';

function Inline({ line }: { line: string }) {
  return (
    <>
      {inlineParts(line).map((p, i) => {
        switch (p.kind) {
          case 'bold':
            return <strong key={i}>{p.text}</strong>;
          case 'italic':
            return <em key={i}>{p.text}</em>;
          case 'strike':
            return <del key={i}>{p.text}</del>;
          case 'code':
            return <code key={i}>{p.text}</code>;
          case 'link':
            return (
              <a key={i} href={p.href} target="_blank" rel="noopener noreferrer">
                {p.text}
              </a>
            );
          default:
            return <Fragment key={i}>{p.text}</Fragment>;
        }
      })}
    </>
  );
}

const lines = (all: string[]) =>
  all.map((line, i) => (
    <Fragment key={i}>
      {i > 0 && <br />}
      <Inline line={line} />
    </Fragment>
  ));

function Block({ block, section }: { block: MinutesBlock; section: number }): ReactNode {
  switch (block.kind) {
    case 'heading':
      if (block.level === 2) {
        return (
          <h2 className={section > 1 ? 'minutes-md-section minutes-md-section--ruled' : 'minutes-md-section'}>
            <span className="minutes-md-badge">{String(section).padStart(2, '0')}</span>
            <Inline line={block.text} />
          </h2>
        );
      }
      return (
        <p className={`minutes-md-heading minutes-md-heading--${block.level}`} role="heading" aria-level={block.level}>
          <Inline line={block.text} />
        </p>
      );
    case 'code':
      return (
        <pre className="minutes-md-code" data-language={block.language}>
          <code>{block.lines.join('\n')}</code>
        </pre>
      );
    case 'divider':
      return <hr />;
    case 'blockquote':
      return <blockquote className="minutes-md-quote">{lines(block.lines)}</blockquote>;
    case 'table':
      return (
        <table className="minutes-md-table">
          <thead>
            <tr>
              {block.headers.map((h, i) => (
                <th key={i}>
                  <Inline line={h} />
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {block.rows.map((row, r) => (
              <tr key={r}>
                {row.map((cell, c) => (
                  <td key={c}>
                    <Inline line={cell} />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      );
    case 'list': {
      const items = block.items.map((item, i) => (
        <li key={i} className={item.depth > 0 ? 'minutes-md-item minutes-md-item--deep' : 'minutes-md-item'} style={{ marginLeft: item.depth * 20 }}>
          <Inline line={item.text} />
        </li>
      ));
      return block.ordered ? (
        <ol className="minutes-md-list" start={block.start}>
          {items}
        </ol>
      ) : (
        <ul className="minutes-md-list minutes-md-list--dots">{items}</ul>
      );
    }
    case 'paragraph':
      return <p className="minutes-md-paragraph">{lines(block.lines)}</p>;
  }
}

/** The blocks of `markdown`, or `empty` in a dashed box when nothing is in it. */
export function MinutesMarkdownBlocks({ markdown, empty }: { markdown: string; empty: string }) {
  const blocks = parseMinutesMarkdown(markdown);
  if (blocks.length === 0) return <p className="minutes-muted minutes-md-empty">{empty}</p>;
  let section = 0;
  return (
    <div className="minutes-markdown minutes-md">
      {blocks.map((block, i) => {
        if (block.kind === 'heading' && block.level === 2) section++;
        return <Block key={i} block={block} section={section} />;
      })}
    </div>
  );
}
