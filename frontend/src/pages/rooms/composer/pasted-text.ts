// Long pasted text, and shorter pastes that look like code or logs, become a text file
// attachment instead of filling the message.

export const kAlwaysFileFrom = 2000;
export const kMaybeFileFrom = 200;

const kCodeLine = [
  /^ {2,}\S/,
  /^\s*at \w/,
  /^\s*Caused by:/,
  /^\s*Traceback \(most recent call last\):/,
  /^\s*(?:import|export|const|let|var|function|class|interface|type|def|fn|pub|use)\b/,
  /^\s*\[?\d{4}-\d{2}-\d{2}[T\s]/,
  /[{};] *$/,
  /\b(?:TRACE|DEBUG|INFO|WARN|ERROR|FATAL)\b/,
];

const looksLikeCode = (line: string) => kCodeLine.some((re) => re.test(line));

/** Whether a pasted text goes in as a file. */
export function pastedTextBecomesFile(text: string): boolean {
  if (text.length >= kAlwaysFileFrom) return true;
  if (text.length < kMaybeFileFrom) return false;
  return text.split(/\r?\n/).filter(looksLikeCode).length >= 4;
}

const two = (n: number) => String(n).padStart(2, '0');
export const pasteStamp = (d: Date) =>
  `${two(d.getFullYear() % 100)}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;

export const pastedTextFile = (text: string, now: Date) =>
  new File([text], `pasted-text-${pasteStamp(now)}.txt`, { type: 'text/plain' });

/** A pasted screenshot named "image.png" gets the time in its name. */
export function renamePastedImage(file: File, now: Date): File {
  if (file.name !== 'image.png' || file.type !== 'image/png') return file;
  return new File([file], `image-${pasteStamp(now)}.png`, { type: file.type });
}
