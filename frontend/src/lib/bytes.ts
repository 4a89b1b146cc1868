// Reading a bytes answer of the back end in a page.

/**
 * The bytes of a command's answer: a byte view as it is, or a view over an ArrayBuffer (the
 * shell's raw answer, made in the bridge's own script world, so `instanceof` of this page's
 * constructor does not see it); null for anything else.
 */
export function bytesOf(answer: unknown): Uint8Array<ArrayBuffer> | null {
  if (answer instanceof Uint8Array) return answer as Uint8Array<ArrayBuffer>;
  if (Object.prototype.toString.call(answer) === '[object ArrayBuffer]') return new Uint8Array(answer as ArrayBuffer);
  return null;
}
