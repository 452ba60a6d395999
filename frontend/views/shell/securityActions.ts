import { useChatStore } from '@/client/chat'
import { useUiStore } from '@/app/uiStore'

// The strip's two remedies, through the application dialog: unlocking this
// device with the recovery key, and setting up secure backup, which needs the
// account password once and then shows the new recovery code on its card.

function messageOf(err: unknown, fallback: string): string {
  const text = (err as Error | undefined)?.message
  return typeof text === 'string' && text ? text : fallback
}

export async function restoreAccess(): Promise<void> {
  const ui = useUiStore()
  const chat = useChatStore()
  const key = await ui.showPrompt(
    'Enter your recovery key or phrase to unlock your message history on this device.',
    {
      title: 'Restore access',
      placeholder: 'Recovery key or phrase',
      confirmLabel: 'Unlock',
      password: true,
    },
  )
  if (!key?.trim()) return
  try {
    await chat.restoreWithRecoveryKey(key.trim())
  } catch (err) {
    await ui.showAlert(messageOf(err, "Couldn't unlock your history. Please try again."), {
      title: 'Restore access',
    })
  }
}

export async function setUpSecureMessaging(): Promise<void> {
  const ui = useUiStore()
  const chat = useChatStore()
  const password = await ui.showPrompt(
    'Enter your account password to create your recovery key. You’ll see it once, to save somewhere safe.',
    {
      title: 'Set up secure messaging',
      placeholder: 'Password',
      confirmLabel: 'Set up',
      password: true,
    },
  )
  if (!password) return
  try {
    await chat.setupSecureBackup(password)
  } catch (err) {
    await ui.showAlert(messageOf(err, "Couldn't set up secure messaging. Please try again."), {
      title: 'Set up secure messaging',
    })
  }
}
