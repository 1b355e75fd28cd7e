-- The start menu's pages and the interface's script side: the settings page
-- that slides in, the developer console, the credits typed in, the key
-- bindings of the pages, the cursor layer, the cheat-code parser and the
-- subtitles. iRootMenu.Build builds them after the menu itself.

local addNode = iRootMenu.AddNode

-- A clickable text plate of the pages: lit while the cursor is over it.
local function addButton(name, parent, left, top, width, height, text, click)
  addNode(name, parent, "TLabelNode", {
    "LEFT", tostring(left), "TOP", tostring(top), "WIDTH", tostring(width), "HEIGHT", tostring(height),
    "COLOR", "FF23405F", "FRAMECOLOR", "FF8FB8E8",
    "TEXT", text, "TEXTCOLOR", iRootMenu.TextColor, "FONTSIZE", "16", "TEXTALIGN", "CENTER",
    "TEXTTOP", tostring(math.floor((height - 18) / 2)), "TEXTWIDTH", tostring(width), "TEXTHEIGHT", tostring(height),
    "ONMOUSEOVER", "engine_Desktop(slf .. '::COLOR', 'FF3D6C9E')",
    "ONMOUSEOUT", "engine_Desktop(slf .. '::COLOR', 'FF23405F')",
    "ONMOUSECLICK", click,
  })
end

-- A key of the pages: a hot-key node under the desktop whose press runs the
-- Lua text.
local function addKey(name, key, text)
  addNode(name, "desktop", "THotKeyNode", { "HOTKEY", key, "ONKEYDOWN", text })
end

iPages = { open = nil }

-- Closes whichever page is open; opening a page closes the other first.
function iPages.CloseAll()
  if iPages.open == "settings" then
    iSettings.Close()
  elseif iPages.open == "console" then
    iConsole.Close()
  elseif iPages.open == "credits" then
    iCredits.Close()
  elseif iPages.open == "commander" then
    iCommander.Close()
  elseif iPages.open == "quit" then
    iQuit.Close()
  elseif iPages.open == "saves" then
    iSaves.Close()
  elseif iPages.open == "intro" then
    scene.EndIntro()
  end
end

-- Esc closes the open page; with none open in a running game it shows or
-- hides the menu, and out of a game it asks whether to quit.
function iPages.Escape()
  if iPages.open ~= nil then
    iPages.CloseAll()
  elseif scene ~= nil and scene.InGame ~= nil and scene.InGame() then
    iRootMenu.Toggle()
  else
    iQuit.Open()
  end
end

function iPages.Build()
  iSettings.Build()
  iConsole.Build()
  iCredits.Build()
  iCommander.Build()
  iSubtitles.Build()
  iQuit.Build()
  iSaves.Build()
  -- Space skips a chapter's opening shot: heard only while the shot plays
  -- (scene.PlayIntro enables it); Esc skips it as it closes a page.
  addNode("IntroSkip", "desktop", "TMegaButton", { "ENABLED", "0" })
  addNode("IntroSkipSpace", "IntroSkip", "THotKeyNode", { "HOTKEY", "SPACE", "ONKEYDOWN", "scene.EndIntro()" })
  -- Esc closes the open page or, in a game, toggles the menu; "~" opens
  -- and closes the console. Built after the console's input field, they
  -- see keys before it does.
  addKey("KeyEscape", "ESC", "iPages.Escape()")
  -- The key under Esc, with Shift or without.
  addKey("KeyConsole", "~", "iConsole.Toggle()")
  addKey("KeyConsoleLShift", "LSHIFT+~", "iConsole.Toggle()")
  addKey("KeyConsoleRShift", "RSHIFT+~", "iConsole.Toggle()")
  addKey("KeyPageUp", "PGUP", "iConsole.Scroll(iConsole.Rows - 1)")
  addKey("KeyPageDown", "PGDN", "iConsole.Scroll(1 - iConsole.Rows)")
end

-- Settings: volume, the FPS overlay, the mouse's steering sensitivity and
-- its inversion, each change told by a notice that shows for a moment. The
-- mouse's settings are kept in the settings table ("new.cfg").
iSettings = {
  Left = 736,     -- where the page rests, right of the menu panel
  Hidden = 1024,  -- where it slides in from
  fps = false,
  inversion = false,
  DefaultSensitivity = 3,  -- while the settings table holds none
  MaxSensitivity = 10,
}

