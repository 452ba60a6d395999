import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { useAuthStore } from '@/accounts/authStore'
import * as client from '../chatClient'
import type {
  ClientEventHandlers,
  ClientSession,
  MemberDto,
  RoomDetailsDto,
  RoomDto,
  SpaceChildDto,
  SpaceDto,
  SpaceMetaDto,
} from '../core'
import type { MessageDto } from '../timeline'
import { normalizeSidebarPrefs, type SidebarPrefs, SidebarPrefsModel } from '../rooms'
import * as derive from './derived'
import { loadDrafts, saveDrafts } from './drafts'

const LIST_DEBOUNCE_MS = 120
const TIMELINE_DEBOUNCE_MS = 60
const MARK_READ_DELAY_MS = 400
const REFRESH_SOON_MS = [350, 1200, 3000]

export interface ReplyTarget {
  id: string
  senderName: string
  body: string
}

type View = 'room' | 'mentions' | 'threads'

/**
 * A one-shot timer: the first call starts it and later calls join it, so a
 * storm of events costs at most one run per window.
 */
function coalesced(delayMs: number, run: () => void) {
  let timer: ReturnType<typeof setTimeout> | null = null
  return {
    schedule() {
      if (timer) return
      timer = setTimeout(() => {
        timer = null
        run()
      }, delayMs)
    },
    cancel() {
      if (timer) clearTimeout(timer)
      timer = null
    },
  }
}

function replyBody(m: MessageDto): string {
  const a = 'attachment' in m ? m.attachment : undefined
  if (!a) return m.body
  if (a.isImage) return '📷 Photo'
  if (a.mimetype?.startsWith('video/')) return '🎬 Video'
  if (a.mimetype?.startsWith('audio/')) return '🎵 Audio'
  return `📎 ${a.name || 'File'}`
}

/**
 * The signed-in account as the screens see it: lists, selection, timeline,
 * drafts and counts. It follows the client service through its callbacks and
 * re-reads plain records; nothing live from the SDK is kept here.
 */
