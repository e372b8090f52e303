// What the Gemini CLI test reads from the terminal: signed payloads checked
// with the agent-neutral pieces of ../lib; and a poll with a deadline.
import frame from '../lib/frame.js';

const MAC_TAIL = 40; // ,"h":"<32 hex digits>"}

// The payload text of a signed text after checking its "h": the first 16
// bytes of HMAC-SHA-256 under `key` over the text without "h". Throws when
// "h" is missing or wrong.
export function verifiedText(signed, key) {
  const m = /,"h":"([0-9a-f]{32})"\}$/.exec(signed);
  if (!m || signed.length <= MAC_TAIL) throw new Error(`no "h" in ${signed}`);
  const text = signed.slice(0, signed.length - MAC_TAIL) + '}';
  const mac = frame.macHex(key, text);
  if (mac !== m[1]) throw new Error(`"h" ${m[1]} is not the HMAC ${mac} of ${text}`);
  return text;
}

// Runs `fn` until it returns a truthy value, every `everyMs`, for at most
// `timeoutMs`; throws with `what` after that.
export async function waitFor(what, fn, timeoutMs, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}