function iSettings.Build()
  addNode("SettingsPage", "desktop", "TPolygonNode", {
    "LEFT", tostring(iSettings.Hidden), "TOP", "180", "WIDTH", "280", "HEIGHT", "460",
    "COLOR", "E0182C44", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0",
  })
  addNode("SettingsTitle", "SettingsPage", "TLabelNode", {
    "TOP", "14", "WIDTH", "280", "HEIGHT", "30", "TEXT", "Settings", "TEXTCOLOR", iRootMenu.TextColor,
    "FONTSIZE", "22", "TEXTALIGN", "CENTER", "TEXTWIDTH", "280", "TEXTHEIGHT", "30",
  })
  addNode("SettingsVolume", "SettingsPage", "TLabelNode", {
    "LEFT", "20", "TOP", "76", "WIDTH", "150", "HEIGHT", "32", "TEXTCOLOR", iRootMenu.TextColor,
    "FONTSIZE", "16", "TEXTTOP", "7", "TEXTWIDTH", "150", "TEXTHEIGHT", "24",
  })
  addButton("SettingsVolumeDown", "SettingsPage", 180, 76, 36, 32, "-", "iSettings.ChangeVolume(-10)")
  addButton("SettingsVolumeUp", "SettingsPage", 224, 76, 36, 32, "+", "iSettings.ChangeVolume(10)")
  addButton("SettingsFps", "SettingsPage", 20, 132, 240, 36, "FPS overlay: off", "iSettings.ToggleFps()")
  addButton("SettingsInvert", "SettingsPage", 20, 184, 240, 36, "Invert mouse: off", "iSettings.ToggleInversion()")
  addNode("SettingsMouse", "SettingsPage", "TLabelNode", {
    "LEFT", "20", "TOP", "236", "WIDTH", "150", "HEIGHT", "32", "TEXTCOLOR", iRootMenu.TextColor,
    "FONTSIZE", "16", "TEXTTOP", "7", "TEXTWIDTH", "150", "TEXTHEIGHT", "24",
  })
  addButton("SettingsMouseDown", "SettingsPage", 180, 236, 36, 32, "-", "iSettings.ChangeSensitivity(-1)")
  addButton("SettingsMouseUp", "SettingsPage", 224, 236, 36, 32, "+", "iSettings.ChangeSensitivity(1)")
  addButton("SettingsBack", "SettingsPage", 20, 400, 240, 40, "Back", "iSettings.Close()")
  addNode("SettingsNotice", "SettingsPage", "TTitleNode", {
    "LEFT", "20", "TOP", "340", "WIDTH", "240", "HEIGHT", "30", "VISIBLE", "0",
    "TEXTCOLOR", "FFFFE080", "FONTSIZE", "16", "TEXTALIGN", "CENTER", "TEXTWIDTH", "240", "TEXTHEIGHT", "30",
    "FADEINTIME", "150", "SHOWTIME", "1200", "FADEOUTTIME", "300",
  })
  addNode("SettingsSlide", "desktop", "TVarLeft", {
    "CONTROL", "SettingsPage", "BEGINVALUE", tostring(iSettings.Hidden), "ENDVALUE", tostring(iSettings.Left),
    "TIME", "300", "FUNCTION", "SQRT",
  })
end

function iSettings.Open()
  iPages.CloseAll()
  iPages.open = "settings"
  iSettings.ShowVolume()
  iSettings.ShowMouse()
  engine_Desktop("update", "SettingsPage", "LEFT", tostring(iSettings.Hidden), "VISIBLE", "1")
  engine_Desktop("SettingsSlide::STARTVAR")
end

function iSettings.Close()
  engine_Desktop("SettingsSlide::STOPVAR")
  engine_Desktop("update", "SettingsPage", "VISIBLE", "0", "LEFT", tostring(iSettings.Hidden))
  engine_Desktop("SettingsNotice::VISIBLE", "0")
  iPages.open = nil
end

function iSettings.Notice(text)
  engine_Desktop("update", "SettingsNotice", "VISIBLE", "0", "TEXT", text)
  engine_Desktop("SettingsNotice::SHOW")
end

function iSettings.ShowVolume()
  iSettings.volume = engine_GetGeneralVolume()
  engine_Desktop("SettingsVolume::TEXT", "Volume " .. iSettings.volume .. "%")
end

