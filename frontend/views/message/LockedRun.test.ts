import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import LockedRun from './LockedRun.vue'

const restoreAccess = vi.hoisted(() => vi.fn())
vi.mock('../shell/securityActions', () => ({ restoreAccess }))

describe('LockedRun', () => {
  it('offers the recovery key for messages it can still unlock', async () => {
    const w = mount(LockedRun, { props: { count: 3, permanent: false } })
    expect(w.get('.locked-card__title').text()).toBe('🔒 3 earlier messages are locked')
    expect(w.text()).toContain(
      'Sent before this device was set up. Restore your recovery key to unlock them.',
    )
    await w.get('button').trigger('click')
    expect(restoreAccess).toHaveBeenCalledOnce()
  })

  it('is one quiet line for messages no key brings back', () => {
    const w = mount(LockedRun, { props: { count: 1, permanent: true } })
    expect(w.text()).toBe("🔒 An earlier message from before your key reset can't be recovered")
    expect(w.find('button').exists()).toBe(false)
  })
})
