-- Sound of the demo: music and ambience playlists that loop, the space
-- channel's effects and the interface sounds. The sound files are made by
-- the vesk-soundgen tool; a name ending ".wav" finds the ".ogg" file of the
-- same name.

SOUNDS = "data/sounds/"
MUSIC = "data/music/"

-- Loaded into the space channel for the effects that place them in space.
SpaceSounds = { "engine.wav", "laser.wav", "explosion.wav" }

function sound_Init()
  engine_Sound("VOLUME", "MUSIC", 60)
  engine_Sound("VOLUME", "AMBIENCE", 40)
  engine_Sound("VOLUME", "INTERFACE", 90)
  engine_Sound("VOLUME", "SPACE", 100)

  engine_Sound("LOOP", "MUSIC", "1")
  engine_Sound("ADD", "MUSIC", MUSIC .. "theme.wav", 3000, 2000, "", "0")
  engine_Sound("START", "MUSIC")

  -- The battle theme waits on its own channel until a fight is on.
  engine_Sound("VOLUME", "BATTLE", 60)
  engine_Sound("LOOP", "BATTLE", "1")
  engine_Sound("ADD", "BATTLE", MUSIC .. "battle.wav", 2000, 3000, "", "0")

  engine_Sound("LOOP", "AMBIENCE", "1")
  engine_Sound("ADD", "AMBIENCE", MUSIC .. "ambience.wav", 4000, 4000, "", "0")
  engine_Sound("START", "AMBIENCE")

  for i = 1, table.getn(SpaceSounds) do
    engine_Sound("ADD", "SPACE", SOUNDS .. SpaceSounds[i], 0, 0, "", SpaceSounds[i] == "engine.wav" and "1" or "0")
  end
  play_ex("confirm")
end

-- The interface sounds by short name, as the HUD asks for them.
function play_ex(name)
  engine_PlaySound(SOUNDS .. name .. ".wav", "interface")
end

-- The music follows the game: the menu's theme plays until a fight is on,
-- then the battle theme until it is over.
music = music or { battle = false }

function music.Battle(on)
  if music.battle == on then
    return
  end
  music.battle = on
  if on then
    engine_Sound("STOP", "MUSIC")
    engine_Sound("START", "BATTLE")
  else
    engine_Sound("STOP", "BATTLE")
    engine_Sound("START", "MUSIC")
  end
  log("music: " .. (on and "battle theme" or "menu theme"))
end
