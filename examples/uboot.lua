-- U-Boot: stop the autoboot, load an image by YModem (loady), boot it (bootm).
--   larkpin --script=examples/uboot.lua /dev/ttyUSB0:115200
-- The image is $IMAGE (uImage by default).
local image = os.getenv("IMAGE") or "uImage"

-- Any key stops the countdown: answer it the moment it shows.
local stop = on("Hit any key to stop autoboot", function()
  send(" ")
end)
assert(expect("=> ", {timeout = 30}), "no U-Boot prompt")
off(stop)

sendln("loady")
assert(expect("Ready for binary (ymodem) download", {timeout = 5}), "loady did not start")
local ok, why = send_files{protocol = "Y", image}
if not ok then
  print("loady failed: " .. why)
  exit(1)
end
local _, _, size = expect({lua = "Total Size += 0x%x+ = (%d+) Bytes"}, {timeout = 10})
print("U-Boot took " .. tostring(size) .. " bytes")
assert(expect("=> ", {timeout = 5}))

sendln("bootm 0x82000000")
if expect("Starting kernel", {timeout = 20}) then
  exit(0)
end
print("the kernel did not start: " .. before())
exit(1)