export const useChatStore = defineStore('chat', () => {
  const started = ref(false)
  const syncState = ref('')
  const startError = ref<string | null>(null)
  const rooms = ref<RoomDto[]>([])
  const spaces = ref<SpaceDto[]>([])
  const activeSpaceId = ref<string>(derive.HOME)
  const activeRoomId = ref<string | null>(null)
  const view = ref<View>('room')
  const messages = shallowRef<MessageDto[]>([])
  const newMarkerId = ref<string | null>(null)
  const activeMembers = ref<MemberDto[]>([])
  const typingNames = ref<string[]>([])
  const replyingTo = ref<ReplyTarget | null>(null)
  const loadingOlder = ref(false)
  const canLoadOlder = ref(true)
  const detailsOpen = ref(false)
  const details = ref<RoomDetailsDto | null>(null)
  const presence = ref<Record<string, string>>({})
  const presenceEnabled = ref(false)
  const sidebarPrefs = ref<SidebarPrefs>(normalizeSidebarPrefs(undefined))
  const spaceChildren = ref<SpaceChildDto[]>([])
  const jumpToMessageId = ref<string | null>(null)
  const gameTick = ref(0)
  const ghostNames = ref<Record<string, string>>({})
  const ghostMetas = ref<Record<string, SpaceMetaDto>>({})
  const identityNoticeIds = ref<string[]>([])
  const security = ref<client.SecurityStatus | null>(null)
  const pendingRecoveryCode = ref<string | null>(null)
  const settingUp = ref(false)
  const myProfile = ref<client.ProfileDto | null>(null)
  const uploadProgress = ref<{ roomId: string; loaded: number; total: number } | null>(null)

  // Not reactive: bookkeeping the screens never show.
  const justLeft = new Set<string>()
  let drafts: Record<string, string> = {}
  let draftUser: string | null = null
  let sessionUserId: string | null = null
  let removeFocusListener: (() => void) | null = null
  let stopListening: (() => void) | null = null
  /** How often each list was re-read; lets tests and benchmarks see coalescing work. */
  const stats = { listRefreshes: 0, timelineReloads: 0 }

  const sidebar = new SidebarPrefsModel({
    save: (prefs) => client.setSidebarPrefs(prefs),
    onChange: (prefs) => (sidebarPrefs.value = prefs),
  })

  // ---- derived values ----
  const notificationCount = computed(() => derive.notificationCount(rooms.value))
  const mentionCount = computed(() => derive.mentionCount(rooms.value))
  const invites = computed(() => derive.invites(rooms.value))
  const sentInvites = computed(() => derive.sentInvites(rooms.value))
  const favorites = computed(() => derive.favorites(rooms.value))
  const channels = computed(() => derive.channels(rooms.value, spaces.value, activeSpaceId.value))
  const directs = computed(() => derive.directs(rooms.value))
  const ghostSpaces = computed(() =>
    derive.ghostSpaces(rooms.value, spaces.value, ghostNames.value),
  )
  const branchlessChannels = computed(() =>
    derive.branchlessChannels(rooms.value, spaces.value, ghostSpaces.value),
  )
  const homeBadge = computed(() => derive.homeBadge(rooms.value))
  const activeSpace = computed(() => spaces.value.find((s) => s.id === activeSpaceId.value) ?? null)
  const activeRoom = computed(() => rooms.value.find((r) => r.id === activeRoomId.value) ?? null)
  // The sync state moves on from PREPARED at once (to SYNCING), so "ready"
  // remembers that the first sync was prepared rather than reading the state.
  const preparedOnce = ref(false)
  const ready = computed(() => preparedOnce.value || rooms.value.length > 0)
  const joinableSpaceChannels = computed(() =>
    derive.joinableSpaceChannels(spaceChildren.value, rooms.value),
  )
  // The games are not reactive: every change raises the tick, which recomputes this.
  const gameTurnRooms = computed<Set<string>>(() => {
    void gameTick.value
    try {
      return new Set(
        client
          .listActiveGames()
          .filter((g) => g.myTurn === true && !g.invite)
          .map((g) => g.roomId),
      )
    } catch {
      return new Set()
    }
  })
  const identityNotices = computed(() => {
    const members = activeMembers.value
    return identityNoticeIds.value
      .map((id) => members.find((m) => m.userId === id))
      .filter((m): m is MemberDto => m !== undefined && m.userId !== sessionUserId)
      .map((m) => ({ userId: m.userId, name: m.displayName }))
  })

  // ---- refreshing ----
  function refreshLists(): void {
    stats.listRefreshes++
    try {
      const listed = client.listRooms()
      const listedIds = new Set(listed.map((r) => r.id))
      // A room just left stays hidden until the client has once stopped
      // listing it, so it does not flicker back from a stale sync.
      for (const id of [...justLeft]) if (!listedIds.has(id)) justLeft.delete(id)
      rooms.value = listed.filter((r) => !justLeft.has(r.id))
    } catch {
      console.warn('[chat] listRooms failed; keeping previous list')
    }
    try {
      spaces.value = client.listSpaces()
    } catch {
      console.warn('[chat] listSpaces failed; keeping previous list')
    }
    if (
      activeSpaceId.value !== derive.HOME &&
      !spaces.value.some((s) => s.id === activeSpaceId.value)
    ) {
      activeSpaceId.value = derive.HOME
    }
    refreshPresence()
    if (activeRoomId.value) {
      try {
        activeMembers.value = client.getRoomMembers(activeRoomId.value)
      } catch {
        // keep the previous members
      }
    }
    lookUpGhostSpaces()
  }

  function refreshPresence(): void {
    const next: Record<string, string> = { ...presence.value }
    if (sessionUserId) next[sessionUserId] = 'online'
    for (const room of rooms.value) {
      if (room.dmUserId) next[room.dmUserId] = client.getPresence(room.dmUserId)
    }
    presence.value = next
  }

  const listTimer = coalesced(LIST_DEBOUNCE_MS, () => {
    refreshLists()
    if (detailsOpen.value) refreshDetails()
  })
  const soonTimers: ReturnType<typeof setTimeout>[] = []
  function refreshSoon(): void {
    refreshLists()
    for (const ms of REFRESH_SOON_MS) soonTimers.push(setTimeout(refreshLists, ms))
  }

  function reloadTimeline(): void {
    stats.timelineReloads++
    if (!activeRoomId.value) {
      messages.value = []
      return
    }
    try {
      messages.value = client.listMessages(activeRoomId.value)
    } catch {
      console.warn('[chat] listMessages failed; keeping previous timeline')
    }
  }
  const timelineTimer = coalesced(TIMELINE_DEBOUNCE_MS, reloadTimeline)

  function refreshDetails(): void {
    details.value = activeRoomId.value ? client.getRoomDetails(activeRoomId.value) : null
  }

  // Counts resets, so an answer that arrives after one is not written into
  // the next account's state.
  let epoch = 0

  function lookUpGhostSpaces(): void {
    const asked = epoch
    const listed = new Set(spaces.value.map((s) => s.id))
    for (const room of rooms.value) {
      const parent = room.parentSpaceId
      if (!parent || listed.has(parent) || parent in ghostNames.value) continue
      ghostNames.value = { ...ghostNames.value, [parent]: '' }
      void client.getSpaceMeta(parent).then((meta) => {
        if (!meta || asked !== epoch) return
        ghostMetas.value = { ...ghostMetas.value, [parent]: meta }
        ghostNames.value = { ...ghostNames.value, [parent]: meta.name }
      })
    }
  }

  // ---- mark read while the user is looking ----
  let markReadTimer: ReturnType<typeof setTimeout> | null = null
  function markReadOnFocus(): void {
    if (typeof document === 'undefined' || !document.hasFocus() || view.value !== 'room') return
    if (markReadTimer) clearTimeout(markReadTimer)
    markReadTimer = setTimeout(() => {
      markReadTimer = null
      const roomId = activeRoomId.value
      if (!roomId || view.value !== 'room') return
      void client.markRead(roomId).then(refreshSoon)
    }, MARK_READ_DELAY_MS)
  }

  // ---- what the client service reports ----
  const handlers: ClientEventHandlers = {
    onSync: (state) => {
      syncState.value = state
      if (state === 'PREPARED') preparedOnce.value = true
    },
    onRoomsChanged: () => listTimer.schedule(),
    onTimeline: (roomId) => {
      if (roomId !== activeRoomId.value) return
      timelineTimer.schedule()
      markReadOnFocus()
    },
    onGameEvent: (roomId) => {
      gameTick.value++
      if (roomId === activeRoomId.value) timelineTimer.schedule()
    },
    onTyping: (roomId, names) => {
      if (roomId === activeRoomId.value) typingNames.value = names
    },
    onPresence: (userId) => {
      presenceEnabled.value = true
      presence.value = {
        ...presence.value,
        [userId]: userId === sessionUserId ? 'online' : client.getPresence(userId),
      }
    },
    onIdentityChanged: (userId) => {
      if (!identityNoticeIds.value.includes(userId))
        identityNoticeIds.value = [...identityNoticeIds.value, userId]
    },
    onSidebarPrefs: (prefs) => sidebar.fromServer(prefs),
    onSelfTrustChanged: () => {
      void refreshSecurity()
      for (const ms of [1500, 4000, 8000])
        soonTimers.push(setTimeout(() => void refreshSecurity(), ms))
    },
    onSessionExpired: () => {
      const userId = sessionUserId
      reset()
      const auth = useAuthStore()
      if (userId) auth.removeAccount(userId, true)
      else auth.logout(true)
    },
    onTokensRefreshed: (access, refresh) => {
      if (sessionUserId) void useAuthStore().updateTokens(access, refresh, sessionUserId)
    },
  }

  // ---- lifecycle ----
  async function start(session: ClientSession): Promise<void> {
    if (started.value) return
    started.value = true
    startError.value = null
    sessionUserId = session.userId
    draftUser = session.userId
    drafts = loadDrafts(session.userId)
    stopListening = client.listenToClient(handlers)
    try {
      await client.startChat(session)
      if (
        typeof window !== 'undefined' &&
        typeof Notification !== 'undefined' &&
        Notification.permission === 'default'
      ) {
        void Notification.requestPermission().catch(() => undefined)
      }
      if (typeof window !== 'undefined') {
        const onFocus = () => markReadOnFocus()
        window.addEventListener('focus', onFocus)
        removeFocusListener = () => window.removeEventListener('focus', onFocus)
      }
      refreshLists()
      refreshMyProfile()
      sidebar.replace(client.getSidebarPrefs())
      void client
        .loadMyProfileFromServer()
        .then(refreshMyProfile)
        .catch(() => undefined)
      void encryptionStartUp()
    } catch (err) {
      startError.value = (err as Error)?.message ?? String(err)
    }
  }

  // ---- games ----
  async function startGame(kind: client.GameKind, opponent: string): Promise<string | undefined> {
    const roomId = activeRoomId.value
    if (!roomId) return undefined
    const id = await client.startGame(roomId, kind, opponent)
    gameTick.value++
    return id
  }

  async function gameAction(startId: string, action: client.GameActionInput): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    await client.sendGameAction(roomId, startId, action)
    gameTick.value++
  }

  // ---- profile ----
  const AVATARS_KEY = 'velmo.avatars'
  function refreshMyProfile(): void {
    myProfile.value = client.getMyProfile()
    const userId = sessionUserId
    if (!userId) return
    // Other signed-in accounts show this account's picture from here.
    void client.fetchAccountAvatarDataUrl(userId).then((dataUrl) => {
      try {
        const map = JSON.parse(localStorage.getItem(AVATARS_KEY) ?? '{}') as Record<string, string>
        if (dataUrl ? map[userId] === dataUrl : !(userId in map)) return
        if (dataUrl) map[userId] = dataUrl
        else delete map[userId]
        localStorage.setItem(AVATARS_KEY, JSON.stringify(map))
      } catch {
        // A damaged or full map only costs the other accounts' pictures.
      }
    })
  }

  async function setMyDisplayName(name: string): Promise<void> {
    await client.setDisplayName(name)
    refreshMyProfile()
  }

  async function setMyAvatar(file: File): Promise<void> {
    await client.setMyAvatar(file)
    refreshMyProfile()
  }

  async function sendFile(file: File, caption?: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    try {
      await client.sendAttachment(roomId, file, caption, {
        onProgress: (p) => (uploadProgress.value = { roomId, loaded: p.loaded, total: p.total }),
      })
    } finally {
      uploadProgress.value = null
      reloadTimeline()
    }
  }

  // ---- administration of the selected room ----
  async function onSelected<T>(
    run: (roomId: string) => Promise<T>,
    after: { lists?: boolean } = {},
  ): Promise<T | undefined> {
    const roomId = activeRoomId.value
    if (!roomId) return undefined
    const result = await run(roomId)
    refreshDetails()
    if (after.lists) refreshLists()
    return result
  }

  // ---- security ----
  async function refreshSecurity(): Promise<void> {
    security.value = await client.getSecurityStatus()
  }

  /**
   * A brand-new account (or one that never had secret storage) is set up at
   * its first sign-in on this device, with the password just typed.
   */
  async function encryptionStartUp(): Promise<void> {
    await refreshSecurity()
    // Taken at once either way: an account that already has recovery has no
    // use for it, and it must not wait in memory for the next account.
    const password = useAuthStore().consumeSetupPassword()
    if (!(await client.isAccountUnencrypted())) return
    if (!password) return
    settingUp.value = true
    try {
      pendingRecoveryCode.value = await client.setupSecureBackup(password)
      await refreshSecurity()
    } catch (err) {
      console.warn(
        '[security] automatic setup failed; manual setup available',
        (err as Error)?.message,
      )
    } finally {
      settingUp.value = false
    }
  }

  async function setupSecureBackup(password: string): Promise<string> {
    const code = await client.setupSecureBackup(password)
    await refreshSecurity()
    return code
  }

  async function restoreWithRecoveryKey(text: string): Promise<void> {
    await client.restoreWithRecoveryKey(text)
    await refreshSecurity()
    reloadTimeline()
  }

  function reset(): void {
    client.stopChat()
    stopListening?.()
    stopListening = null
    removeFocusListener?.()
    removeFocusListener = null
    listTimer.cancel()
    timelineTimer.cancel()
    for (const t of soonTimers.splice(0)) clearTimeout(t)
    if (markReadTimer) clearTimeout(markReadTimer)
    markReadTimer = null
    started.value = false
    syncState.value = ''
    preparedOnce.value = false
    startError.value = null
    rooms.value = []
    spaces.value = []
    activeSpaceId.value = derive.HOME
    activeRoomId.value = null
    view.value = 'room'
    messages.value = []
    newMarkerId.value = null
    activeMembers.value = []
    presence.value = {}
    presenceEnabled.value = false
    identityNoticeIds.value = []
    security.value = null
    myProfile.value = null
    uploadProgress.value = null
    pendingRecoveryCode.value = null
    settingUp.value = false
    typingNames.value = []
    replyingTo.value = null
    details.value = null
    detailsOpen.value = false
    spaceChildren.value = []
    ghostNames.value = {}
    ghostMetas.value = {}
    epoch++
    justLeft.clear()
    sidebar.replace(normalizeSidebarPrefs(undefined))
    drafts = {}
    draftUser = null
    sessionUserId = null
  }

  // ---- navigation ----
  function computeNewMarker(): void {
    const readUpTo = activeRoomId.value ? client.getReadUpTo(activeRoomId.value) : null
    const list = messages.value
    const at = readUpTo ? list.findIndex((m) => m.id === readUpTo) : -1
    if (at === -1) {
      newMarkerId.value = null
      return
    }
    const next = list.slice(at + 1).find((m) => !m.isMe && !('system' in m && m.system))
    newMarkerId.value = next?.id ?? null
  }

  function selectRoom(roomId: string): void {
    view.value = 'room'
    activeRoomId.value = roomId
    typingNames.value = []
    replyingTo.value = null
    canLoadOlder.value = true
    reloadTimeline()
    computeNewMarker()
    try {
      activeMembers.value = client.getRoomMembers(roomId)
    } catch {
      activeMembers.value = []
    }
    refreshDetails()
    client.prepareEncryption(roomId)
    void client.markRead(roomId).then(refreshSoon)
  }

  function setActiveSpace(id: string): void {
    const changed = id !== activeSpaceId.value
    activeSpaceId.value = id
    spaceChildren.value = []
    if (id !== derive.HOME) void loadSpaceChildren(id)
    if (
      changed &&
      activeRoomId.value &&
      !derive.visibleInScope(activeRoomId.value, rooms.value, spaces.value, id)
    ) {
      activeRoomId.value = null
      messages.value = []
      view.value = 'room'
    }
  }

  async function loadSpaceChildren(spaceId: string): Promise<void> {
    const children = await client.getSpaceChildren(spaceId)
    if (activeSpaceId.value === spaceId) spaceChildren.value = children
  }

  function presenceOf(userId: string): string {
    if (!presenceEnabled.value || !userId) return 'unknown'
    return presence.value[userId] ?? 'unknown'
  }

  function toggleDetails(): void {
    detailsOpen.value = !detailsOpen.value
    if (detailsOpen.value) refreshDetails()
  }

  async function loadOlder(): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId || loadingOlder.value || !canLoadOlder.value) return
    loadingOlder.value = true
    try {
      canLoadOlder.value = await client.loadOlderMessages(roomId)
      if (roomId === activeRoomId.value) reloadTimeline()
    } finally {
      loadingOlder.value = false
    }
  }

  function jumpToMessage(eventId: string): void {
    jumpToMessageId.value = eventId
  }

  // ---- sending ----
  async function send(text: string): Promise<void> {
    const body = text.trim()
    const roomId = activeRoomId.value
    if (!body || !roomId) return
    const reply = replyingTo.value
    const sending = reply
      ? client.sendReply(roomId, reply.id, body)
      : client.sendMessage(roomId, body)
    if (reply) replyingTo.value = null
    // The local echo is in the timeline as soon as the send starts.
    reloadTimeline()
    try {
      await sending
    } finally {
      if (roomId === activeRoomId.value) reloadTimeline()
    }
  }

  function setReplyTo(message: MessageDto): void {
    replyingTo.value = { id: message.id, senderName: message.senderName, body: replyBody(message) }
  }
  const clearReplyTo = () => (replyingTo.value = null)

  async function editMessage(eventId: string, text: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId || !text.trim()) return
    await client.editMessage(roomId, eventId, text.trim())
    reloadTimeline()
  }

  async function deleteMessage(eventId: string): Promise<void> {
    const roomId = activeRoomId.value
    if (!roomId) return
    messages.value = messages.value.filter((m) => m.id !== eventId)
    try {
      await client.deleteMessage(roomId, eventId)
    } finally {
      reloadTimeline()
    }
  }

  async function retrySend(eventId: string): Promise<void> {
    if (!activeRoomId.value) return
    await client.retrySend(activeRoomId.value, eventId)
    reloadTimeline()
  }

  function cancelSend(eventId: string): void {
    if (!activeRoomId.value) return
    client.cancelSend(activeRoomId.value, eventId)
    messages.value = messages.value.filter((m) => m.id !== eventId)
    reloadTimeline()
  }

  async function toggleReaction(eventId: string, key: string): Promise<void> {
    if (!activeRoomId.value) return
    await client.toggleReaction(activeRoomId.value, eventId, key)
    reloadTimeline()
  }

  async function sendTyping(isTyping: boolean): Promise<void> {
    if (activeRoomId.value) await client.sendTyping(activeRoomId.value, isTyping)
  }

  // ---- drafts ----
  function getDraft(roomId: string): string | null {
    return drafts[roomId] ?? null
  }
  function setDraft(roomId: string, text: string): void {
    if (text.trim()) drafts[roomId] = text
    else delete drafts[roomId]
    saveDrafts(draftUser, drafts)
  }

  // ---- rooms ----
  async function createChannel(name: string, encrypted = true): Promise<string> {
    const roomId = await client.createChannel(name.trim(), encrypted)
    const spaceId = activeSpaceId.value
    if (spaceId !== derive.HOME) {
      await client
        .addRoomToSpace(spaceId, roomId)
        .then(() => loadSpaceChildren(spaceId))
        .catch(() => undefined)
    }
    selectRoom(roomId)
    refreshSoon()
    return roomId
  }

  async function startDM(userId: string): Promise<string> {
    const roomId = await client.startDirectMessage(userId)
    refreshLists()
    selectRoom(roomId)
    return roomId
  }

  async function createGroup(userIds: string[], name?: string): Promise<string> {
    const roomId = await client.createGroup(userIds, name)
    refreshLists()
    selectRoom(roomId)
    return roomId
  }

  async function acceptInvite(roomId: string): Promise<void> {
    await client.acceptInvite(roomId)
    refreshLists()
    selectRoom(roomId)
  }

  async function declineInvite(roomId: string): Promise<void> {
    await client.declineInvite(roomId)
    if (activeRoomId.value === roomId) {
      activeRoomId.value = null
      messages.value = []
    }
    refreshLists()
  }

  async function joinPublicRoom(idOrAlias: string): Promise<string> {
    const roomId = await client.joinPublicRoom(idOrAlias)
    refreshLists()
    if (spaces.value.some((s) => s.id === roomId)) setActiveSpace(roomId)
    else selectRoom(roomId)
    soonTimers.push(setTimeout(refreshLists, 1200))
    return roomId
  }

  async function leaveRoomById(roomId: string, closeDetails = false): Promise<void> {
    await client.leaveRoom(roomId)
    justLeft.add(roomId)
    if (activeRoomId.value === roomId) {
      activeRoomId.value = null
      messages.value = []
    }
    if (closeDetails) detailsOpen.value = false
    refreshLists()
  }

  async function leaveRoom(): Promise<void> {
    if (activeRoomId.value) await leaveRoomById(activeRoomId.value, true)
  }

  async function setRoomFavourite(roomId: string, favourite: boolean): Promise<void> {
    rooms.value = rooms.value.map((r) => (r.id === roomId ? { ...r, isFavourite: favourite } : r))
    try {
      await client.setFavourite(roomId, favourite)
    } finally {
      refreshLists()
    }
  }

  async function markRoomReadById(roomId: string): Promise<void> {
    await client.markRead(roomId)
    refreshSoon()
  }

  async function muteRoomById(roomId: string, muted: boolean): Promise<void> {
    await client.setRoomMuted(roomId, muted)
    refreshSoon()
  }

  // ---- spaces ----
  async function createSpace(name: string, isPublic = false): Promise<string> {
    const spaceId = await client.createSpace(name, isPublic)
    refreshLists()
    setActiveSpace(spaceId)
    refreshSoon()
    return spaceId
  }

  async function joinSpaceChannel(roomId: string): Promise<string> {
    const joined = await client.joinPublicRoom(roomId)
    if (activeSpaceId.value !== derive.HOME) await loadSpaceChildren(activeSpaceId.value)
    refreshLists()
    selectRoom(joined)
    refreshSoon()
    return joined
  }

  async function joinSpace(spaceId: string, roomIds: string[]): Promise<void> {
    await client.joinSpaceWithChannels(spaceId, roomIds)
    refreshLists()
  }

  async function addChannelToSpace(spaceId: string, roomId: string): Promise<void> {
    await client.addRoomToSpace(spaceId, roomId)
    if (activeSpaceId.value === spaceId) await loadSpaceChildren(spaceId)
    refreshSoon()
  }

  async function removeChannelFromSpace(spaceId: string, roomId: string): Promise<void> {
    await client.removeRoomFromSpace(spaceId, roomId)
    if (activeSpaceId.value === spaceId) await loadSpaceChildren(spaceId)
    refreshSoon()
  }

  async function acceptSpaceInvite(spaceId: string): Promise<void> {
    await client.acceptInvite(spaceId)
    refreshLists()
    setActiveSpace(spaceId)
    soonTimers.push(setTimeout(refreshLists, 1200))
  }

  /** A space's own settings: the list shows the change now and once more when sync has it. */
  async function changeSpace(run: () => Promise<unknown>): Promise<void> {
    await run()
    refreshLists()
    soonTimers.push(setTimeout(refreshLists, 1200))
  }

  async function renameSpace(spaceId: string, name: string): Promise<void> {
    const trimmed = name.trim()
    if (!trimmed) return
    await changeSpace(() => client.renameRoom(spaceId, trimmed))
  }

  async function setSpacePublic(spaceId: string, isPublic: boolean): Promise<void> {
    await changeSpace(async () => {
      await client.setRoomPublic(spaceId, isPublic)
      // Public spaces are meant to be found; a refused listing leaves them joinable.
      if (isPublic) await client.setRoomDirectoryVisibility(spaceId, true).catch(() => undefined)
    })
  }

  async function afterSpaceChange(run: () => Promise<unknown>): Promise<void> {
    await run()
    refreshLists()
  }

  async function declineSpaceInvite(spaceId: string): Promise<void> {
    await client.declineInvite(spaceId)
    if (activeSpaceId.value === spaceId) setActiveSpace(derive.HOME)
    refreshLists()
  }

  async function leaveSpace(spaceId: string): Promise<void> {
    const space = spaces.value.find((s) => s.id === spaceId)
    const selectedChild =
      activeRoomId.value !== null && (space?.childRoomIds.includes(activeRoomId.value) ?? false)
    await client.leaveRoom(spaceId)
    if (activeSpaceId.value === spaceId) setActiveSpace(derive.HOME)
    if (selectedChild) {
      activeRoomId.value = null
      messages.value = []
      view.value = 'room'
    }
    refreshLists()
  }

  const spaceById = (id: string) => spaces.value.find((s) => s.id === id)

  return {
    // state
    started,
    syncState,
    startError,
    rooms,
    spaces,
    activeSpaceId,
    activeRoomId,
    view,
    messages,
    newMarkerId,
    activeMembers,
    typingNames,
    replyingTo,
    loadingOlder,
    canLoadOlder,
    detailsOpen,
    details,
    presence,
    presenceEnabled,
    sidebarPrefs,
    spaceChildren,
    jumpToMessageId,
    gameTick,
    security,
    pendingRecoveryCode,
    settingUp,
    myProfile,
    uploadProgress,
    // derived
    notificationCount,
    mentionCount,
    invites,
    sentInvites,
    favorites,
    channels,
    directs,
    ghostSpaces,
    branchlessChannels,
    homeBadge,
    activeSpace,
    activeRoom,
    ready,
    joinableSpaceChannels,
    identityNotices,
    gameTurnRooms,
    stats,
    // games
    startGame,
    gameAction,
    // profile and files
    refreshMyProfile,
    setMyDisplayName,
    setMyAvatar,
    sendFile,
    // selected-room administration
    enableEncryption: () => onSelected((id) => client.enableEncryption(id), { lists: true }),
    renameRoom: (name: string) =>
      name.trim()
        ? onSelected((id) => client.renameRoom(id, name.trim()), { lists: true })
        : Promise.resolve(),
    setRoomAvatar: (file: File) =>
      onSelected((id) => client.setRoomAvatar(id, file), { lists: true }),
    inviteMember: (userId: string) =>
      onSelected((id) => client.inviteToRoom(id, userId), { lists: true }),
    setRoomTopic: (topic: string) => onSelected((id) => client.setRoomTopic(id, topic)),
    setMemberPowerLevel: (userId: string, level: number) =>
      onSelected((id) => client.setMemberPowerLevel(id, userId, level)),
    kickMember: (userId: string) =>
      onSelected((id) => client.kickMember(id, userId), { lists: true }),
    banMember: (userId: string) =>
      onSelected((id) => client.banMember(id, userId), { lists: true }),
    unbanMember: (userId: string) => onSelected((id) => client.unbanMember(id, userId)),
    bannedMembers: () => (activeRoomId.value ? client.getBannedMembers(activeRoomId.value) : []),
    setRoomPublic: (isPublic: boolean) =>
      onSelected((id) => client.setRoomPublic(id, isPublic), { lists: true }),
    setHistoryVisibility: (value: client.HistoryVisibility) =>
      onSelected((id) => client.setHistoryVisibility(id, value)),
    setRoomRetention: (ms: number | null) =>
      onSelected((id) => client.setRoomRetention(id, ms ?? 0), { lists: true }),
    roomPermissions: () =>
      activeRoomId.value ? client.getRoomPermissions(activeRoomId.value) : null,
    setRoomPermission: (key: client.PermissionKey, level: number) =>
      onSelected((id) => client.setRoomPermission(id, key, level)),
    setRoomDirectoryListed: (listed: boolean) =>
      onSelected((id) => client.setRoomDirectoryVisibility(id, listed)),
    roomDirectoryListed: async () =>
      activeRoomId.value ? client.getRoomDirectoryVisibility(activeRoomId.value) : false,
    setFavourite: (favourite: boolean) =>
      onSelected((id) => client.setFavourite(id, favourite), { lists: true }),
    setRoomMuted: (muted: boolean) =>
      onSelected((id) => client.setRoomMuted(id, muted), { lists: true }),
    // security
    refreshSecurity,
    setupSecureBackup,
    restoreWithRecoveryKey,
    dismissRecoveryCode: () => (pendingRecoveryCode.value = null),
    // lifecycle and navigation
    start,
    reset,
    selectRoom,
    setActiveSpace,
    presenceOf,
    toggleDetails,
    loadOlder,
    jumpToMessage,
    // sending
    send,
    setReplyTo,
    clearReplyTo,
    editMessage,
    deleteMessage,
    retrySend,
    cancelSend,
    toggleReaction,
    sendTyping,
    getDraft,
    setDraft,
    // rooms
    createChannel,
    startDM,
    createGroup,
    acceptInvite,
    declineInvite,
    joinPublicRoom,
    getRoomPreview: (idOrAlias: string) => client.getRoomPreview(idOrAlias),
    searchPeople: (term: string) => client.searchUsers(term),
    searchPublicRooms: (term: string) => client.searchPublicRooms(term),
    leaveRoom,
    leaveRoomById: (roomId: string) => leaveRoomById(roomId),
    markRoomReadById,
    roomMuted: (roomId: string) => client.isRoomMuted(roomId),
    muteRoomById,
    setRoomFavourite,
    roomLink: () => (activeRoomId.value ? client.getRoomLink(activeRoomId.value) : ''),
    // spaces
    createSpace,
    joinSpaceChannel,
    joinSpace,
    addChannelToSpace,
    removeChannelFromSpace,
    acceptSpaceInvite,
    declineSpaceInvite,
    leaveSpace,
    spaceMembers: (spaceId: string) => client.getSpaceMembers(spaceId),
    spacePermissions: (spaceId: string) => client.getRoomPermissions(spaceId),
    renameSpace,
    setSpaceTopic: (spaceId: string, topic: string) =>
      changeSpace(() => client.setRoomTopic(spaceId, topic)),
    setSpaceAvatar: (spaceId: string, file: File) =>
      changeSpace(() => client.setRoomAvatar(spaceId, file)),
    setSpacePublic,
    inviteToSpace: (spaceId: string, userId: string) =>
      afterSpaceChange(() => client.inviteToRoom(spaceId, userId)),
    removeSpaceMember: (spaceId: string, userId: string) =>
      afterSpaceChange(() => client.kickMember(spaceId, userId)),
    setSpaceMemberRole: (spaceId: string, userId: string, level: number) =>
      afterSpaceChange(() => client.setMemberPowerLevel(spaceId, userId, level)),
    channelsInSpace: (spaceId: string) => derive.channelsInSpace(rooms.value, spaceById(spaceId)),
    spaceMoreCount: (spaceId: string) => derive.spaceMoreCount(rooms.value, spaceById(spaceId)),
    spaceBadge: (spaceId: string) => derive.spaceBadge(rooms.value, spaceById(spaceId)),
    ghostMeta: (spaceId: string) => ghostMetas.value[spaceId] ?? null,
    // sidebar
    moveSection: (key: string, delta: number) => sidebar.moveSection(key, delta),
    toggleSectionFolded: (key: string) => sidebar.toggleSectionFolded(key),
    toggleSectionHidden: (key: string) => sidebar.toggleSectionHidden(key),
    dismissIdentityNotice: (userId: string) =>
      (identityNoticeIds.value = identityNoticeIds.value.filter((id) => id !== userId)),
  }
})
