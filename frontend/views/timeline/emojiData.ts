// The picker's emoji, by category, each with the lower-case words it is found
// by. Written as one "emoji keywords…" line per entry to keep the table
// readable; an emoji never contains a space, so the first one ends it.

export interface EmojiItem {
  /** The emoji itself. */
  e: string
  /** Space-separated lower-case search words. */
  n: string
}

export interface EmojiCategory {
  id: string
  label: string
  icon: string
  items: readonly EmojiItem[]
}

function lines(table: string): EmojiItem[] {
  return table
    .trim()
    .split('\n')
    .map((line) => {
      const cut = line.indexOf(' ')
      return { e: line.slice(0, cut), n: line.slice(cut + 1).trim() }
    })
}

const SMILEYS = lines(`
😀 grinning face happy smile
😃 grinning face big eyes happy smile
😄 grinning face smiling eyes happy joy
😁 beaming face grin teeth
😆 grinning squinting face laugh satisfied
😅 grinning face sweat relief nervous
🤣 rolling floor laughing rofl lmao
😂 face tears joy laugh lol
🙂 slightly smiling face
🙃 upside down face silly sarcasm
😉 winking face wink
😊 smiling face blush happy
😇 smiling face halo angel innocent
🥰 smiling face hearts love adore
😍 heart eyes love crush
🤩 star struck excited wow
😘 face blowing kiss
😚 kissing face closed eyes
😋 face savoring food yum delicious
😛 face tongue
😜 winking face tongue crazy
🤪 zany face goofy wacky
😝 squinting face tongue
🤑 money mouth face rich
🤗 hugging face hug
🤭 face hand over mouth oops giggle
🤫 shushing face quiet secret
🤔 thinking face hmm
🤐 zipper mouth face secret
🤨 face raised eyebrow skeptical
😐 neutral face meh
😑 expressionless face
😶 face without mouth silent
😏 smirking face smirk
😒 unamused face
🙄 face rolling eyes eyeroll
😬 grimacing face awkward
😌 relieved face calm
😔 pensive face sad
😪 sleepy face tired
🤤 drooling face
😴 sleeping face zzz
😷 face medical mask sick
🤒 face thermometer ill fever
🤕 face head bandage hurt
🤢 nauseated face sick
🤮 face vomiting sick
🤧 sneezing face sick
🥵 hot face heat sweat
🥶 cold face freezing
🥴 woozy face dizzy tipsy
😵 dizzy face
🤯 exploding head mind blown
🤠 cowboy hat face
🥳 partying face party celebrate birthday
😎 smiling face sunglasses cool
🤓 nerd face geek
🧐 face monocle curious
😕 confused face
😟 worried face
🙁 slightly frowning face
☹️ frowning face sad
😮 face open mouth wow surprised
😯 hushed face surprised
😲 astonished face shocked
😳 flushed face embarrassed
🥺 pleading face puppy eyes
😦 frowning face open mouth
😧 anguished face
😨 fearful face scared
😰 anxious face sweat
😥 sad relieved face
😢 crying face sad tear
😭 loudly crying face sob
😱 face screaming fear scream
😖 confounded face
😣 persevering face
😞 disappointed face
😓 downcast face sweat
😩 weary face tired
😫 tired face
🥱 yawning face bored sleepy
😤 face steam nose triumph
😡 pouting face angry rage
😠 angry face mad
🤬 face symbols mouth swearing
😈 smiling face horns devil
💀 skull dead
💩 pile poo poop
🤡 clown face
👻 ghost boo
👽 alien ufo
🤖 robot bot
👋 waving hand wave hello bye
✋ raised hand high five stop
👌 ok hand okay perfect
🤌 pinched fingers
✌️ victory hand peace
🤞 crossed fingers luck
🤟 love you gesture
🤘 sign horns rock
🤙 call me hand shaka
👈 backhand index pointing left
👉 backhand index pointing right
👆 backhand index pointing up
👇 backhand index pointing down
👍 thumbs up like yes approve +1
👎 thumbs down dislike no -1
👏 clapping hands applause bravo
🙌 raising hands hooray celebrate
🤝 handshake deal agreement
🙏 folded hands please thanks pray
💪 flexed biceps strong muscle
👀 eyes look see
🧠 brain smart
🫡 saluting face respect
🤷 person shrugging shrug idk
🤦 person facepalming facepalm
`)

