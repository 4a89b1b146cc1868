// The placeholder of a result the service is still generating: a few pulsing lines under the text.
export function GeneratingSkeleton({ text }: { text: string }) {
  return (
    <div className="minutes-skeleton" role="status" aria-busy="true" aria-label={text}>
      <p className="minutes-muted">{text}</p>
      <span />
      <span />
      <span />
    </div>
  );
}
