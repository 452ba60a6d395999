// The signed-in user's own profile: name and picture.
import { ref } from 'vue'
import { readStored, textRecord, writeStored } from '@/app/safeStorage'
import type { ProfileDto } from '../chatClient'
import type { AccountScope } from './account'
import type { ChatClient } from './clientService'

/** Where the pictures of all signed-in accounts are kept for the account switcher. */
const AVATARS_KEY = 'velmo.avatars'

export type ProfileClient = Pick<
  ChatClient,
  | 'getMyProfile'
  | 'loadMyProfileFromServer'
  | 'fetchAccountAvatarDataUrl'
  | 'setDisplayName'
  | 'setMyAvatar'
  | 'getMyStatusMessage'
  | 'setMyStatusMessage'
>

export function useProfile(client: ProfileClient, deps: { account: AccountScope }) {
  const myProfile = ref<ProfileDto | null>(null)
  const myStatus = ref('')
  // Pictures of every signed-in account, so the account switcher can show the
  // others without a client of their own.
  const accountAvatars = ref(readStored(AVATARS_KEY, textRecord, {}))

  function refreshMyProfile(): void {
    myProfile.value = client.getMyProfile()
    myStatus.value = client.getMyStatusMessage()
    const userId = deps.account.userId
    if (!userId) return
    // Other signed-in accounts show this account's picture from here.
    void client.fetchAccountAvatarDataUrl(userId).then((dataUrl) => {
      // A damaged or full map only costs the other accounts' pictures.
      const map = readStored(AVATARS_KEY, textRecord, {})
      if (dataUrl ? map[userId] === dataUrl : !(userId in map)) return
      if (dataUrl) map[userId] = dataUrl
      else delete map[userId]
      writeStored(AVATARS_KEY, map)
      accountAvatars.value = map
    })
  }

  /** Asks the server for the profile; the copy the client had shows until it answers. */
  function fetchMyProfile(): void {
    void client
      .loadMyProfileFromServer()
      .then(refreshMyProfile)
      .catch(() => undefined)
  }

  async function setMyDisplayName(name: string): Promise<void> {
    await client.setDisplayName(name)
    refreshMyProfile()
  }

  async function setMyAvatar(file: File): Promise<void> {
    await client.setMyAvatar(file)
    refreshMyProfile()
  }

  /** The status shown is what the client holds afterwards, whether or not the server took it. */
  async function setMyStatus(message: string): Promise<void> {
    try {
      await client.setMyStatusMessage(message)
    } finally {
      myStatus.value = client.getMyStatusMessage()
    }
  }

  function reset(): void {
    myProfile.value = null
    myStatus.value = ''
  }

  return {
    myProfile,
    myStatus,
    accountAvatars,
    refreshMyProfile,
    fetchMyProfile,
    setMyDisplayName,
    setMyAvatar,
    setMyStatus,
    reset,
  }
}