const ANIMALS = lines(`
🐶 dog puppy
🐱 cat kitten
🐭 mouse
🐹 hamster
🐰 rabbit bunny
🦊 fox
🐻 bear
🐼 panda
🐨 koala
🐯 tiger
🦁 lion
🐮 cow
🐷 pig
🐸 frog
🐵 monkey
🙈 see no evil monkey
🙉 hear no evil monkey
🙊 speak no evil monkey
🐔 chicken
🐧 penguin
🐦 bird
🐤 baby chick
🦆 duck
🦅 eagle
🦉 owl
🦇 bat
🐺 wolf
🐗 boar
🐴 horse
🦄 unicorn
🐝 honeybee bee
🐛 bug caterpillar
🦋 butterfly
🐌 snail slow
🐞 lady beetle ladybug
🐜 ant
🕷️ spider
🐢 turtle slow
🐍 snake
🦎 lizard
🐙 octopus
🦀 crab
🐠 tropical fish
🐟 fish
🐬 dolphin
🐳 spouting whale
🦈 shark
🐊 crocodile
🐘 elephant
🦒 giraffe
🦘 kangaroo
🐑 sheep ewe
🐐 goat
🦌 deer
🦔 hedgehog
🐿️ chipmunk squirrel
🌵 cactus
🎄 christmas tree
🌲 evergreen tree
🌴 palm tree
🌱 seedling sprout plant
🍀 four leaf clover luck
🍁 maple leaf autumn fall
🌸 cherry blossom flower spring
🌹 rose flower
🌻 sunflower flower
🌷 tulip flower
`)

const FOOD = lines(`
🍏 green apple
🍎 red apple
🍐 pear
🍊 tangerine orange
🍋 lemon
🍌 banana
🍉 watermelon
🍇 grapes
🍓 strawberry
🫐 blueberries
🍒 cherries
🍑 peach
🥭 mango
🍍 pineapple
🥥 coconut
🥝 kiwi fruit
🍅 tomato
🍆 eggplant aubergine
🥑 avocado
🥦 broccoli
🥕 carrot
🌽 ear corn
🌶️ hot pepper chili spicy
🥔 potato
🥐 croissant
🍞 bread
🧀 cheese wedge
🥚 egg
🍳 cooking fried egg breakfast
🥞 pancakes breakfast
🥓 bacon
🍗 poultry leg chicken
🌭 hot dog
🍔 hamburger burger
🍟 french fries chips
🍕 pizza
🥪 sandwich
🌮 taco
🌯 burrito
🥗 green salad
🍝 spaghetti pasta
🍜 steaming bowl ramen noodles
🍣 sushi
🍤 fried shrimp tempura
🍦 soft ice cream
🍩 doughnut donut
🍪 cookie biscuit
🎂 birthday cake
🍰 shortcake cake slice
🧁 cupcake muffin
🍫 chocolate bar
🍿 popcorn
☕ hot beverage coffee tea
🍵 teacup tea
🍺 beer mug
🍻 clinking beer mugs cheers
🍷 wine glass
🥂 clinking glasses champagne cheers toast
🍸 cocktail glass martini
🧃 beverage box juice
🍾 bottle popping cork champagne
`)

const ACTIVITIES = lines(`
⚽ soccer football ball
🏀 basketball
🏈 american football
⚾ baseball
🎾 tennis
🏐 volleyball
🏉 rugby football
🎱 pool 8 ball billiards
🏓 ping pong table tennis
🏸 badminton
🏒 ice hockey
⛳ flag in hole golf
🏹 bow arrow archery
🎣 fishing pole
🥊 boxing glove
⛸️ ice skate
🎿 skis skiing
🛹 skateboard
🚴 person biking cycling bike
🏃 person running run
🧘 person lotus position yoga
🏆 trophy winner award
🥇 first place medal gold
🥈 second place medal silver
🥉 third place medal bronze
🏅 sports medal
🎉 party popper tada celebrate congratulations
🎊 confetti ball celebrate
🎈 balloon party
🎁 wrapped gift present birthday
🎮 video game controller gaming
🎲 game die dice
♟️ chess pawn
🧩 puzzle piece jigsaw
🎯 direct hit bullseye target dart
🎨 artist palette art paint
🎬 clapper board movie film
🎤 microphone karaoke sing
🎧 headphone music
🎸 guitar music rock
`)

const TRAVEL = lines(`
✈️ airplane plane flight travel
🚀 rocket launch space
🚗 automobile car
🚕 taxi cab
🚌 bus
🚑 ambulance
🚒 fire engine truck
🚚 delivery truck
🚲 bicycle bike
🛴 kick scooter
🏍️ motorcycle
🚆 train
🚇 metro subway underground
🚢 ship
⛵ sailboat boat
🚁 helicopter
🗺️ world map
🧭 compass
🏔️ snow capped mountain
🌋 volcano
🏕️ camping tent
🏖️ beach umbrella
🏝️ desert island
🏠 house home
🏢 office building work
🏥 hospital
🏰 castle
🗽 statue liberty new york
🌍 globe europe africa earth world
🌎 globe americas earth world
🌅 sunrise
🌃 night stars city
🌈 rainbow
☀️ sun sunny weather
🌙 crescent moon night
⭐ star
⚡ high voltage lightning zap
❄️ snowflake snow cold winter
🔥 fire hot lit flame
🌊 water wave ocean sea
`)

