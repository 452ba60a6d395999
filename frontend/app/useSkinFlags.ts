export interface SkinFlags {
  skin: string
  flat: boolean
  branchy: boolean
  simple: boolean
  tree: boolean
  spaceWord: string
  SpaceWord: string
}

/**
 * Reads the skin once: a skin change reloads the page, so the flags never
 * change while a component lives.
 */
export function useSkinFlags(doc: Document = document): SkinFlags {
  const skin = doc.documentElement.getAttribute('data-skin') ?? ''
  const branchy = skin === 'branchy'
  const simple = skin === 'simple'
  const tree = branchy || simple
  const spaceWord = tree ? 'branch' : 'space'
  return {
    skin,
    flat: skin === 'crisplight' || skin === 'crispdark',
    branchy,
    simple,
    tree,
    spaceWord,
    SpaceWord: spaceWord.charAt(0).toUpperCase() + spaceWord.slice(1),
  }
}
