// A homeserver stand-in for unit tests, at the HTTP boundary: the SDK's own
// request code runs, each test sees the requests it made and picks the
// answers. Integration tests use the real homeserver instead.
import { createClient, MemoryStore, type MatrixClient } from 'matrix-js-sdk'
import { state } from './state'

export const TEST_HS = 'https://hs.example'

export interface Call {
  method: string
  /** The path without the client API's "/_matrix/client/v1|v3" (unless `fullPaths`). */
  path: string
  query: Record<string, string>
  body: unknown
}
export type Reply = [status: number, body: unknown]

export interface TestServerOptions {
  userId: string
  /** The answer to any request the test leaves unanswered. */
  otherwise?: Reply
  /** Keep whole paths, for tests that tell the API versions apart. */
  fullPaths?: boolean
  /** Fields added to the /versions answer; /versions is then answered and not recorded. */
  versions?: object
}

/** Makes a client on the stand-in the running client, as `startChat` would. */
export function connectTestServer(
  answer: (call: Call) => Reply | undefined,
  options: TestServerOptions,
): { client: MatrixClient; calls: Call[] } {
  const calls: Call[] = []
  const fetchFn = async (resource: URL | RequestInfo, init?: RequestInit) => {
    const url = new URL(resource instanceof Request ? resource.url : resource.toString())
    const path = options.fullPaths
      ? url.pathname
      : url.pathname.replace(/^\/_matrix\/client\/v[13]/, '')
    const call: Call = {
      method: init?.method ?? 'GET',
      path: decodeURIComponent(path),
      query: Object.fromEntries(url.searchParams),
      body: typeof init?.body === 'string' ? JSON.parse(init.body) : undefined,
    }
    if (options.versions && url.pathname === '/_matrix/client/versions') {
      return Response.json({ versions: ['v1.11'], unstable_features: {}, ...options.versions })
    }
    calls.push(call)
    const [status, body] = answer(call) ?? options.otherwise ?? [404, { errcode: 'M_UNRECOGNIZED' }]
    return Response.json(body, { status })
  }
  const client = createClient({
    baseUrl: TEST_HS,
    userId: options.userId,
    accessToken: 't',
    store: new MemoryStore(),
    fetchFn,
  })
  state.client = client
  return { client, calls }
}
