// The call's microphone, camera and speaker: following the system's default
// microphone, listing devices and switching between them.
import { useCallStore } from './store'
import { cancel, engine, later } from './engineState'

const DEVICE_DEBOUNCE_MS = 800

async function followDefaultMicrophone(): Promise<void> {
  const room = engine.room
  if (!room || useCallStore().phase !== 'connected') return
  try {
    const inputs = (await navigator.mediaDevices.enumerateDevices()).filter(
      (d) => d.kind === 'audioinput',
    )
    const def = inputs.find((d) => d.deviceId === 'default')
    const pick =
      (def && inputs.find((d) => d.deviceId !== 'default' && d.groupId === def.groupId)) ??
      inputs.find((d) => d.deviceId !== 'default') ??
      inputs[0]
    if (pick && pick.deviceId !== room.getActiveDevice('audioinput'))
      await room.switchActiveDevice('audioinput', pick.deviceId)
  } catch {
    // Following the default device is a convenience.
  }
}

export function startDeviceFollowing(): void {
  const media = navigator.mediaDevices
  if (!media?.addEventListener) return
  let debounce: ReturnType<typeof setTimeout> | null = null
  const onChange = () => {
    cancel(debounce)
    debounce = later(DEVICE_DEBOUNCE_MS, () => void followDefaultMicrophone())
  }
  media.addEventListener('devicechange', onChange)
  engine.cleanups.push(() => media.removeEventListener('devicechange', onChange))
}

export async function listDevices(
  kind: 'audioinput' | 'audiooutput' | 'videoinput',
): Promise<MediaDeviceInfo[]> {
  try {
    return (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === kind)
  } catch {
    return []
  }
}

async function switchTo(kind: MediaDeviceKind, id: string): Promise<void> {
  await engine.room?.switchActiveDevice(kind, id)
}

export const setMicDevice = (id: string) => switchTo('audioinput', id)
export const setSpeakerDevice = (id: string) => switchTo('audiooutput', id)
export const setCameraDevice = (id: string) => switchTo('videoinput', id)

export async function flipCamera(): Promise<void> {
  try {
    const cams = (await listDevices('videoinput')).filter((d) => d.deviceId)
    if (cams.length < 2) return
    const active = engine.room?.getActiveDevice('videoinput')
    const at = cams.findIndex((d) => d.deviceId === active)
    const next = at === -1 ? cams[1]! : cams[(at + 1) % cams.length]!
    await setCameraDevice(next.deviceId)
  } catch {
    console.warn('[call] flip camera failed')
  }
}

export async function canSwitchSpeaker(): Promise<boolean> {
  return (await listDevices('audiooutput')).filter((d) => d.deviceId).length > 1
}

export async function toggleSpeaker(): Promise<boolean> {
  if (!engine.room) return engine.speaker
  try {
    const outs = (await listDevices('audiooutput')).filter((d) => d.deviceId)
    if (outs.length < 2) return engine.speaker
    const speaker =
      outs.find((d) => /speaker/i.test(d.label)) ??
      outs.find((d) => d.deviceId === 'default') ??
      outs[0]!
    const other = outs.find((d) => d !== speaker) ?? outs[0]!
    engine.speaker = !engine.speaker
    await setSpeakerDevice((engine.speaker ? speaker : other).deviceId)
  } catch {
    console.warn('[call] toggle speaker failed')
  }
  return engine.speaker
}