function iSettings.ChangeVolume(step)
  local volume = math.max(0, math.min(100, (iSettings.volume or engine_GetGeneralVolume()) + step))
  engine_SetGeneralVolume(volume)
  iSettings.ShowVolume()
  iSettings.Notice("Volume set to " .. iSettings.volume .. "%")
end

local function onOff(on)
  if on then
    return "on"
  end
  return "off"
end

function iSettings.ToggleFps()
  iSettings.fps = not iSettings.fps
  engine_Desktop("desktop::FPS", iSettings.fps and "1" or "0")
  engine_Desktop("SettingsFps::TEXT", "FPS overlay: " .. onOff(iSettings.fps))
  iSettings.Notice("FPS overlay " .. onOff(iSettings.fps))
end

-- A value of the settings table, "" without one.
local function setting(name)
  if engine_IsVar("ini." .. name) ~= 1 then
    return ""
  end
  return engine_GetVar("ini." .. name)
end

-- The steering's sensitivity, 1 to MaxSensitivity.
function iSettings.MouseSensitivity()
  local value = tonumber(setting("sensitivity")) or 0
  if value < 1 then
    return iSettings.DefaultSensitivity
  end
  return math.min(value, iSettings.MaxSensitivity)
end

function iSettings.ShowMouse()
  iSettings.inversion = setting("controllerInversion") == "1"
  engine_Desktop("SettingsMouse::TEXT", "Mouse " .. iSettings.MouseSensitivity())
  engine_Desktop("SettingsInvert::TEXT", "Invert mouse: " .. onOff(iSettings.inversion))
end

function iSettings.ChangeSensitivity(step)
  local value = math.max(1, math.min(iSettings.MaxSensitivity, iSettings.MouseSensitivity() + step))
  engine_SetVar("ini.sensitivity", tostring(value))
  iSettings.ShowMouse()
  iSettings.Notice("Mouse sensitivity " .. value)
end

