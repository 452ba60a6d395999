export const RECOVERY_FILE_NAME = 'velmo-recovery-code.txt'

export function recoveryFileText(code: string): string {
  return [
    'Velmo Chat recovery code',
    '',
    code,
    '',
    "Keep this somewhere safe. You'll need it to restore your encrypted messages if you lose access to your devices.",
  ].join('\n')
}

/** Saves the code as a text file through the browser's download. */
export function downloadRecoveryFile(code: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([recoveryFileText(code)], { type: 'text/plain' }))
  const link = doc.createElement('a')
  link.href = url
  link.download = RECOVERY_FILE_NAME
  doc.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}
