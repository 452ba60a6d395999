import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h } from 'vue'
import MessageBody from './MessageBody.vue'
import { mentionLookup } from './plainText'

const mentions = mentionLookup(
  [{ userId: '@ann:example.org', displayName: 'Ann' }],
  [{ id: '!ops:example.org', name: 'ops', isDirect: false }],
  '@me:example.org',
)

let rowClicks = 0
let wrapper: ReturnType<typeof mount> | undefined
afterEach(() => wrapper?.unmount())

/** The body inside a row that counts the clicks reaching it. */
function renderInRow(props: { body: string; formattedBody?: string; linkify?: boolean }) {
  rowClicks = 0
  const Row = defineComponent(
    () => () => h('div', { onClick: () => rowClicks++ }, [h(MessageBody, { mentions, ...props })]),
  )
  wrapper = mount(Row, { attachTo: document.body })
  const body = wrapper.findComponent(MessageBody)
  return { body, root: body.element as HTMLElement }
}

function click(el: Element | null): MouseEvent {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true })
  el?.dispatchEvent(event)
  return event
}

describe('MessageBody', () => {
  it.each([
    [
      'a rich user pill',
      { body: '', formattedBody: '<a href="https://matrix.to/#/@ann:example.org">@Ann</a>' },
      ['openUser', ['@ann:example.org']],
    ],
    ['a plain user pill', { body: 'hi @Ann' }, ['openUser', ['@ann:example.org']]],
    ['a plain room pill', { body: 'see #ops' }, ['openRoom', ['!ops:example.org', 'ops']]],
    [
      'a rich link to an event',
      {
        body: '',
        formattedBody: '<a href="https://matrix.to/#/%23ops%3Aexample.org/$ev">#Ops</a>',
      },
      ['openRoom', ['#ops:example.org', 'Ops']],
    ],
  ])('opens %s in the app instead of following it', (_case, props, [name, args]) => {
    const { body, root } = renderInRow(props)
    const event = click(root.querySelector('a'))
    expect(event.defaultPrevented).toBe(true)
    expect(body.emitted(name as string)).toEqual([args])
    expect(rowClicks).toBe(0)
  })

  it('lets an ordinary link open, without the row reacting', () => {
    const { body, root } = renderInRow({ body: 'read https://ok.example/a.' })
    const anchor = root.querySelector('a')
    expect(anchor?.getAttribute('href')).toBe('https://ok.example/a')
    expect(click(anchor).defaultPrevented).toBe(false)
    expect(rowClicks).toBe(0)
    expect(body.emitted()).not.toHaveProperty('openUser')
  })

  it('passes clicks outside links on to the row', () => {
    const { root } = renderInRow({ body: 'just text' })
    click(root.querySelector('span'))
    expect(rowClicks).toBe(1)
  })

  it('shows the plain body when the markup sanitises to nothing', () => {
    const { root } = renderInRow({ body: 'a picture', formattedBody: '<img src="mxc://hs/x">' })
    expect(root.textContent).toBe('a picture')
    expect(root.querySelector('.message-body__html')).toBeNull()
  })

  it('shows addresses as text when links are off', () => {
    const { root } = renderInRow({ body: 'read https://ok.example/a', linkify: false })
    expect(root.querySelector('a')).toBeNull()
    expect(root.textContent).toBe('read https://ok.example/a')
  })
})
