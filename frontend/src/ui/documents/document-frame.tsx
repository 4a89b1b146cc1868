// What the three document previews share: the centred spinner and failure line, and the error
// boundary that turns a crash of a rendering library into the caller's error text.
import { Component, type ReactNode } from 'react';
import { Spinner } from '../spinner';
import { logWarning } from '../../api/frontend-log';
import './documents.css';

export interface DocumentPreviewProps {
  blob: Blob;
  title: string;
  errorText: string;
}

export function PreviewLoading({ label }: { label: string }) {
  return (
    <div className="doc-preview__cover">
      <Spinner label={label} />
      <span className="doc-preview__cover-text">{label}</span>
    </div>
  );
}

export function PreviewFailure({ text }: { text: string }) {
  return (
    <div className="doc-preview__cover" role="alert">
      <p className="doc-preview__failure">{text}</p>
    </div>
  );
}

/** A failure while rendering (or while fetching the library's module) shows `text`. */
export class PreviewBoundary extends Component<{ text: string; resetKey: unknown; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    logWarning('document preview failed', error);
  }

  componentDidUpdate(previous: { resetKey: unknown }) {
    if (previous.resetKey !== this.props.resetKey && this.state.failed) this.setState({ failed: false });
  }

  render() {
    return this.state.failed ? <PreviewFailure text={this.props.text} /> : this.props.children;
  }
}
