-- The battle start interface: "vesk defaultInterface iBattle" opens the menu
-- over the backdrop fight grown to iBattle.SHIPS ships, for long unattended
-- runs of the sanitizer build ("make soak").

iBattle = iBattle or {}
iBattle.SHIPS = 20

function iBattle.Open()
  iRootMenu.Open()
  log("iBattle.Open: " .. fight(iBattle.SHIPS) .. " ships")
end
