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
>

export function useProfile(client: ProfileClient, deps: { account: AccountScope }) {
  const myProfile = ref<ProfileDto | null>(null)

  function refreshMyProfile(): void {
    myProfile.value = client.getMyProfile()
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

  function reset(): void {
    myProfile.value = null
  }

  return { myProfile, refreshMyProfile, fetchMyProfile, setMyDisplayName, setMyAvatar, reset }
}
