// Full Matrix user ids written in text: "@" + local part + ":" + server name,
// where the server name is a host name, an IPv4 address or a bracketed IPv6
// address, with an optional port. Servers without a dot in their name
// ("@ann:localhost", "@ann:chat:8448") are as valid as "@ann:example.org".
//
// A host name's last label is never all digits, which keeps "@10:30" and
// "@ann:2024" plain text; a dotted all-digit name is an IPv4 address.

const LOCALPART = String.raw`[A-Za-z0-9._=\-/+]+`
const IPV6 = String.raw`\[[0-9A-Fa-f:.]{2,45}\]`
const IPV4 = String.raw`\d{1,3}(?:\.\d{1,3}){3}`
// The letter is looked for ahead of the last label, not inside it, so that a
// long run of digits and letters is read once rather than split every way.
const DNS_NAME = String.raw`(?:[A-Za-z0-9-]+\.)*(?=[A-Za-z0-9-]*[A-Za-z])[A-Za-z0-9-]+`
// Not followed by more of a host name or a longer port, so that the end of a
// sentence ("…org.") stays out and no match stops halfway through a name.
const SERVER = String.raw`(?:${IPV6}|${IPV4}(?![\w-]|\.\d)|${DNS_NAME}(?![\w-]))(?::\d{1,5}(?!\d))?`
const USER_ID = `@${LOCALPART}:${SERVER}`

/** Every full user id in a text, as a fresh global pattern. */
export function userIdsInText(): RegExp {
  return new RegExp(USER_ID, 'g')
}

/**
 * A pattern for one known id that does not match it at the start of a longer
 * id ("…example.org" in "…example.organic", "@ann:localhost" in "@ann:localhost:8448").
 */
export const NOT_LONGER_ID = String.raw`(?![A-Za-z0-9-]|\.[A-Za-z0-9]|:\d)`
