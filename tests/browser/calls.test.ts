// Calls end to end: real Chromium with fake media devices, real accounts on
// Synapse, the harness's focus service and the real LiveKit server. The call
// screens do not exist yet, so each page runs a small harness that starts the
// client service and the call engine the way the app wires them, and the test
// drives the engine's operations.
import { execFileSync } from 'node:child_process'
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { build, preview, type PreviewServer } from 'vite'
import { chromium, type Browser, type Page } from 'playwright-core'
import { CHROMIUM_FLAGS } from '../support/browser'
import { documentPolicy, headerPolicy } from '@/contentPolicy'
import { registerUser, waitForSynapse, type RegisteredUser } from '../support/synapse'
import { api, createRoom, passwordLogin, stateOrNone, waitFor } from '../support/matrix'

const ROOT = resolve(__dirname, '../..')
const HARNESS = join(ROOT, 'build/calls-harness')
const LOGS = join(ROOT, 'build/artifacts/calls')
const PORT = 4188
const ORIGIN = `http://127.0.0.1:${PORT}`
const MEMBER = 'org.matrix.msc3401.call.member'
const FOCUS = 'http://127.0.0.1:8090'
const enc = encodeURIComponent

const FLAGS = [
  ...CHROMIUM_FLAGS,
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
  // Host candidates must carry the real address, not an mDNS name the SFU
  // cannot resolve.
  '--disable-features=WebRtcHideLocalIpsWithMdns',
]

const MAIN = `
import { createPinia, setActivePinia } from 'pinia'
import { ExternalE2EEKeyProvider, Room, RoomEvent, Track } from 'livekit-client'
import * as engine from '@/calls/engine'
import { useCallStore } from '@/calls/store'
import { listenForCalls } from '@/calls/listen'
import { canCall } from '@/calls/callCapability'
import { mintSfuToken } from '@/calls/focus'
import { startChat } from '@/client/session/lifecycle'
import { getOpenIdToken } from '@/client/rtc/focus'
import { otherDmMember } from '@/client/rooms/rooms'

setActivePinia(createPinia())
const store = useCallStore()
listenForCalls()
let prepared = false

async function framesOf(track, ms) {
  const v = document.createElement('video')
  v.muted = true
  document.body.append(v)
  track.attach(v)
  await new Promise((r) => setTimeout(r, ms))
  const q = v.getVideoPlaybackQuality()
  return { frames: q.totalVideoFrames, width: v.videoWidth }
}

window.harness = {
  engine,
  canCall,
  async start(session) {
    await startChat(session, {
      onSync: (s) => { if (s === 'PREPARED') prepared = true },
    })
  },
  prepared: () => prepared,
  otherDm: (roomId) => otherDmMember(roomId),
  state: () => JSON.parse(JSON.stringify({
    phase: store.phase, error: store.error, e2ee: store.e2ee, incoming: store.incoming,
    participants: store.participants, ongoing: [...store.ongoing], groupCall: store.groupCall,
    transport: store.transport, cameraOn: store.cameraOn,
  })),
  async remoteVideo(identity, ms = 3000) {
    const v = document.createElement('video')
    v.muted = true
    document.body.append(v)
    engine.attachVideo(identity, v)
    await new Promise((r) => setTimeout(r, ms))
    return { frames: v.getVideoPlaybackQuality().totalVideoFrames, width: v.videoWidth }
  },
  // A participant with a key of its own: it receives the encrypted media
  // but must decode none of it.
  async wrongKeyPeer(roomId, deviceId) {
    const grant = await mintSfuToken('${FOCUS}', roomId, await getOpenIdToken(), deviceId)
    const keyProvider = new ExternalE2EEKeyProvider()
    await keyProvider.setKey(crypto.getRandomValues(new Uint8Array(16)).buffer)
    const worker = new Worker(new URL('livekit-client/e2ee-worker', import.meta.url), { type: 'module' })
    const room = new Room({ e2ee: { keyProvider, worker } })
    await room.connect(grant.url, grant.jwt)
    await room.setE2EEEnabled(true)
    window.wrongRoom = room
  },
  async wrongKeyReport(identity) {
    const p = window.wrongRoom.remoteParticipants.get(identity)
    const video = p?.getTrackPublication(Track.Source.Camera)?.videoTrack
    const audio = p?.getTrackPublication(Track.Source.Microphone)?.audioTrack
    const v = video ? await framesOf(video, 4000) : { frames: -1, width: 0 }
    const a = audio ? await audio.getReceiverStats() : undefined
    let videoBytes = 0
    const report = video ? await video.getRTCStatsReport() : undefined
    report?.forEach((s) => { if (s.type === 'inbound-rtp') videoBytes += s.bytesReceived ?? 0 })
    return { ...v, videoBytes, audioBytes: a?.bytesReceived ?? 0, energy: a?.totalAudioEnergy ?? 0 }
  },
  async leaveWrongKeyPeer() { await window.wrongRoom?.disconnect() },
}
`