-- The flight's vertical steering is inverted while the settings table's
-- "controllerInversion" is 1 (the controls switch the desktop's part on in
-- flight only, so the menu's cursor is never inverted).
function iSettings.ToggleInversion()
  iSettings.inversion = not iSettings.inversion
  engine_SetVar("ini.controllerInversion", iSettings.inversion and "1" or "0")
  iSettings.ShowMouse()
  iSettings.Notice("Mouse inversion " .. onOff(iSettings.inversion))
end

-- The console page: the engine's console lines in rows, scrolled by the
-- wheel and PgUp/PgDn, and an input line whose Enter echoes the text and runs
-- it as Lua.
iConsole = {
  Rows = 14,
  Kept = 1000,  -- lines of history the page keeps
  lines = {},
  scroll = 0,  -- rows back from the newest line
  rows = {},   -- the row labels' handles
}

function iConsole.Build()
  addNode("ConsolePage", "desktop", "TPolygonNode", {
    "LEFT", "12", "TOP", "12", "WIDTH", "1000", "HEIGHT", "336",
    "COLOR", "E8101820", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0",
    "ONMOUSEWHEELUP", "iConsole.Scroll(1)", "ONMOUSEWHEELDOWN", "iConsole.Scroll(-1)",
  })
  for i = 1, iConsole.Rows do
    local row = "ConsoleRow" .. i
    addNode(row, "ConsolePage", "TLabelNode", {
      "LEFT", "10", "TOP", tostring(8 + (i - 1) * 20), "WIDTH", "980", "HEIGHT", "20",
      "TEXTCOLOR", "FFC8D8E8", "FONTSIZE", "14", "TEXTWIDTH", "980", "TEXTHEIGHT", "20",
      "PLAINTEXT", "1",
    })
    iConsole.rows[i] = get_hex(row)
  end
  addNode("ConsoleInput", "ConsolePage", "TEditNode", {
    "LEFT", "10", "TOP", "300", "WIDTH", "980", "HEIGHT", "26",
    "COLOR", "FF0A1018", "FRAMECOLOR", "FF8FB8E8",
    "TEXTCOLOR", "FFFFFFFF", "FONTSIZE", "16", "TEXTLEFT", "6", "TEXTTOP", "4", "TEXTWIDTH", "960", "TEXTHEIGHT", "22",
    "PLAINTEXT", "1", "ONENTER", "iConsole.Submit(EditText)", "ONESC", "iConsole.Close()",
  })
end

function iConsole.Show()
  local count = table.getn(iConsole.lines)
  local last = count - iConsole.scroll
  for i = 1, iConsole.Rows do
    local index = last - iConsole.Rows + i
    local text = ""
    if index >= 1 and index <= count then
      text = iConsole.lines[index]
    end
    setfast_text(iConsole.rows[i], text)
  end
end

function iConsole.AddLine(text)
  table.insert(iConsole.lines, text)
  if table.getn(iConsole.lines) > iConsole.Kept then
    table.remove(iConsole.lines, 1)
  end
  if iConsole.scroll > 0 then
    iConsole.scroll = iConsole.scroll + 1  -- the rows in view stay
  end
  if iPages.open == "console" then
    iConsole.Show()
  end
end

function iConsole.Clear()
  iConsole.lines = {}
  iConsole.scroll = 0
  if iPages.open == "console" then
    iConsole.Show()
  end
end

-- Positive steps go back in the history.
function iConsole.Scroll(step)
  if iPages.open ~= "console" then
    return
  end
  local most = math.max(0, table.getn(iConsole.lines) - iConsole.Rows)
  iConsole.scroll = math.max(0, math.min(most, iConsole.scroll + step))
  iConsole.Show()
end

-- The interface's texts are drawn over every panel: the menu's labels would
-- show through the page, so the menu steps aside while it is open.
function iConsole.Open()
  iPages.CloseAll()
  iPages.open = "console"
  iConsole.scroll = 0
  iConsole.Show()
  engine_Desktop("MenuPanel::VISIBLE", "0")
  engine_Desktop("update", "ConsolePage", "VISIBLE", "1")
  engine_Desktop("update", "ConsoleInput", "TEXT", "", "EDIT", "1")
end

function iConsole.Close()
  engine_Desktop("update", "ConsoleInput", "EDIT", "0", "TEXT", "")
  engine_Desktop("ConsolePage::VISIBLE", "0")
  if iRootMenu.shown then
    engine_Desktop("MenuPanel::VISIBLE", "1")
  end
  iPages.open = nil
end

function iConsole.Toggle()
  if iPages.open == "console" then
    iConsole.Close()
  else
    iConsole.Open()
  end
end

-- The typed line: echoed into the history, then run as Lua; the field is
-- emptied for the next line.
function iConsole.Submit(text)
  engine_Desktop("update", "ConsoleInput", "EDIT", "0", "TEXT", "")
  engine_Desktop("ConsoleInput::EDIT", "1")
  if text == nil or text == "" then
    return
  end
  log("> " .. text)
  engine_DoString(text)
end

-- What the scripts log shows in the console too.
local printLog = log
function log(value)
  printLog(value)
  iConsole.AddLine(tostring(value))
end

-- The panel's scroll checks, called by the engine's console every 1.5 s; the
-- keys scroll at once, so nothing is left to do here.
function iConsole.MoveDownText() end
function iConsole.MoveUpText() end
function iConsole.MoveEndText() end
function iConsole.MoveHomeText() end

-- Credits: typed in on a page at the menu's right, over the intro clip
-- playing in the desktop's video player, a turning schematic of the demo's
-- fighter and, under it, one of its weapons turning in the item scene (none
-- of these when their name is empty; a ship is lit by the world's
-- environment, which beh_Init has built).
iCredits = {
  Clip = "intro",
  ShipPreview = "fighter_schematic",
  Item = "mine",
  Text = "VESK#R#RA space-combat demo: engine, scripts and data built for this demo.#R#R"
    .. "Fly safe, pilot. Esc closes this page.",
}

function iCredits.Build()
  addNode("CreditsPage", "desktop", "TPolygonNode", {
    "LEFT", tostring(iSettings.Left), "TOP", "180", "WIDTH", "280", "HEIGHT", "576",
    "COLOR", "E0182C44", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0",
  })
  addNode("CreditsText", "CreditsPage", "TTypeNode", {
    "LEFT", "16", "TOP", "16", "WIDTH", "248", "HEIGHT", "428", "VISIBLE", "0",
    "TEXTCOLOR", iRootMenu.TextColor, "FONTSIZE", "16", "TEXTWIDTH", "248", "TEXTHEIGHT", "428", "TEXTWRAP", "1",
    "TEXT", iCredits.Text, "TYPETIME", "40", "FADEINTIME", "200", "SHOWTIME", "600000", "FADEOUTTIME", "300",
  })
  addNode("VideoPlayer", "CreditsPage", "TVideoNode", {
    "LEFT", "40", "TOP", "196", "WIDTH", "200", "HEIGHT", "120", "FRAMECOLOR", "FF5AA0FF", "CALLBACK", "LOOP",
  })
  addNode("CreditsShip", "CreditsPage", "TViewportNode", {
    "LEFT", "40", "TOP", "326", "WIDTH", "200", "HEIGHT", "120", "FRAMECOLOR", "FF5AA0FF",
  })
  addNode("CreditsItem", "CreditsPage", "TViewportNode", {
    "LEFT", "80", "TOP", "456", "WIDTH", "120", "HEIGHT", "104", "FRAMECOLOR", "FF5AA0FF",
  })
end

function iCredits.Open()
  iPages.CloseAll()
  iPages.open = "credits"
  engine_Desktop("CreditsPage::VISIBLE", "1")
  engine_Desktop("CreditsText::VISIBLE", "0")
  engine_Desktop("CreditsText::SHOW")
  if iCredits.Clip ~= "" then
    engine_Desktop("VideoPlayer::VIDEOCLIP", iCredits.Clip)
  end
  if iCredits.ShipPreview ~= "" then
    engine_Desktop("CreditsShip::VIEWPORTSHIP", iCredits.ShipPreview)
  end
  if iCredits.Item ~= "" then
    -- Made as an item the first time (a viewport node alone makes a head).
    engine_RegistryModel("self", "item", iCredits.Item)
    engine_Desktop("CreditsItem::VIEWPORT", iCredits.Item)
  end
end

function iCredits.Close()
  engine_Desktop("VideoPlayer::VIDEOCLIP", "")
  engine_Desktop("CreditsShip::VIEWPORTSHIP", "")
  engine_Desktop("CreditsItem::VIEWPORT", "")
  engine_Desktop("CreditsText::VISIBLE", "0")
  engine_Desktop("CreditsPage::VISIBLE", "0")
  iPages.open = nil
end

-- The credits clip's recording, opened by a start with "defaultInterface
-- iIntroClip" (see `make intro-clip`): the intro flies with nothing over it
-- and the backdrop fight held off while the engine's frame capture writes
-- its frames into "logs/intro_<n>/"; once the log says the capture is off,
-- the make step ends the game and vesk-clip encodes the frames.
iIntroClip = {
  Seconds = 12,  -- the intro flies 14 s; the last two show the fight's ships arriving
  Fps = "10",
}

function iIntroClip.Open()
  ini.capture_fps = iIntroClip.Fps
  ini.capture_num_devices = "1"
  ini.capture_path_0 = "logs/intro_"
  ini.capture_init = "1"
  skirmish.startAt = gameTime + 600000
  engine_Desktop("CursorLayer::VISIBLE", "0")
  iIntroClip.startedAt = nil
  addNode("IntroClipClock", "desktop", "TScriptNode", { "ONTICK", "iIntroClip.Tick()" })
end

function iIntroClip.Tick()
  if iIntroClip.startedAt == nil then
    iIntroClip.startedAt = gameTime
    engine_Zk1()
    log("iIntroClip: capture on")
  elseif gameTime - iIntroClip.startedAt >= iIntroClip.Seconds * 1000 and not iIntroClip.done then
    iIntroClip.done = true
    engine_Zk2()
    log("iIntroClip: capture off after " .. (gameTime - iIntroClip.startedAt) .. " ms")
  end
end

-- The commander's page: the station's commander speaks from a dialog file,
-- his talking head in a viewport over his name and the line he says, typed
-- in as he speaks; the answers the dialog offers are buttons under it.
iCommander = {
  Dialog = "commander.dlg",
  Answers = 3,  -- answer buttons on the page; a dialog offering more shows the first ones
}

-- The characters of the dialogs by their second value: name, head (a mesh
-- of the interface's viewports) and duty. The dialog engine asks for them
-- as getPersFace(a, b), a "^" after each.
iCommander.Faces = {
  commander = { name = "Commander Ilse Varga", head = "commander", duty = "Station commander" },
}

function getPersFace(a, b)
  local face = iCommander.Faces[b]
  if face == nil then
    return ""
  end
  return face.name .. "^" .. face.head .. "^" .. face.duty .. "^"
end

function iCommander.Build()
  addNode("CommanderPage", "desktop", "TPolygonNode", {
    "LEFT", tostring(iSettings.Left), "TOP", "120", "WIDTH", "280", "HEIGHT", "560",
    "COLOR", "E0182C44", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0",
  })
  addNode("CommanderHead", "CommanderPage", "TViewportNode", {
    "LEFT", "20", "TOP", "16", "WIDTH", "240", "HEIGHT", "240", "FRAMECOLOR", "FF5AA0FF",
  })
  addNode("CommanderName", "CommanderPage", "TLabelNode", {
    "LEFT", "16", "TOP", "264", "WIDTH", "248", "HEIGHT", "44", "TEXTCOLOR", "FFFFE080",
    "FONTSIZE", "16", "TEXTALIGN", "CENTER", "TEXTWIDTH", "248", "TEXTHEIGHT", "44", "TEXTWRAP", "1",
  })
  addNode("CommanderCue", "CommanderPage", "TTypeNode", {
    "LEFT", "16", "TOP", "312", "WIDTH", "248", "HEIGHT", "110", "VISIBLE", "0",
    "TEXTCOLOR", iRootMenu.TextColor, "FONTSIZE", "15", "TEXTWIDTH", "248", "TEXTHEIGHT", "110", "TEXTWRAP", "1",
    "TYPETIME", "30", "FADEINTIME", "150", "SHOWTIME", "600000", "FADEOUTTIME", "200",
  })
  for i = 1, iCommander.Answers do
    addButton("CommanderAnswer" .. i, "CommanderPage", 16, 426 + (i - 1) * 42, 248, 36, "",
              "iCommander.Answer(" .. i .. ")")
  end
end

-- The fields of the dialog's state, "NAME=value^" after each other.
local function dialogFields(text)
  local fields = {}
  for name, value in string.gfind(text, "([^=^]+)=([^^]*)%^") do
    fields[name] = value
  end
  return fields
end

function iCommander.Show(text)
  local fields = dialogFields(text)
  engine_Desktop("CommanderHead::VIEWPORT", fields.NPCHead or "")
  engine_Desktop("CommanderName::TEXT", (fields.NPCName or "") .. "#R" .. (fields.NPCDuty or ""))
  engine_Desktop("update", "CommanderCue", "VISIBLE", "0", "TEXT", fields.NPCCue or "")
  engine_Desktop("CommanderCue::SHOW")
  for i = 1, iCommander.Answers do
    local answer = fields["Answer_" .. i]
    engine_Desktop("update", "CommanderAnswer" .. i, "TEXT", answer or "", "VISIBLE", answer and "1" or "0")
  end
end

-- A dialog file may be given; the menu's button opens the greeting. The
-- page keeps the dialog's file and the answers chosen, in order, so a save
-- can keep where the talk stands; onClose, when given, runs once as the page
-- closes, whether an answer ended the talk or Esc cut it short. A game
-- stands still while she talks, as it does under the menu.
function iCommander.Open(dialog, onClose)
  iPages.CloseAll()
  iPages.open = "commander"
  iCommander.dialog = dialog or iCommander.Dialog
  iCommander.answers = {}
  iCommander.onClose = onClose
  if iRootMenu.InGame() then
    engine_Desktop("desktop::PAUSE", "1")
  end
  engine_Desktop("CommanderPage::VISIBLE", "1")
  engine_LoadDialog(iCommander.dialog, "station", "commander")
  iCommander.Show(engine_GetDialog(0))
end

-- An answer leads on; the engine answers an empty text when it ended the
-- dialog.
function iCommander.Answer(index)
  table.insert(iCommander.answers, index)
  local text = engine_GetDialog(index)
  if text == "" then
    iCommander.Close()
  else
    iCommander.Show(text)
  end
end

function iCommander.Close()
  engine_Desktop("CommanderHead::VIEWPORT", "")
  engine_Desktop("CommanderCue::VISIBLE", "0")
  engine_Desktop("CommanderPage::VISIBLE", "0")
  iPages.open = nil
  iCommander.dialog = nil
  if not iRootMenu.shown then
    engine_Desktop("desktop::PAUSE", "0")
  end
  local onClose = iCommander.onClose
  iCommander.onClose = nil
  if onClose ~= nil then
    onClose()
  end
end

-- Where the open talk stands: "<file>|<answers>", the answers' numbers
-- between commas; "" with no talk open.
function iCommander.State()
  if iPages.open ~= "commander" or iCommander.dialog == nil then
    return ""
  end
  return iCommander.dialog .. "|" .. table.concat(iCommander.answers, ",")
end

-- Opens the talk a state of iCommander.State names and gives its answers
-- again, so it stands at the same line; their actions run again on the way
-- and must bear it. A state that does not read so (a dialog file of the
-- dialog folder, answer numbers) opens nothing: false.
function iCommander.Resume(state, onClose)
  local _, _, file, answers = string.find(tostring(state), "^([%w_%-]+%.dlg)|([%d,]*)$")
  if file == nil then
    return false
  end
  iCommander.Open(file, onClose)
  for index in string.gfind(answers, "%d+") do
    if iPages.open ~= "commander" then
      break
    end
    iCommander.Answer(tonumber(index))
  end
  return true
end

-- The cursor: its images in the layer the engine binds, an arrow first and
-- a crosshair; drawn added, so their black is clear. The layer takes no
-- input, so the nodes under the cursor get it.
-- The quit prompt Esc opens out of a game: Quit (or Enter) ends the
-- program, Stay (or Esc) closes it. Its Enter is heard only while it is open
-- (enabled), so the console's input keeps its own.
iQuit = {}

function iQuit.Build()
  addNode("QuitPage", "desktop", "TPolygonNode", {
    "LEFT", "352", "TOP", "300", "WIDTH", "320", "HEIGHT", "150",
    "COLOR", "E8182C44", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0", "ENABLED", "0",
  })
  addNode("QuitTitle", "QuitPage", "TLabelNode", {
    "TOP", "24", "WIDTH", "320", "HEIGHT", "30", "TEXT", "Quit the game?", "TEXTCOLOR", iRootMenu.TextColor,
    "FONTSIZE", "20", "TEXTALIGN", "CENTER", "TEXTWIDTH", "320", "TEXTHEIGHT", "30",
  })
  addButton("QuitYes", "QuitPage", 30, 86, 120, 40, "Quit", "iQuit.Confirm()")
  addButton("QuitNo", "QuitPage", 170, 86, 120, 40, "Stay", "iQuit.Close()")
  addNode("KeyQuitYes", "QuitPage", "THotKeyNode", { "HOTKEY", "ENTER", "ONKEYDOWN", "iQuit.Confirm()" })
end

function iQuit.Open()
  iPages.CloseAll()
  iPages.open = "quit"
  engine_Desktop("update", "QuitPage", "VISIBLE", "1", "ENABLED", "1")
end

function iQuit.Close()
  engine_Desktop("update", "QuitPage", "VISIBLE", "0", "ENABLED", "0")
  iPages.open = nil
end

function iQuit.Confirm()
  if iPages.open == "quit" then
    engine_Serv("GAME", "QUIT")
  end
end

-- Load: the profile's saves, newest first, each a plate with its name and
-- when it was saved; a click loads it. A save that does not load is told
-- by a notice over everything, at the menu or in the game.
iSaves = {
  Left = 352,
  Top = 180,
  Width = 460,
  Rows = 8,
  RowHeight = 40,
  shown = {},  -- the ids on the plates
}

function iSaves.Build()
  local width = iSaves.Width
  local height = 70 + iSaves.Rows * (iSaves.RowHeight + 6) + 64
  addNode("SavesPage", "desktop", "TPolygonNode", {
    "LEFT", tostring(iSaves.Left), "TOP", tostring(iSaves.Top), "WIDTH", tostring(width),
    "HEIGHT", tostring(height), "COLOR", "E0182C44", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0", "ENABLED", "0",
  })
  addNode("SavesTitle", "SavesPage", "TLabelNode", {
    "TOP", "14", "WIDTH", tostring(width), "HEIGHT", "30", "TEXT", "Load a saved game",
    "TEXTCOLOR", iRootMenu.TextColor, "FONTSIZE", "22", "TEXTALIGN", "CENTER",
    "TEXTWIDTH", tostring(width), "TEXTHEIGHT", "30",
  })
  for row = 1, iSaves.Rows do
    addButton("SavesRow" .. row, "SavesPage", 20, 62 + (row - 1) * (iSaves.RowHeight + 6), width - 40,
      iSaves.RowHeight, "", "iSaves.Pick(" .. row .. ")")
  end
  addButton("SavesBack", "SavesPage", 20, height - 56, width - 40, 40, "Back", "iSaves.Close()")
  addNode("SaveFaultNotice", "desktop", "TTitleNode", {
    "LEFT", "112", "TOP", "100", "WIDTH", "800", "HEIGHT", "60", "VISIBLE", "0",
    "COLOR", "E0402020", "TEXTCOLOR", "FFFFD080", "FONTSIZE", "18", "TEXTALIGN", "CENTER",
    "TEXTTOP", "8", "TEXTWIDTH", "800", "TEXTHEIGHT", "52",
    "FADEINTIME", "150", "SHOWTIME", "6000", "FADEOUTTIME", "600",
  })
end

function iSaves.Open()
  iPages.CloseAll()
  iPages.open = "saves"
  local saves = scene.SaveList()
  iSaves.shown = {}
  for row = 1, iSaves.Rows do
    local save = saves[row]
    local plate = "SavesRow" .. row
    if save ~= nil then
      iSaves.shown[row] = save.id
      engine_Desktop("update", plate, "VISIBLE", "1", "TEXT", save.name .. "     " .. save.time)
    else
      engine_Desktop("update", plate, "VISIBLE", "0", "TEXT", "")
    end
  end
  if saves[1] == nil then
    engine_Desktop("update", "SavesRow1", "VISIBLE", "1", "TEXT", "No saved games yet")
  end
  engine_Desktop("update", "SavesPage", "VISIBLE", "1", "ENABLED", "1")
end

function iSaves.Close()
  engine_Desktop("update", "SavesPage", "VISIBLE", "0", "ENABLED", "0")
  iPages.open = nil
end

function iSaves.Pick(row)
  local save = iSaves.shown[row]
  if save == nil then
    return
  end
  iSaves.Close()
  scene.LoadSave(save)
end

function iSaves.Notice(text)
  engine_Desktop("update", "SaveFaultNotice", "VISIBLE", "0", "TEXT", text)
  engine_Desktop("SaveFaultNotice::SHOW")
end

iCursor = { x = 511, y = 383 }

function iCursor.Build()
  addNode("CursorLayer", "desktop", "TMegaButton", { "ENABLED", "0" })
  addNode("CursorArrow", "CursorLayer", "TImageNode", {
    "WIDTH", "32", "HEIGHT", "32", "ENABLED", "0",
    "IMAGE", "interface/cursor_arrow", "IMAGEWIDTH", "32", "IMAGEHEIGHT", "32",
    "IMAGECOLOR", "FFFFFFFF", "TEXTECH", "BLEND",
  })
  addNode("CursorCross", "CursorLayer", "TImageNode", {
    "WIDTH", "32", "HEIGHT", "32", "ENABLED", "0", "VISIBLE", "0",
    "IMAGE", "interface/cursor_cross", "IMAGEWIDTH", "32", "IMAGEHEIGHT", "32",
    "IMAGECOLOR", "FFFFFFFF", "TEXTECH", "BLEND",
  })
end

-- Told by the engine after every move; the engine places the image.
function iCursor.SetPos(x, y)
  iCursor.x = x
  iCursor.y = y
end

-- Code words typed anywhere: the engine names every pressed key.
iGame = {
  typed = "",
  Codes = {
    VESKFPS = function() iSettings.ToggleFps() end,
  },
}

function iGame.ParseCheatCode(name)
  if string.len(name) ~= 1 then
    return  -- a key without a character breaks nothing, but is no letter
  end
  iGame.typed = string.sub(iGame.typed .. name, -16)
  for word, action in pairs(iGame.Codes) do
    if string.sub(iGame.typed, -string.len(word)) == word then
      iGame.typed = ""
      action()
      return
    end
  end
end

-- Subtitles of the clips the desktop plays: a title line under the picture.
iSubtitles = {
  Clips = {
    ["demo.avi"] = "A patrol leaves the station.",
  },
}

function iSubtitles.Build()
  addNode("SubtitleLine", "desktop", "TTitleNode", {
    "LEFT", "112", "TOP", "700", "WIDTH", "800", "HEIGHT", "30", "VISIBLE", "0",
    "TEXTCOLOR", "FFFFFFFF", "FONTSIZE", "18", "TEXTALIGN", "CENTER", "TEXTWIDTH", "800", "TEXTHEIGHT", "30",
    "FADEINTIME", "300", "SHOWTIME", "4000", "FADEOUTTIME", "500",
  })
end

function iSubtitles.Start(clip)
  local text = iSubtitles.Clips[clip]
  if text == nil then
    return
  end
  engine_Desktop("update", "SubtitleLine", "VISIBLE", "0", "TEXT", text)
  engine_Desktop("SubtitleLine::SHOW")
end

function iSubtitles.Stop()
  engine_Desktop("SubtitleLine::VISIBLE", "0")
end
