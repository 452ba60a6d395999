import { onScopeDispose, readonly, ref, type Ref } from 'vue'

export const PHONE_QUERY = '(max-width: 767px)'

/** Whether the window is phone-sized; follows resizes while the caller lives. */
export function usePhoneLayout(win: Window = window): Readonly<Ref<boolean>> {
  const phone = ref(false)
  if (typeof win.matchMedia !== 'function') return readonly(phone)
  const query = win.matchMedia(PHONE_QUERY)
  phone.value = query.matches
  const onChange = (e: MediaQueryListEvent) => (phone.value = e.matches)
  query.addEventListener('change', onChange)
  onScopeDispose(() => query.removeEventListener('change', onChange))
  return readonly(phone)
}