// Measured facts go straight to the terminal: they are the test's evidence.
const report = (line: string) => process.stdout.write(`${line}\n`)

let server: PreviewServer
let browser: Browser
let ready = ''

function sh(script: string, arg: string): void {
  execFileSync(join(ROOT, script), [arg], { stdio: 'ignore' })
}

beforeAll(async () => {
  await waitForSynapse()
  const up = async (url: string) => (await fetch(url).catch(() => null))?.ok ?? false
  if (!(await up(`${FOCUS}/healthz`)))
    ready = 'focus service not running (scripts/focus/focus.sh start)'
  if (!(await up('http://127.0.0.1:7880/')))
    ready = 'LiveKit not running (scripts/livekit/livekit.sh start)'
  mkdirSync(HARNESS, { recursive: true })
  mkdirSync(LOGS, { recursive: true })
  writeFileSync(
    join(HARNESS, 'index.html'),
    '<!doctype html><script type="module" src="./main.js"></script>',
  )
  writeFileSync(join(HARNESS, 'main.js'), MAIN)
  const config = {
    configFile: false as const,
    root: HARNESS,
    logLevel: 'warn' as const,
    resolve: { alias: { '@': join(ROOT, 'frontend') } },
    build: {
      outDir: join(HARNESS, 'dist'),
      emptyOutDir: true,
      target: 'es2022',
      assetsInlineLimit: (file: string) => (file.endsWith('.wasm') ? false : undefined),
    },
    worker: { format: 'es' as const },
    preview: {
      host: '127.0.0.1',
      port: PORT,
      strictPort: true,
      // The hosted site's policy, so the calls here show it lets through what
      // a call needs: the media server's websocket, the focus service, the
      // encryption worker and the crypto engine's WebAssembly.
      headers: { 'Content-Security-Policy': headerPolicy(documentPolicy({ inlineScripts: [] })) },
    },
  }
  await build(config)
  server = await preview(config)
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: FLAGS,
  })
}, 240_000)

afterAll(async () => {
  await browser?.close()
  await new Promise<void>((r) => server?.httpServer.close(() => r()))
})

interface Person {
  user: RegisteredUser
  deviceId: string
  page: Page
  errors: string[]
  /** The page's console, one timed line per message. */
  log: string
}

async function person(prefix: string, init?: () => void): Promise<Person> {
  const user = await registerUser({ prefix })
  const session = await passwordLogin(user)
  const context = await browser.newContext()
  if (init) await context.addInitScript(init)
  const page = await context.newPage()
  const errors: string[] = []
  // Each page's console, timed, so a slow or missing ring leaves its trail.
  const log = join(LOGS, `${prefix}.log`)
  writeFileSync(log, '')
  page.on('pageerror', (e) => errors.push(e.message))
  page.on('console', (msg) => {
    if (/Content Security Policy/i.test(msg.text())) errors.push(msg.text())
    appendFileSync(log, `${new Date().toISOString()} ${msg.type()} ${msg.text()}\n`)
  })
  await page.goto(ORIGIN)
  await page.waitForFunction(() => 'harness' in window)
  await page.evaluate((s) => (window as never as H).harness.start(s), session)
  await page.waitForFunction(() => (window as never as H).harness.prepared(), null, {
    timeout: 60_000,
  })
  return { user, deviceId: session.deviceId, page, errors, log }
}

