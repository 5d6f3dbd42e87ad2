-- A Linux board's console: log in, run uname -a, check what it printed, log out.
--   larkpin --batch --script=examples/linux_login.lua /dev/ttyUSB0:115200
-- The user and password are $BOARD_USER and $BOARD_PASSWORD (root, secret).
local user = os.getenv("BOARD_USER") or "root"
local password = os.getenv("BOARD_PASSWORD") or "secret"

sendln("")  -- a fresh prompt, whatever the console showed before
assert(expect("login: ", {timeout = 20}), "no login prompt")
sendln(user)
assert(expect("Password: ", {timeout = 5}), "no password prompt")
sendln(password)
local i = expect({lua = "[#$] $"}, "Login incorrect", {timeout = 10})
if i ~= 1 then
  print("login failed")
  exit(1)
end

sendln("uname -a")
local _, line = expect({lua = "Linux [^\r\n]*"}, {timeout = 5})
assert(expect({lua = "[#$] $"}, {timeout = 5}))
sendln("exit")
if line and line:find("armv7l") then
  print("board: " .. line)
  exit(0)
end
print("unexpected uname: " .. tostring(line))
exit(1)
