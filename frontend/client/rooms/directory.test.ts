import { afterEach, describe, expect, it } from 'vitest'
import { getRemoteProfile, getSpaceChildren, getSpaceMeta, searchUsers } from './directory'
import { resetPerStartCaches, state } from '../core/state'
import { connectTestServer, TEST_HS, type Call, type Reply } from '../core/testServer'

const ME = '@me:hs.example'
const HS = TEST_HS

const fakeServer = (answer: (call: Call) => Reply | undefined) =>
  connectTestServer(answer, { userId: ME }).calls

afterEach(() => {
  state.client = null
  resetPerStartCaches()
})

let unique = 0
const farUser = () => `@ann${++unique}:far.example`

describe('searchUsers', () => {
  const dirHit = (user_id: string, display_name?: unknown) => ({ user_id, display_name })

  it('puts a full user id first, once, with its profile, and never lists us', async () => {
    const ann = farUser()
    fakeServer((c) => {
      if (c.path === `/profile/${ann}`)
        return [200, { displayname: 'Ann', avatar_url: 'mxc://far.example/a' }]
      if (c.path === '/user_directory/search')
        return [
          200,
          { results: [dirHit(ME), dirHit('@bob:hs.example', 'Bob'), dirHit(ann, 'Ann D')] },
        ]
    })
    expect(await searchUsers(`  ${ann} `)).toEqual([
      {
        userId: ann,
        displayName: 'Ann',
        avatarUrl: `${HS}/_matrix/client/v1/media/thumbnail/far.example/a?width=192&height=192&method=crop&allow_redirect=true`,
      },
      { userId: '@bob:hs.example', displayName: 'Bob' },
    ])
  })

  it.each<[string, string, Reply, Reply, (ann: string) => unknown[]]>([
    [
      'unknown profile and a failing directory: the id alone',
      'full',
      [404, { errcode: 'M_NOT_FOUND' }],
      [500, { errcode: 'M_UNKNOWN' }],
      (ann) => [{ userId: ann, displayName: ann }],
    ],
    [
      'no dotted server: the directory alone',
      '@carol:localhost',
      [200, { displayname: 'never asked' }],
      [200, { results: [dirHit('@carol:localhost', 7), { user_id: 5 }, 'junk'] }],
      () => [{ userId: '@carol:localhost', displayName: '@carol:localhost' }],
    ],
    ['blank term: nothing', '   ', [200, {}], [200, { results: [dirHit('@x:hs')] }], () => []],
  ])('%s', async (_, term, profile, directory, expected) => {
    const ann = farUser()
    const calls = fakeServer((c) =>
      c.path.startsWith('/profile/')
        ? profile
        : c.path === '/user_directory/search'
          ? directory
          : undefined,
    )
    const typed = term === 'full' ? ann : term
    expect(await searchUsers(typed)).toEqual(expected(ann))
    if (!typed.trim()) expect(calls).toEqual([])
    if (typed === '@carol:localhost')
      expect(calls.map((c) => c.path)).toEqual(['/user_directory/search'])
  })
})

describe('getRemoteProfile', () => {
  it('asks once per user, remembering failures too, across starts', async () => {
    const ok = farUser()
    const missing = farUser()
    const calls = fakeServer((c) =>
      c.path === `/profile/${ok}` ? [200, { displayname: 'Ok' }] : [404, {}],
    )
    for (let i = 0; i < 2; i++) {
      expect(await getRemoteProfile(ok)).toEqual({ displayName: 'Ok' })
      expect(await getRemoteProfile(missing)).toBeNull()
      resetPerStartCaches()
    }
    expect(calls).toHaveLength(2)
  })
})

describe('space hierarchy', () => {
  const SPACE = '!space:hs.example'
  const hierarchy = {
    rooms: [
      {
        room_id: SPACE,
        name: 'Eng',
        num_joined_members: 4,
        children_state: [
          { state_key: '!a:hs.example', content: { suggested: true } },
          { state_key: '!b:hs.example', content: { suggested: 'yes' } },
          'junk',
        ],
      },
      { room_id: '!a:hs.example', name: 'Alpha', topic: 'first', num_joined_members: 3 },
      {
        room_id: '!b:hs.example',
        canonical_alias: '#b:hs.example',
        num_joined_members: '9',
        room_type: 'm.space',
      },
      { room_id: '!c:hs.example', avatar_url: 'https://elsewhere/c.png', topic: 5 },
      { name: 'no id' },
    ],
  }

  it('maps the children, trusting no field', async () => {
    fakeServer((c) => (c.path === `/rooms/${SPACE}/hierarchy` ? [200, hierarchy] : undefined))
    expect(await getSpaceChildren(SPACE)).toEqual([
      {
        id: '!a:hs.example',
        name: 'Alpha',
        topic: 'first',
        memberCount: 3,
        joined: false,
        isSpace: false,
        suggested: true,
      },
      {
        id: '!b:hs.example',
        name: '#b:hs.example',
        memberCount: 0,
        joined: false,
        isSpace: true,
        suggested: false,
      },
      {
        id: '!c:hs.example',
        name: '!c:hs.example',
        memberCount: 0,
        avatarUrl: '',
        joined: false,
        isSpace: false,
        suggested: false,
      },
    ])
  })

  it('asks for one page of direct children', async () => {
    const calls = fakeServer(() => [200, hierarchy])
    await getSpaceChildren(SPACE)
    expect(calls).toMatchObject([
      {
        method: 'GET',
        path: `/rooms/${SPACE}/hierarchy`,
        query: { suggested_only: 'false', max_depth: '1', limit: '50' },
      },
    ])
  })

  it.each<[string, Reply, object | null]>([
    ['named space', [200, hierarchy], { id: SPACE, name: 'Eng', memberCount: 4, childCount: 3 }],
    ['space without a name', [200, { rooms: [{ room_id: SPACE }] }], null],
    ['forbidden', [403, { errcode: 'M_FORBIDDEN' }], null],
  ])('meta of a %s, asked once', async (_, reply, expected) => {
    const calls = fakeServer(() => reply)
    expect(await getSpaceMeta(SPACE)).toEqual(expected)
    expect(await getSpaceMeta(SPACE)).toEqual(expected)
    expect(calls).toHaveLength(1)
  })

  it('children of an unreadable space are empty', async () => {
    fakeServer(() => [403, { errcode: 'M_FORBIDDEN' }])
    expect(await getSpaceChildren(SPACE)).toEqual([])
  })
})