type Snapshot = {
  phase: string
  error: string | null
  e2ee: boolean
  incoming: { roomId: string; callId: string; fromUser: string; fromName: string } | null
  participants: { userId: string; isSelf: boolean; hasVideo: boolean; micOn: boolean }[]
  ongoing: string[]
  groupCall: boolean
  transport: { local: string; remote: string } | null
  cameraOn: boolean
}
type H = {
  harness: {
    start(s: unknown): Promise<void>
    prepared(): boolean
    otherDm(roomId: string): string | null
    state(): Snapshot
    canCall(): boolean
    engine: Record<string, (...a: unknown[]) => unknown>
    remoteVideo(identity: string, ms?: number): Promise<{ frames: number; width: number }>
    wrongKeyPeer(roomId: string, deviceId: string): Promise<void>
    wrongKeyReport(identity: string): Promise<{
      frames: number
      width: number
      videoBytes: number
      audioBytes: number
      energy: number
    }>
    leaveWrongKeyPeer(): Promise<void>
  }
}

const state = (p: Person) => p.page.evaluate(() => (window as never as H).harness.state())
const run = (p: Person, op: string, ...args: unknown[]) =>
  p.page.evaluate(
    ([o, a]) => (window as never as H).harness.engine[o as string]!(...(a as unknown[])),
    [op, args] as const,
  )
const until = (p: Person, test: (s: Snapshot) => boolean, what: string, ms = 30_000) =>
  waitFor(async () => test(await state(p)), ms, what)
/** The last lines of a page's console that match, for a failure's message. */
function trail(p: Person, pattern: RegExp, count = 4): string {
  const lines = readFileSync(p.log, 'utf8')
    .split('\n')
    .filter((line) => pattern.test(line))
  return lines
    .slice(-count)
    .map((line) => `  ${p.user.username}: ${line.slice(0, 220)}`)
    .join('\n')
}
const identity = (p: Person) => `${p.user.userId}:${p.deviceId}`
const audioStats = (p: Person) =>
  p.page.evaluate(
    () =>
      (window as never as H).harness.engine.getAudioStats!() as Promise<
        Record<string, { bytes: number; energy: number }>
      >,
  )

/** The person's call membership as the viewer sees it; `{}` when there is none. */
async function memberState(viewer: RegisteredUser, room: string, p: Person) {
  return (await stateOrNone(viewer, room, MEMBER, `_${p.user.userId}_${p.deviceId}_m.call`)) ?? {}
}

async function twoPersonRoom(a: Person, b: Person, encrypted: boolean) {
  const room = await createRoom(a.user, {
    invite: [b.user.userId],
    is_direct: true,
    preset: 'trusted_private_chat',
    initial_state: encrypted
      ? [
          {
            type: 'm.room.encryption',
            state_key: '',
            content: { algorithm: 'm.megolm.v1.aes-sha2' },
          },
        ]
      : [],
  })
  await api(b.user, 'POST', `/join/${enc(room)}`, {})
  // Both clients must have synced the room with the other person in it: a
  // call placed before that rings nobody.
  for (const [me, other] of [
    [a, b],
    [b, a],
  ] as const) {
    await waitFor(
      async () =>
        (await me.page.evaluate((id) => (window as never as H).harness.otherDm(id), room)) ===
        other.user.userId,
      30_000,
      'the two-person room synced',
    )
  }
  return room
}

