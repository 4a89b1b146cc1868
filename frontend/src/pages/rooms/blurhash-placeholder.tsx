// The blurred stand-in of an image while it loads: its BlurHash drawn at 32 by 32 and stretched
// over the image's box.
import { decode, isBlurhashValid } from 'blurhash';
import { useEffect, useMemo, useRef } from 'react';

const kSide = 32;
/** Longer than any hash of the format (9 by 9 components): not decoded. */
const kMaxHashLength = 4 + 2 * 81;
/** The base-83 alphabet of the format; the decoder reads other characters as garbage rather than failing. */
const kAlphabet = /^[0-9A-Za-z#$%*+,\-.:;=?@[\]^_{|}~]+$/;

/** The 32 by 32 RGBA pixels of a hash, or null when it is not a valid hash. */
export function blurhashPixels(hash: string): Uint8ClampedArray | null {
  if (hash.length > kMaxHashLength || !kAlphabet.test(hash) || !isBlurhashValid(hash).result) return null;
  try {
    return decode(hash, kSide, kSide);
  } catch {
    return null;
  }
}

export function BlurhashPlaceholder({ hash, className }: { hash: string; className?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const pixels = useMemo(() => blurhashPixels(hash), [hash]);
  useEffect(() => {
    const context = pixels ? canvas.current?.getContext('2d') : null;
    if (!context || !pixels) return;
    const image = context.createImageData(kSide, kSide);
    image.data.set(pixels);
    context.putImageData(image, 0, 0);
  }, [pixels]);
  if (!pixels) return null;
  return <canvas ref={canvas} className={className} width={kSide} height={kSide} aria-hidden="true" data-blurhash="" />;
}
