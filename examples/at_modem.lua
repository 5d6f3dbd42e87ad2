-- An AT modem: reset it, dial, and tell how the call went.
--   larkpin --script=examples/at_modem.lua /dev/ttyS0:9600
-- The number is $NUMBER (555 by default).
local number = os.getenv("NUMBER") or "555"

sendln("ATZ")
assert(expect("OK", {timeout = 5}), "the modem does not answer")
sendln("ATDT" .. number)
local i, _, speed = expect({lua = "CONNECT ?(%d*)"}, "BUSY", "NO CARRIER", "NO ANSWER",
  {timeout = 60})
if i == 1 then
  print("connected" .. (speed ~= "" and (" at " .. speed) or ""))
  exit(0)
end
print(i and ("call failed: " .. ({"", "BUSY", "NO CARRIER", "NO ANSWER"})[i]) or "no answer")
exit(1)