describe('calls in the browser', () => {
  it('A rings B in an encrypted DM; media flows both ways, encrypted; A hangs up and both leave', async () => {
    expect(ready, ready).toBe('')
    const [a, b, c] = await Promise.all([person('calla'), person('callb'), person('callc')])
    const room = await twoPersonRoom(a, b, true)
    await waitFor(
      async () =>
        (await b.page.evaluate(() => (window as never as H).harness.state().phase)) === 'idle',
    )

    const calledAt = Date.now()
    await run(a, 'startCall', room, { video: true })
    // B rings from whichever comes first: A's ring event, which is encrypted
    // to B's device, or A's fresh call membership, which is not.
    const ringing = await until(b, (s) => s.incoming !== null, 'B rings', 60_000).catch(
      (err: Error) => {
        // What each side's client said about the ring, its keys and the call.
        const said =
          /call\.notify|call\.member|withheld|room_key|decrypt|one-time|\[call\]|\[ring\]/i
        throw new Error(`${err.message}\n${trail(a, said, 8)}\n${trail(b, said, 8)}`)
      },
    )
    expect(ringing).toBe(true)
    const { incoming } = await state(b)
    expect(incoming).toMatchObject({ roomId: room, fromUser: a.user.userId })
    report(
      `[calls test] B rang ${((Date.now() - calledAt) / 1000).toFixed(1)} s after A called, from ${
        incoming?.callId.startsWith('rtc:') ? 'the call membership' : 'the ring event'
      }`,
    )
    await run(b, 'acceptIncoming')
    await run(b, 'toggleCamera')

    for (const [me, other] of [
      [a, b],
      [b, a],
    ] as const) {
      await until(
        me,
        (s) => s.phase === 'connected' && s.participants.some((p) => p.userId === identity(other)),
        'connected with the other',
      )
      expect((await state(me)).e2ee).toBe(true)
    }
    // Audio: bytes and energy on each receiver.
    for (const [me, other] of [
      [a, b],
      [b, a],
    ] as const) {
      const stats = await waitFor(
        async () => {
          const s = (await audioStats(me))[identity(other)]
          return s && s.bytes > 2000 && s.energy > 0 ? s : null
        },
        20_000,
        'audio flowing',
      )
      report(
        `[calls test] audio received by ${me.user.username}: ${stats.bytes} bytes, energy ${stats.energy.toFixed(4)}`,
      )
      // Video starts a little after audio (the first key frame): wait for it.
      const video = await waitFor(
        async () => {
          const v = await me.page.evaluate(
            (id) => (window as never as H).harness.remoteVideo(id),
            identity(other),
          )
          return v.frames > 10 && v.width > 0 ? v : null
        },
        20_000,
        'video decoded',
      )
      report(
        `[calls test] video decoded by ${me.user.username}: ${video.frames} frames, ${video.width}px`,
      )
      expect(video.frames).toBeGreaterThan(10)
      expect(video.width).toBeGreaterThan(0)
    }
    expect((await state(a)).transport?.remote).toMatch(/:7882$/)

    // A participant of the same media room with another key decodes nothing.
    await c.page.evaluate(
      ([r, d]) => (window as never as H).harness.wrongKeyPeer(r!, d!),
      [room, c.deviceId],
    )
    await waitFor(
      async () =>
        (
          await c.page.evaluate(
            (id) => (window as never as H).harness.wrongKeyReport(id),
            identity(a),
          )
        ).videoBytes > 0,
      20_000,
      'wrong-key peer receives',
    )
    const wrong = await c.page.evaluate(
      (id) => (window as never as H).harness.wrongKeyReport(id),
      identity(a),
    )
    report(
      `[calls test] wrong-key peer: ${wrong.videoBytes} video bytes, ${wrong.audioBytes} audio bytes in, ${wrong.frames} frames decoded, energy ${wrong.energy}`,
    )
    expect(wrong.videoBytes).toBeGreaterThan(1000)
    expect(wrong.frames).toBe(0)
    expect(wrong.energy).toBe(0)
    await c.page.evaluate(() => (window as never as H).harness.leaveWrongKeyPeer())

    await run(a, 'hangUp')
    expect((await state(a)).phase).toBe('idle')
    await until(b, (s) => s.phase === 'idle', 'B leaves once alone', 20_000)
    for (const p of [a, b]) expect(await memberState(a.user, room, p)).toEqual({})
    for (const p of [a, b, c]) expect(p.errors).toEqual([])
    await Promise.all([a, b, c].map((p) => p.page.context().close()))
  }, 180_000)

  it('a group call rings nobody and two members join it', async () => {
    expect(ready, ready).toBe('')
    const [a, b, d] = await Promise.all([person('grpa'), person('grpb'), person('grpd')])
    const room = await createRoom(a.user, { name: 'Team', invite: [b.user.userId, d.user.userId] })
    for (const p of [b, d]) await api(p.user, 'POST', `/join/${enc(room)}`, {})
    await new Promise((r) => setTimeout(r, 1500))

    await run(a, 'startCall', room, { video: false })
    await until(a, (s) => s.phase === 'connected' && s.groupCall, 'A in the group call')
    await until(b, (s) => s.ongoing.includes(room), 'B sees the call going on')
    expect((await state(b)).incoming).toBeNull()
    await run(b, 'joinCall', room, {})
    await until(a, (s) => s.participants.some((p) => p.userId === identity(b)), 'A sees B')
    await until(b, (s) => s.participants.some((p) => p.userId === identity(a)), 'B sees A')
    const notifies = await api<{ chunk: { type: string }[] }>(
      a.user,
      'GET',
      `/rooms/${enc(room)}/messages?dir=b&limit=30`,
    )
    expect(notifies.chunk.filter((e) => e.type === 'org.matrix.msc4075.call.notify')).toEqual([])
    expect((await state(d)).incoming).toBeNull()
    await run(b, 'hangUp')
    await run(a, 'hangUp')
    for (const p of [a, b]) expect(await memberState(d.user, room, p)).toEqual({})
    await Promise.all([a, b, d].map((p) => p.page.context().close()))
  }, 120_000)

  it('with the focus service unreachable the call ends with its error and leaves no membership', async () => {
    expect(ready, ready).toBe('')
    const [a, b] = await Promise.all([person('nofa'), person('nofb')])
    const room = await twoPersonRoom(a, b, false)
    await a.page.route(`${FOCUS}/**`, (r) => r.abort('connectionrefused'))
    await run(a, 'startCall', room, { video: false })
    const s = await state(a)
    expect([s.phase, s.error]).toEqual(['ended', 'Failed to fetch'])
    expect(await memberState(b.user, room, a)).toEqual({})
    await Promise.all([a, b].map((p) => p.page.context().close()))
  })

  it('the media server stopping mid-call ends the call cleanly', async () => {
    expect(ready, ready).toBe('')
    const [a, b] = await Promise.all([person('lkda'), person('lkdb')])
    const room = await twoPersonRoom(a, b, false)
    await run(a, 'joinCall', room, {})
    await run(b, 'joinCall', room, {})
    await until(a, (s) => s.participants.some((p) => p.userId === identity(b)), 'connected')
    const stoppedAt = Date.now()
    sh('scripts/livekit/livekit.sh', 'stop')
    try {
      for (const p of [a, b]) await until(p, (s) => s.phase === 'idle', 'call ended', 90_000)
      report(`[calls test] calls ended ${Date.now() - stoppedAt} ms after the media server stopped`)
      for (const p of [a, b]) expect(await memberState(a.user, room, p)).toEqual({})
      expect(a.errors).toEqual([])
    } finally {
      sh('scripts/livekit/livekit.sh', 'start')
    }
    await Promise.all([a, b].map((p) => p.page.context().close()))
  }, 150_000)

  it('without RTCPeerConnection the engine cannot call, ignores rings and publishes nothing', async () => {
    expect(ready, ready).toBe('')
    const noRtc = () => {
      // As in the desktop shell's WebKitGTK: media capture, but no WebRTC.
      delete (window as { RTCPeerConnection?: unknown }).RTCPeerConnection
      delete (window as { webkitRTCPeerConnection?: unknown }).webkitRTCPeerConnection
    }
    const [a, b] = await Promise.all([person('nortca', noRtc), person('nortcb')])
    const room = await twoPersonRoom(a, b, false)
    expect(await a.page.evaluate(() => (window as never as H).harness.canCall())).toBe(false)
    await run(b, 'startCall', room, { video: false })
    await until(b, (s) => s.phase === 'connected', 'B waits in the call')
    await new Promise((r) => setTimeout(r, 2000))
    expect((await state(a)).incoming).toBeNull()
    await run(a, 'joinCall', room, {})
    expect((await state(a)).phase).toBe('ended')
    expect(await memberState(b.user, room, a)).toEqual({})
    await run(b, 'hangUp')
    await Promise.all([a, b].map((p) => p.page.context().close()))
  }, 90_000)
})
