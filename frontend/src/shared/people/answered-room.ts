// Reading the room a create or direct-chat command answered.

/**
 * The room identifier a command answered. A blank answer would send the page on to a room that
 * does not exist (an empty route, a wait for a room that never comes), so it fails instead.
 */
export function answeredRoomId(answer: unknown): string {
  if (typeof answer !== 'string' || answer === '') throw new Error('the back end answered no room identifier');
  return answer;
}