const OBJECTS = lines(`
⌚ watch
📱 mobile phone smartphone
💻 laptop computer
⌨️ keyboard
🖥️ desktop computer
🖨️ printer
💾 floppy disk save
📷 camera photo
🎥 movie camera film
📞 telephone receiver phone call
📺 television tv
⏰ alarm clock
⏳ hourglass timer wait
🔋 battery
🔌 electric plug
💡 light bulb idea
🕯️ candle
💸 money wings
💵 dollar banknote money cash
💳 credit card payment
💎 gem stone diamond
🔧 wrench tool fix
🔨 hammer tool
⚙️ gear settings cog
🔑 key password
🔒 locked lock secure
🔓 unlocked open
🛡️ shield security
✉️ envelope mail email
📦 package box parcel
📝 memo note write
📎 paperclip attachment
📌 pushpin pin
📍 round pushpin location
📅 calendar date
📈 chart increasing growth up
📉 chart decreasing down
📊 bar chart stats
📋 clipboard
📁 file folder
📚 books library read
✏️ pencil edit
🔍 magnifying glass search
🗑️ wastebasket trash delete bin
🎀 ribbon
`)

const SYMBOLS = lines(`
❤️ red heart love
🧡 orange heart
💛 yellow heart
💚 green heart
💙 blue heart
💜 purple heart
🖤 black heart
🤍 white heart
🤎 brown heart
💔 broken heart
❣️ heart exclamation
💕 two hearts
💞 revolving hearts
💓 beating heart
💗 growing heart
💖 sparkling heart
💘 heart arrow cupid
💯 hundred points 100 perfect score
💢 anger symbol
💥 collision boom
💫 dizzy star
💦 sweat droplets
💬 speech balloon chat comment
💭 thought balloon
💤 zzz sleep
✨ sparkles shiny new magic
✅ check mark button done yes
✔️ check mark tick
❌ cross mark no wrong
➕ plus add
➖ minus
❓ question mark red
❗ exclamation mark red important
‼️ double exclamation mark
⚠️ warning caution
🚫 prohibited forbidden no
⛔ no entry stop
🔴 red circle
🟠 orange circle
🟡 yellow circle
🟢 green circle
🔵 blue circle
🟣 purple circle
⚫ black circle
⚪ white circle
🔔 bell notification
🔕 bell slash mute
♻️ recycling symbol
🆗 ok button
🆕 new button
🔁 repeat button
`)

const FLAGS = lines(`
🏁 checkered flag finish race
🚩 triangular flag red
🏳️ white flag surrender
🏴 black flag
🏳️‍🌈 rainbow flag pride
🇺🇳 flag united nations
🇪🇺 flag european union
🇬🇧 flag united kingdom uk britain
🇺🇸 flag united states usa america
🇨🇦 flag canada
🇫🇷 flag france
🇩🇪 flag germany
🇪🇸 flag spain
🇮🇹 flag italy
🇳🇱 flag netherlands
🇸🇪 flag sweden
🇯🇵 flag japan
🇧🇷 flag brazil
🇮🇳 flag india
🇦🇺 flag australia
`)

export const EMOJI_CATEGORIES: readonly EmojiCategory[] = [
  { id: 'smileys', label: 'Smileys & People', icon: '😀', items: SMILEYS },
  { id: 'animals', label: 'Animals & Nature', icon: '🐻', items: ANIMALS },
  { id: 'food', label: 'Food & Drink', icon: '🍔', items: FOOD },
  { id: 'activities', label: 'Activities', icon: '⚽', items: ACTIVITIES },
  { id: 'travel', label: 'Travel & Places', icon: '✈️', items: TRAVEL },
  { id: 'objects', label: 'Objects', icon: '💡', items: OBJECTS },
  { id: 'symbols', label: 'Symbols', icon: '❤️', items: SYMBOLS },
  { id: 'flags', label: 'Flags', icon: '🏁', items: FLAGS },
]

/** What the "Frequently used" tab offers before anything has been chosen. */
export const DEFAULT_FREQUENT: readonly string[] = ['👍', '❤️', '😂', '🎉', '😮', '😢', '🙏', '🔥']

const KEYWORDS = new Map(EMOJI_CATEGORIES.flatMap((c) => c.items.map((i) => [i.e, i.n])))

/** An emoji as the picker shows it: with its table keywords, or itself when it is not in the table. */
export function emojiItem(emoji: string): EmojiItem {
  return { e: emoji, n: KEYWORDS.get(emoji) ?? emoji }
}

/** Every entry whose keywords contain the query, in table order; none for a blank query. */
export function searchEmoji(query: string): EmojiItem[] {
  const q = query.trim().toLowerCase()
  if (!q) return []
  return EMOJI_CATEGORIES.flatMap((c) => c.items.filter((i) => i.n.includes(q)))
}
